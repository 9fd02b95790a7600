#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators without
# a single remark. Usage: validate_metadata.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
remarks="$(desktop-file-validate "$1" 2>&1)" || { echo "$remarks"; exit 1; }
[ -z "$remarks" ] || { echo "$remarks"; exit 1; }
remarks="$(appstreamcli validate --no-net --explain "$2" 2>&1)" || { echo "$remarks"; exit 1; }
if grep -qE '^[EWI]:' <<<"$remarks"; then echo "$remarks"; exit 1; fi
echo "desktop entry and metadata are clean"
