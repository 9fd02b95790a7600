#!/usr/bin/env bash
# Builds the packages from build/: on Linux the .deb files (the app with its
# tools, and the relay when it is built), on macOS Verbisle.app in a .dmg
# (with the Homebrew packages listed in install-deps.sh). The packages land
# in build/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$(uname -s)" in
  Darwin)
    # The bundle's icon, drawn from the same SVG as the Linux sizes.
    iconset=build/packaging/Verbisle.iconset
    mkdir -p "$iconset"
    for size in 16 32 128 256 512; do
      rsvg-convert -w $size -h $size packaging/icons/org.verbisle.Verbisle.svg \
        -o "$iconset/icon_${size}x${size}.png"
      rsvg-convert -w $((size * 2)) -h $((size * 2)) packaging/icons/org.verbisle.Verbisle.svg \
        -o "$iconset/icon_${size}x${size}@2x.png"
    done
    iconutil -c icns "$iconset" -o build/packaging/Verbisle.icns
    ./scripts/build.sh -DCMAKE_PREFIX_PATH="$(brew --prefix qt)"
    ;;
  *)
    ./scripts/install-deps.sh
    ./scripts/build.sh
    ;;
esac

rm -rf build/packages
(cd build && cpack --config CPackConfig.cmake)
ls -l build/packages/*.deb build/packages/*.dmg 2>/dev/null || true
