# Whole-flow timings of the chat page (start-up, memory, streaming frames).
add_executable(bench_chatpage bench_chatpage.cpp)
target_link_libraries(bench_chatpage PRIVATE App verbisle_chatpage verbisle_controllers verbisle_test_support
                      Qt6::Quick Qt6::QuickControls2)
