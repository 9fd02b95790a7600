# Whole-flow timings of the prompts page and sheet on a large prompt file.
add_executable(bench_prompts bench_prompts.cpp)
target_link_libraries(bench_prompts PRIVATE App verbisle_controllers Qt6::Quick Qt6::QuickControls2)
