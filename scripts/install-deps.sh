#!/usr/bin/env bash
# Installs what building, running and testing Verbisle needs. Idempotent: does
# nothing when every package is already there.
#
# macOS (Homebrew), for reference:
#   brew install cmake ninja ccache qt qcoro6 qtkeychain nlohmann-json cpp-httplib \
#     md4c harfbuzz source-highlight openssl googletest google-benchmark sqlite
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git clang-tidy
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qttest qml6-module-qt-labs-qmlmodels
  qml6-module-qt-labs-folderlistmodel qt6-image-formats-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev openssl
  libmd4c-dev libharfbuzz-dev libsource-highlight-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-lmodern fonts-material-design-icons-iconfont fonts-wqy-microhei fonts-noto-color-emoji
  sqlite3 xvfb xauth libgl1-mesa-dri imagemagick python3
)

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
