# The store, and the panel's search on it (which lives with the panel).
verbisle_add_benchmark(bench_store SOURCES bench_store.cpp
  LIBS verbisle_store verbisle_notetree Qt6::Sql)
