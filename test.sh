#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
./scripts/build.sh
# Every QML module against the types its C++ registers: unqualified names,
# unknown properties, unresolved types and failed imports fail the run.
cmake --build build --target all_qmllint
# Only the files this change touches, so a run stays quick; --all checks every file.
./scripts/clang-tidy.sh

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)" \
  --timeout 300
