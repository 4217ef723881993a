#!/bin/bash
# Batch runs at scale: the devserver hands N calls (1,000, then 100,000)
# spread over three accounts (OpenAI, Anthropic, Gemini, the fakes' batch
# services) to batch_run_start, polls them (the fakes end a batch after 3
# status polls; polls 200 ms apart here, 30 s in the product) and records
# every result into one History run. Prints the submit time, the time until
# every result is in History, and the devserver's resident memory before
# the submit, at its peak while polling and after. Baseline: the same
# number of calls run live from the page (runScalePerf: 10,000 cells in
# 325 s under load).
# Usage: bench/batch_run.sh build/test/lumora-devserver build/test/lumora-fakes [N ...]
set -euo pipefail
devserver=$(readlink -f "$1")
fakes=$(readlink -f "$2")
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000)
scratch=$(mktemp -d)
trap 'kill $fake_pid $dev_pid 2>/dev/null || true; rm -rf "$scratch"' EXIT
dev_pid=
"$fakes" --port 0 >"$scratch/fakes.log" 2>&1 &
fake_pid=$!
for _ in $(seq 50); do grep -q listening "$scratch/fakes.log" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$scratch/fakes.log")
cat >"$scratch/settings.json" <<JSON
{"openaiBase": "$url/oa/v1", "anthropicBase": "$url/an/v1", "geminiBase": "$url/gm/v1beta",
 "batchPollFirstMs": 200, "batchPollMaxMs": 800}
JSON
for n in "${sizes[@]}"; do
  rm -rf "$scratch/data"
  curl -s -X POST -d '{}' "$url/__control/reset" >/dev/null
  curl -s -d '{"pollsToEnd": 3}' "$url/__control/batch" >/dev/null
  "$devserver" --data-dir "$scratch/data" --port 0 --token bench --settings "$scratch/settings.json" >"$scratch/dev.log" 2>&1 &
  dev_pid=$!
  for _ in $(seq 50); do grep -q listening "$scratch/dev.log" && break; sleep 0.1; done
  base=$(grep -o 'http://[^ ]*' "$scratch/dev.log" | head -n 1)
  N=$n BASE=$base PID=$dev_pid python3 - <<'PY'
import json, os, threading, time, urllib.request
n, base, pid = int(os.environ["N"]), os.environ["BASE"], os.environ["PID"]
def invoke(cmd, args):
    req = urllib.request.Request(base + "/__bridge/invoke", json.dumps({"cmd": cmd, "args": args}).encode(),
                                 {"Authorization": "Bearer bench", "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=600) as r:
        out = json.load(r)
    if not out["ok"]:
        raise SystemExit(f"{cmd}: {out['error']}")
    return out["value"]
def rss_mib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
ids = {}
models = {"openai": "gpt-4o-mini", "anthropic": "claude-3-5-haiku-latest", "google": "gemini-1.5-flash"}
for kind in models:
    ids[kind] = invoke("providers_upsert", {"input": {"name": kind, "providerKind": kind, "apiKey": "k"}})["id"]
kinds = list(models)
cells = [{"position": i, "providerId": ids[kinds[i % 3]], "modelId": models[kinds[i % 3]], "variantId": "v1",
          "prompt": f"Say {i}", "rowId": f"r{i // 3 + 1}", "rowIndex": i // 3, "rowValues": {"n": str(i)}}
         for i in range(n)]
before = rss_mib()
peak = [before]
done = threading.Event()
def watch():
    while not done.is_set():
        peak[0] = max(peak[0], rss_mib())
        time.sleep(0.05)
threading.Thread(target=watch, daemon=True).start()
t0 = time.time()
out = invoke("batch_run_start", {"input": {"runId": "bench", "startedAt": "2027-01-03T12:00:00Z", "studioState": {},
                                           "parameters": {"evaluators": [{"type": "contains", "text": "{{n}}"}]},
                                           "cells": cells}})
submitted = time.time() - t0
after_submit = rss_mib()
submit_peak = peak[0]
time.sleep(0.1)  # the watcher's last sample of the submit is in
peak[0] = rss_mib()
while not all(j["settled"] for j in invoke("batch_jobs_list", {"runId": "bench"})):
    time.sleep(0.2)
landed = time.time() - t0
done.set()
summary = [r for r in invoke("history_list", {"limit": 1})][0]
print(f"{n:>7} calls, {len(out['jobs'])} batches: submit {submitted * 1000:7.0f} ms, all in History after "
      f"{landed:6.1f} s ({summary['completed_count'] + summary['failed_count']} results); devserver RSS "
      f"{before:.1f} MiB before, {submit_peak:.1f} MiB peak while submitting, {after_submit:.1f} MiB once "
      f"submitted, {peak[0]:.1f} MiB peak while polling and recording, {rss_mib():.1f} MiB after")
PY
  kill "$dev_pid"; wait "$dev_pid" 2>/dev/null || true; dev_pid=
done
