#!/bin/sh
# The window chrome under a real window manager (openbox) on a private X
# server. Usage: run_window_chrome_test.sh PATH/TO/lumora-desktop
set -eu
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session WebKitWebDriver xdotool xprop openbox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- sh -c 'openbox --sm-disable & wm=$!; sleep 1; /usr/bin/python3 "$0" "$1"; rc=$?; kill $wm; exit $rc' \
  "$here/window_chrome_test.py" "$app"
