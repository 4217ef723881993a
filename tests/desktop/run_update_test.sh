#!/bin/sh
# Runs the self-update test under a private X server and D-Bus session with a
# scratch HOME. Usage: run_update_test.sh PATH/TO/lumora-desktop
set -eu
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session WebKitWebDriver xdotool minisign; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- /usr/bin/python3 "$here/update_test.py" "$app"
