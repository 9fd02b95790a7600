verbisle_add_benchmark(bench_store SOURCES bench_store.cpp LIBS verbisle_store Qt6::Sql)
