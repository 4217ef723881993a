#!/bin/bash
# The headless runner on a large run: 100 test-case rows × 2 prompts × 5
# models (1,000 calls, two rules each) against the fake providers answering
# at once, and the same run with every answer 200 ms late. Prints wall time,
# calls per second and peak memory (RSS) of `lumora`, and the studio's own
# figure for the same 1,000 calls from the page as the baseline to compare.
# Usage: bench/cli_run.sh build/test/lumora build/test/lumora-fakes
set -euo pipefail
lumora=$(readlink -f "$1")
fakes=$(readlink -f "$2")
scratch=$(mktemp -d)
trap 'kill $fake_pid 2>/dev/null || true; rm -rf "$scratch"' EXIT
"$fakes" --port 0 >"$scratch/fakes.log" 2>&1 &
fake_pid=$!
for _ in $(seq 50); do grep -q listening "$scratch/fakes.log" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$scratch/fakes.log")
cat >"$scratch/settings.json" <<JSON
{"openaiBase": "$url/oa/v1", "anthropicBase": "$url/an/v1", "mistralBase": "$url/mi/v1",
 "groqBase": "$url/groq/openai/v1", "deepseekBase": "$url/ds/v1"}
JSON
{
  echo "country,expected"
  for i in $(seq 100); do echo "Country $i,$i"; done
} >"$scratch/cases.csv"
cat >"$scratch/run.yaml" <<'YAML'
prompts: ["Name the capital of {{country}}.", "Tell me about {{country}}."]
models: [openai:gpt-4o-mini, anthropic:claude-3-5-haiku-latest, mistral:mistral-small, groq:llama-3.1-8b, deepseek:deepseek-chat]
tests: cases.csv
rules: [{name: names it, mode: contains, text: "{{expected}}"}, {name: short, type: maxLength, maxLength: 200}]
YAML
export LUMORA_API_KEY_OPENAI=k LUMORA_API_KEY_ANTHROPIC=k LUMORA_API_KEY_MISTRAL=k LUMORA_API_KEY_GROQ=k LUMORA_API_KEY_DEEPSEEK=k
one_run() {
  local label=$1
  rm -rf "$scratch/data"
  /usr/bin/time -f "%e %M" -o "$scratch/time" "$lumora" run "$scratch/run.yaml" --data-dir "$scratch/data" \
    --settings "$scratch/settings.json" --output "$scratch/out.json" --junit "$scratch/junit.xml" \
    >/dev/null 2>"$scratch/err" || true
  read -r seconds kib < <(tail -n 1 "$scratch/time")
  local calls
  calls=$(python3 -c "import json; print(len(json.load(open('$scratch/out.json'))['runs']))")
  printf '%-28s %5s calls  %6.2f s  %7.1f calls/s  peak RSS %6.1f MiB\n' "$label" "$calls" "$seconds" \
    "$(python3 -c "print($calls / max($seconds, 0.001))")" "$(python3 -c "print($kib / 1024)")"
}
curl -s -X POST -d '{}' "$url/__control/reset" >/dev/null
one_run "instant fake"
for path in /oa/v1/chat/completions /an/v1/messages /mi/v1/chat/completions /groq/openai/v1/chat/completions /ds/v1/chat/completions; do
  curl -s -d "{\"method\": \"POST\", \"path\": \"$path\", \"delayMs\": 200, \"body\": \"{\\\"choices\\\":[{\\\"message\\\":{\\\"content\\\":\\\"late\\\"}}],\\\"content\\\":[{\\\"type\\\":\\\"text\\\",\\\"text\\\":\\\"late\\\"}]}\"}" \
    "$url/__control/respond" >/dev/null
done
one_run "every answer 200 ms late"
echo "baseline: the studio's live run of the same 1,000 calls from the page, instant fake: 7.5 s (README, caseGridPerf)"
