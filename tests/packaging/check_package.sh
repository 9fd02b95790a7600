#!/usr/bin/env bash
# Builds the .deb from the build folder, unpacks it into a throw-away root and
# starts what it installed from there, with nothing of the build tree on the
# search paths: verbisle-cli answers and the app draws its first frame.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack --config CPackConfig.cmake -B "$work/packages" >"$work/cpack.log") \
  || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/packages/verbisle_*.deb)"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for program in verbisle verbisle-cli verbisle-tex; do
  [ -x "$root/usr/bin/$program" ] || { echo "missing /usr/bin/$program"; exit 1; }
  if readelf -d "$root/usr/bin/$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    echo "$program still looks in the build tree for libraries"; exit 1
  fi
done
for file in usr/share/applications/org.verbisle.Verbisle.desktop \
            usr/share/metainfo/org.verbisle.Verbisle.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/org.verbisle.Verbisle.svg \
            usr/share/icons/hicolor/48x48/apps/org.verbisle.Verbisle.png; do
  [ -f "$root/$file" ] || { echo "missing /$file"; exit 1; }
done

# A fresh user with nothing of the build on any path.
home="$work/home"
mkdir -p "$home"
run() {
  env -u LD_LIBRARY_PATH -u QML_IMPORT_PATH -u QML2_IMPORT_PATH -u QT_PLUGIN_PATH \
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen "$@"
}
# The version needs no display.
version="$(run env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/verbisle" --version)"
[ "$version" = "Verbisle $(dpkg-deb -f "$deb" Version)" ] || { echo "app says: $version"; exit 1; }
run "$root/usr/bin/verbisle-cli" --version
run "$root/usr/bin/verbisle-cli" models >"$work/models.txt"
echo "verbisle-cli models: $(wc -l <"$work/models.txt") lines"
run timeout 60 "$root/usr/bin/verbisle" --quit-after-first-frame >"$work/app.log" 2>&1 \
  || { echo "the installed app did not reach its first frame:"; cat "$work/app.log"; exit 1; }
echo "the installed app drew its first frame"

# The relay comes apart, with its unit, and starts from where it is installed.
relay_deb="$(ls "$work"/packages/verbisle-relay_*.deb)"
echo "package: $(basename "$relay_deb"), $(stat -c %s "$relay_deb") bytes"
echo "depends: $(dpkg-deb -f "$relay_deb" Depends)"
if dpkg-deb -c "$deb" | grep -q verbisle-relay; then echo "the app's package holds the relay"; exit 1; fi
relay_root="$work/relay-root"
dpkg-deb -x "$relay_deb" "$relay_root"
[ -f "$relay_root/usr/lib/systemd/system/verbisle-relay.service" ] || { echo "no relay unit"; exit 1; }
grep -q "^ExecStart=/usr/bin/verbisle-relay " "$relay_root/usr/lib/systemd/system/verbisle-relay.service" \
  || { echo "the unit does not start the installed relay"; exit 1; }
run "$relay_root/usr/bin/verbisle-relay" --help >/dev/null
echo "the installed relay answers"
