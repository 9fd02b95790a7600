# Parse and lay out the formula corpus (painting is measured separately).
verbisle_add_benchmark(bench_math SOURCES bench_math.cpp LIBS verbisle_math Qt6::Gui)
target_include_directories(bench_math PRIVATE ${CMAKE_SOURCE_DIR}/tests/math)
target_compile_definitions(bench_math PRIVATE
  VERBISLE_MATH_CORPUS="${CMAKE_SOURCE_DIR}/tests/math/corpus.tex")
