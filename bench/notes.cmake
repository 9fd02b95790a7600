# The note tree on a large notebook: opening it, expanding a big folder and
# the per-change cost of the flattened rows.
verbisle_add_benchmark(bench_notetree SOURCES bench_notetree.cpp LIBS verbisle_notetree Qt6::Sql)
# Frame times of the panel itself: needs a display (or Xvfb).
verbisle_add_benchmark(bench_notetree_scroll SOURCES bench_notetree_scroll.cpp
  LIBS App verbisle_notetree Qt6::Quick Qt6::QuickControls2 Qt6::Sql)
# How long a search holds the window's thread on a 64 MB notebook: needs a
# display (or Xvfb).
verbisle_add_benchmark(bench_notetree_search SOURCES bench_notetree_search.cpp
  LIBS App verbisle_notetree Qt6::Quick Qt6::QuickControls2 Qt6::Sql)
