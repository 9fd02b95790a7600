#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the project's own C++
# sources, using build/compile_commands.json. Fails on any finding.
#   --all   every source file
#   (none)  the files changed since this branch left main, with uncommitted
#           changes; when there are none, the files of the last commit
# A changed header is checked through the source file beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

all=false
case "${1:-}" in
  --all) all=true ;;
  "") ;;
  *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac

database=build/compile_commands.json
if [ ! -f "$database" ]; then
  echo "$database is missing: run ./scripts/build.sh first" >&2
  exit 1
fi

# Sources the build knows, in the project's own folders (never generated ones).
mapfile -t known < <(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//' |
  grep -E "^$root/(app|tools|host|tests|bench|relay)/" | sort -u)

if $all; then
  files=("${known[@]}")
else
  changed() {
    local base
    base="$(git merge-base HEAD main 2>/dev/null || true)"
    {
      [ -n "$base" ] && git diff --name-only --diff-filter=d "$base" HEAD
      git diff --name-only --diff-filter=d HEAD
      git ls-files --others --exclude-standard
    } | sort -u
  }
  mapfile -t paths < <(changed)
  if [ ${#paths[@]} -eq 0 ]; then
    mapfile -t paths < <(git diff --name-only --diff-filter=d HEAD~1 HEAD 2>/dev/null || true)
  fi
  files=()
  for path in "${paths[@]}"; do
    case "$path" in
      *.h) path="${path%.h}.cpp" ;;
      *.cpp) ;;
      *) continue ;;
    esac
    for source in "${known[@]}"; do
      [ "$source" = "$root/$path" ] && files+=("$source") && break
    done
  done
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "clang-tidy: no C++ sources to check"
  exit 0
fi

echo "clang-tidy: checking ${#files[@]} files"
# Clang enables coroutines with C++20 and refuses GCC's flag for them.
mkdir -p build/clang-tidy
sed 's/ -fcoroutines\b//g' "$database" >build/clang-tidy/compile_commands.json
# run-clang-tidy takes regular expressions: match each path exactly.
patterns=()
for source in "${files[@]}"; do
  patterns+=("^$(printf '%s' "$source" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
done
run-clang-tidy -p build/clang-tidy -j "${VERBISLE_JOBS:-2}" -quiet "${patterns[@]}" \
  >build/clang-tidy/log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy/log |
    grep -vE '^(clang-tidy|[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing|Found compiler errors)' || true
  echo "clang-tidy: findings above (full log in build/clang-tidy/log)" >&2
  exit 1
}
echo "clang-tidy: clean"
