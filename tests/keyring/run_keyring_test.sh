#!/usr/bin/env bash
# The credential-store import against a real Secret Service: gnome-keyring in
# a private D-Bus session, entries written with secret-tool. Exits 77 (skip)
# when those programs are missing, saying why.
set -uo pipefail
probe=$1

if [ -z "${LUMORA_IN_KEYRING_SESSION:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed, so no Secret Service can run here (scripts/setup installs it)"
      exit 77
    fi
  done
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
  export XDG_RUNTIME_DIR=$scratch/run
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  LUMORA_IN_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

fail() { echo "FAIL: $*"; exit 1; }

# A fresh login keyring, unlocked with an empty password.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true

store() { printf '%s' "$2" | secret-tool store --label="lumora $1" service lumora-desktop account "$1"; }
lookup() { secret-tool lookup service lumora-desktop account "$1" 2>/dev/null; }

if ! store probe x || [ "$(lookup probe)" != x ]; then
  echo "SKIP: gnome-keyring started but did not accept a secret (no usable Secret Service in this sandbox)"
  exit 77
fi
secret-tool clear service lumora-desktop account probe

data=$XDG_DATA_HOME/lumora-desktop
mkdir -p "$data"
"$probe" prepare "$data" || fail "prepare"
store p1 sk-one
store p2 sk-two
store p3 "   "

"$probe" migrate "$data" || fail "migrate"
[ "$("$probe" key "$data" p1)" = sk-one ] || fail "p1's key was not moved into the database"
[ "$("$probe" key "$data" p2)" = sk-existing ] || fail "p2's stored key was overwritten"
[ "$("$probe" key "$data" p3)" = "<none>" ] || fail "p3's blank secret was imported"
[ -z "$(lookup p1)" ] || fail "p1's entry was not deleted"
[ -z "$(lookup p2)" ] || fail "p2's entry was not deleted"
[ "$(lookup p3)" = "   " ] || fail "p3's blank entry was deleted"
[ "$(cat "$data/.keyring_migrated")" = 1 ] || fail "marker missing"
grep -r -l -e sk-one -e sk-existing "$data" && fail "a plain key is stored in the data directory"

# With the marker in place the store is not looked at again.
store p1 sk-later
"$probe" migrate "$data" || fail "second start"
[ "$(lookup p1)" = sk-later ] || fail "second start touched the credential store"
[ "$("$probe" key "$data" p1)" = sk-one ] || fail "second start changed p1's key"
echo "1 passed, 0 failed"
