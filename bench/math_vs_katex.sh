#!/usr/bin/env bash
# bench_math's parse + layout beside the browser typesetter's renderToString on
# the same corpus, in one run. Usage: bench/math_vs_katex.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
"$build/bin/bench_math" --benchmark_filter='BM_ParseAndLayoutCorpus' --benchmark_min_time=3
node bench/katex_corpus.js tests/math/corpus.tex 3
