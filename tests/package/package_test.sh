#!/bin/bash
# Builds the Debian package and a signed release with scripts/package (a
# throwaway key), then checks them: metadata and file list, lintian, the
# installed desktop files, the unpacked program starting under Xvfb with a
# scratch HOME, and the updater accepting the release and refusing a
# tampered program. Usage: package_test.sh PATH/TO/lumora_release_check
# LUMORA_KEEP_SCRATCH=1 keeps the scratch folder.
set -euo pipefail
check=$(readlink -f "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
for tool in dpkg-deb lintian desktop-file-validate appstreamcli minisign rsvg-convert xvfb-run dbus-run-session xdotool xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it)" >&2
    exit 77
  fi
done
scratch=$(mktemp -d /tmp/lumora-package-test-XXXXXX)
[ "${LUMORA_KEEP_SCRATCH:-0}" = 1 ] || trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
version=$(cat "$repo/VERSION")
id=com.kestrune.lumora-desktop

minisign -G -W -f -p "$scratch/release.pub" -s "$scratch/release.key" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$repo/scripts/package" --release --key "$scratch/release.key" \
  --base-url "http://127.0.0.1:$port/lumora" --notes "Test release" --out "$scratch/dist"
deb=$scratch/dist/lumora-desktop_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"

echo "== metadata"
info=$(dpkg-deb --info "$deb")
echo "$info"
for field in "Package: lumora-desktop" "Version: $version" "Architecture: amd64" \
  "Maintainer: Kestrune <packages@kestrune.com>" "Description: Lumora Desktop — local Prompt Studio"; do
  grep -qF " $field" <<<"$info" || fail "control lacks '$field'"
done
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libcurl4 libssl3 libsecret-1-0; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib (from dpkg-shlibdeps): $depends"
done
grep -qw fonts-noto-color-emoji <<<"$(dpkg-deb --field "$deb" Recommends)" || fail "Recommends lacks the emoji font"

echo "== file list"
listing=$(dpkg-deb --contents "$deb")
contents=$(awk '{print $NF}' <<<"$listing")
expected=(./usr/bin/lumora-desktop ./usr/bin/lumora ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/man/man1/lumora-desktop.1.gz ./usr/share/man/man1/lumora.1.gz ./usr/share/icons/hicolor/scalable/apps/$id.svg
  ./usr/share/doc/lumora-desktop/copyright ./usr/share/doc/lumora-desktop/changelog.gz)
for size in 32 64 128 256 512; do expected+=(./usr/share/icons/hicolor/${size}x${size}/apps/$id.png); done
for path in "${expected[@]}"; do grep -qx "$path" <<<"$contents" || fail "the package lacks $path"; done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/lumora-desktop$' <<<"$listing" || fail "program mode or owner"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/lumora$' <<<"$listing" || fail "lumora's mode or owner"

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

echo "== unpacked files"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
zcat "$root/usr/share/man/man1/lumora-desktop.1.gz" | head -n 1 | grep -qF "\"lumora-desktop $version\"" ||
  fail "the manual page does not name version $version"
zcat "$root/usr/share/man/man1/lumora.1.gz" | head -n 1 | grep -qF "\"lumora $version\"" ||
  fail "lumora's manual page does not name version $version"
"$root/usr/bin/lumora" --version | grep -qx "lumora $version" || fail "lumora --version"
for size in 32 64 128 256 512; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" || fail "icon $size"
done

echo "== the unpacked program starts"
home=$scratch/home
mkdir -p "$home"
env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- \
  bash -c '
    app=$1 home=$2 id=$3
    "$app" >"$home/app.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
      window=$(xdotool search --onlyvisible --classname "^$id$" 2>/dev/null | head -n 1 || true)
      [ -n "$window" ] && [ -s "$home/.local/share/lumora-desktop/lumora.db" ] && break
      kill -0 $pid 2>/dev/null || { cat "$home/app.log" >&2; echo "FAILED: the program ended" >&2; exit 1; }
      sleep 0.1
    done
    [ -s "$home/.local/share/lumora-desktop/lumora.db" ] || { echo "FAILED: no database" >&2; exit 1; }
    [ -n "$window" ] || { echo "FAILED: no window" >&2; exit 1; }
    class=$(xprop -id "$window" WM_CLASS)
    echo "$class"
    kill $pid; wait $pid || true
    # StartupWMClass is matched against the instance name, the first of the two.
    case "$class" in "WM_CLASS(STRING) = \"$id\","*) ;; *) echo "FAILED: the window instance is not $id" >&2; exit 1 ;; esac
  ' _ "$root/usr/bin/lumora-desktop" "$home" "$id"
grep -qx "StartupWMClass=$id" "$root/usr/share/applications/$id.desktop"

echo "== the updater and the release"
[ -f "$scratch/dist/updater/latest.json" ] || fail "no feed"
python3 - "$scratch/dist/updater/latest.json" "$port" <<'PY'
import json, sys
feed = json.load(open(sys.argv[1]))
assert feed["version"] == "1.0.6" and feed["notes"] == "Test release", feed
assert feed["pub_date"].endswith("Z"), feed
entry = feed["platforms"]["linux-x86_64"]
assert entry["url"] == f"http://127.0.0.1:{sys.argv[2]}/lumora/lumora-desktop-1.0.6-linux-x86_64", entry
assert entry["signature"].startswith("untrusted comment:"), entry
PY
minisign -V -p "$scratch/release.pub" -m "$scratch/dist/lumora-desktop-1.0.6-linux-x86_64" >/dev/null
"$check" "$scratch/dist" "$port" "$scratch/release.pub"
echo "package test passed"
