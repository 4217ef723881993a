#!/bin/sh
# The committed desktop entry, AppStream metadata, manual page and icon source
# are valid. Usage: check_sources.sh PACKAGING_DIR MAN_PAGE (the manual page
# as the build made it from lumora-desktop.1.in)
set -eu
dir=$1
man_page=$2
id=com.kestrune.lumora-desktop
for tool in desktop-file-validate appstreamcli rsvg-convert man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it)" >&2
    exit 77
  fi
done
desktop-file-validate "$dir/$id.desktop"
appstreamcli validate --no-net "$dir/$id.metainfo.xml"
# The window's class is the application id; the entry must name it.
grep -qx "StartupWMClass=$id" "$dir/$id.desktop"
grep -qx "Icon=$id" "$dir/$id.desktop"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dir/$id.metainfo.xml"
# groff reports malformed requests as warnings on stderr.
for page in "$man_page" "$(dirname "$man_page")/lumora.1"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rsvg-convert -w 32 -h 32 -o "$scratch/icon.png" "$dir/$id.svg"
[ -s "$scratch/icon.png" ]
echo "packaging sources are valid"
