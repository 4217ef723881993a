#!/bin/sh
# Desktop benchmarks under a private X server and D-Bus session.
# Usage: bench/desktop_bench.sh PATH/TO/lumora-desktop   (a build made with
# -DLUMORA_ALLOW_AUTOMATION=ON, for the WebDriver-driven figures)
set -eu
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- /usr/bin/python3 "$here/desktop_bench.py" "$app"
