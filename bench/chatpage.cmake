# Whole-flow timings of the chat page (start-up, memory, streaming, scrolling
# and opening chats), beside a minimal window of its own process.
add_executable(bench_chatpage bench_chatpage.cpp chatpage_bench_data.cpp frame_watch.cpp)
target_link_libraries(bench_chatpage PRIVATE App verbisle_chatpage verbisle_chat verbisle_controllers
                      verbisle_test_support Qt6::Quick Qt6::QuickControls2)
# The yardstick: links only Qt.
add_executable(bench_baseline_window bench_baseline_window.cpp)
target_link_libraries(bench_baseline_window PRIVATE Qt6::Quick Qt6::QuickControls2)
# The app itself for the start-up figures: its code and the bench's data code,
# without the test support (a web server and its TLS library) bench_chatpage links.
add_executable(bench_app_window bench_app_window.cpp chatpage_bench_data.cpp)
target_link_libraries(bench_app_window PRIVATE App verbisle_chat Qt6::Quick)
add_dependencies(bench_chatpage bench_baseline_window bench_app_window)
