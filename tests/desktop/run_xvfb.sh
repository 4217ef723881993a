#!/bin/sh
# Runs one desktop test script under a private X server and D-Bus session,
# or skips it (exit 77) when a tool it needs is not installed.
# Usage: run_xvfb.sh [--openbox] "EXTRA TOOLS" SCRIPT.py ARG...
# --openbox runs the openbox window manager beside the test (window chrome).
set -eu
wm=
if [ "$1" = --openbox ]; then wm=openbox; shift; fi
extra=$1 script=$2
shift 2
for tool in xvfb-run dbus-run-session WebKitWebDriver xdotool $wm $extra; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
if [ -n "$wm" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- \
    sh -c 'openbox --sm-disable & wm=$!; sleep 1; /usr/bin/python3 "$@"; rc=$?; kill $wm; exit $rc' _ "$script" "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- /usr/bin/python3 "$script" "$@"
