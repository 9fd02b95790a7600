#!/usr/bin/env bash
# Installs what building, running and testing Verbisle needs. Idempotent: does
# nothing when every package is already there.
#
# macOS (Homebrew), for reference:
#   brew install cmake ninja ccache qt qcoro6 qtkeychain nlohmann-json cpp-httplib \
#     md4c harfbuzz source-highlight openssl nettle googletest google-benchmark sqlite \
#     boost hiredis redis librsvg
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git clang-tidy
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev
  libqt6opengl6-dev libgl-dev qml6-module-qttest
  qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev openssl nettle-dev
  libmd4c-dev libharfbuzz-dev libsource-highlight-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-lmodern fonts-stix fonts-material-design-icons-iconfont
  sqlite3 xvfb xauth libgl1-mesa-dri imagemagick python3
  # The relay: its HTTP library, its quota store and the server its tests start.
  libboost-dev libhiredis-dev redis-server
  # Packaging: the icon's sizes, the package's dependencies, the metadata checks.
  librsvg2-bin dpkg-dev desktop-file-utils appstream
)
# What the installed app needs at run time, kept in one list with the package's.
while read -r p; do
  case "$p" in ''|'#'*) ;; *) packages+=("$p") ;; esac
done < "$(dirname "$0")/../packaging/runtime-packages.txt"

case "$(uname -s)" in
  Linux) ;;
  Darwin)
    echo "On macOS install the Homebrew packages listed at the top of $0." >&2
    exit 0 ;;
  *) echo "Unsupported system: $(uname -s)" >&2; exit 1 ;;
esac

if ! command -v apt-get >/dev/null 2>&1; then
  echo "This script installs with apt (Debian/Ubuntu); install the packages it lists by hand." >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
