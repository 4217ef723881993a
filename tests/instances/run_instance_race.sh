#!/usr/bin/env bash
# Two instances started together on one fresh data directory, TRIALS times:
# both must start, and each must read the keys the other stored.
#   run_instance_race.sh PROBE TRIALS
set -euo pipefail
probe=$1
trials=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
for ((i = 1; i <= trials; i++)); do
  dir=$scratch/data-$i
  "$probe" "$dir" first 2>"$scratch/first.err" &
  a=$!
  "$probe" "$dir" second 2>"$scratch/second.err" &
  b=$!
  ra=0; rb=0
  wait "$a" || ra=$?
  wait "$b" || rb=$?
  if ((ra != 0 || rb != 0)); then
    failures=$((failures + 1))
    echo "trial $i: first=$ra ($(cat "$scratch/first.err")) second=$rb ($(cat "$scratch/second.err"))"
  fi
  rm -rf "$dir"
done
echo "$failures of $trials trials failed"
((failures == 0))
