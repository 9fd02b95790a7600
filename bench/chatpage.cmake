# Whole-flow timings of the chat page (start-up, memory, streaming, scrolling
# and opening chats), beside a minimal window of its own process.
add_executable(bench_chatpage bench_chatpage.cpp chatpage_bench_data.cpp frame_watch.cpp)
target_link_libraries(bench_chatpage PRIVATE App verbisle_chatpage verbisle_chat verbisle_controllers
                      verbisle_test_support Qt6::Quick Qt6::QuickControls2)
# The yardstick: links only Qt.
add_executable(bench_baseline_window bench_baseline_window.cpp)
target_link_libraries(bench_baseline_window PRIVATE Qt6::Quick Qt6::QuickControls2)
add_dependencies(bench_chatpage bench_baseline_window)
