#!/bin/sh
# Fails when a QML file outside the app's style imports a Qt Quick Controls
# style by name: its controls would be that style's own, drawn with the layer
# effects that the software renderer cannot run. "import QtQuick.Controls"
# gives the app's style, and Material's attached properties with it.
#   check_style_imports.sh <source folder>
cd "$1" || exit 2
offenders=$(grep -rnE --include='*.qml' --exclude-dir=style \
  '^[[:space:]]*import[[:space:]]+QtQuick\.Controls\.[A-Za-z]+[[:space:]]*(//.*)?$' app tests)
if [ -n "$offenders" ]; then
  echo "Import QtQuick.Controls instead of a style by name (or give the import a qualifier):"
  echo "$offenders"
  exit 1
fi
