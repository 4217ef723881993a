#!/usr/bin/env bash
# The devserver over real loopback HTTP: token, invoke, events, start-up failure.
set -uo pipefail
server=$1
scratch=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A provider that takes a second to list its models, so that an asynchronous
# command is sure to answer after its request has returned.
python3 - >"$scratch/slow.port" <<'PY' &
import http.server, json, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        time.sleep(1)
        body = b'{"object":"list","data":[{"id":"gpt-slow","object":"model"}]}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    # Chat calls are rate limited with a long wait, for the wait event;
    # under /stream/ they are streamed in three pieces 200 ms apart.
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/stream/"):
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            for piece in ("Hel", "lo wo", "rld"):
                chunk = {"choices": [{"index": 0, "delta": {"content": piece}}]}
                self.wfile.write(b"data: " + json.dumps(chunk).encode() + b"\n\n")
                self.wfile.flush()
                time.sleep(0.2)
            self.wfile.write(b"data: [DONE]\n\n")
            return
        body = b'{"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}}'
        self.send_response(429)
        self.send_header("Retry-After", "30")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Slow)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
slow_pid=$!
trap 'cleanup; kill $slow_pid 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$scratch/slow.port" ] && break; sleep 0.1; done
port=$(cat "$scratch/slow.port")
printf '{"openaiBase":"http://127.0.0.1:%s/v1","mistralBase":"http://127.0.0.1:%s/stream/v1"}' "$port" "$port" \
  >"$scratch/settings.json"

"$server" --data-dir "$scratch/data" --token secret-token --settings "$scratch/settings.json" >"$scratch/out" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q '^listening on' "$scratch/out" && break; sleep 0.1; done
base=$(head -n 1 "$scratch/out" | sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p')
[ -n "$base" ] || fail "first line was: $(head -n 1 "$scratch/out")"

invoke() { curl -s -H 'Authorization: Bearer secret-token' -H 'Content-Type: application/json' -d "$1" "$base/__bridge/invoke"; }
expect() { [ "$1" = "$2" ] || fail "expected $2, got $1"; }

expect "$(curl -s -o /dev/null -w '%{http_code}' -d '{"cmd":"providers_list"}' "$base/__bridge/invoke")" 401
expect "$(curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: Bearer wrong' -d '{"cmd":"providers_list"}' "$base/__bridge/invoke")" 401
expect "$(invoke '{"cmd":"providers_list","args":{}}')" '{"ok":true,"value":[]}'
expect "$(invoke '{"cmd":"nope"}')" '{"ok":false,"error":"command nope not found"}'
expect "$(invoke '{"cmd":"write_bytes_to_downloads","args":{"relativePath":"x/y.bin","bytes":[104,105]}}')" '{"ok":true,"value":"x/y.bin"}'
expect "$(cat "$scratch/data/downloads/x/y.bin")" hi
expect "$(invoke '{"cmd":"read_file_bytes","args":{"path":"'"$scratch"'/data/downloads/x/y.bin"}}')" '{"ok":true,"value":[104,105]}'
# The application's own files never cross the bridge; the data stays owner-only.
expect "$(invoke '{"cmd":"read_file_bytes","args":{"path":"'"$scratch"'/data/lumora.db"}}')" \
  '{"ok":false,"error":"Cannot read the application'"'"'s own data files: '"$scratch"'/data/lumora.db"}'
expect "$(stat -c %a "$scratch/data") $(stat -c %a "$scratch/data/lumora.db")" "700 600"
expect "$(invoke '{"cmd":"providers_upsert","args":{"input":{"name":"N","providerKind":"OpenAI"}}}')" \
  '{"ok":false,"error":"Unknown provider kind '"'"'OpenAI'"'"'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity, openai_compatible."}'
invoke '{"cmd":"providers_upsert","args":{"input":{"name":"N","providerKind":"openai","apiKey":"sk-devserver-plain"}}}' | grep -q '"has_api_key":true' || fail "upsert"
grep -r -q sk-devserver-plain "$scratch/data" && fail "plain key found in the data directory"
# Commands that open things reach the platform's recording opener, as the
# page's opener calls do.
opened() { curl -s -H 'Authorization: Bearer secret-token' "$base/__test/opened"; }
expect "$(invoke '{"cmd":"open_data_folder","args":{}}')" '{"ok":true,"value":null}'
expect "$(invoke '{"cmd":"open_auth_in_browser","args":{"url":"https://account.example.test/login"}}')" \
  '{"ok":true,"value":null}'
expect "$(opened)" '["'"$scratch"'/data","https://account.example.test/login"]'

# The asset route wants the token too, and serves the downloads folder and
# nothing else.
asset() { curl -s --path-as-is -o /dev/null -w '%{http_code}' "$base/__asset$1?token=secret-token"; }
expect "$(curl -s "$base/__asset$scratch/data/downloads/x/y.bin?token=secret-token")" hi
expect "$(curl -s -H 'Authorization: Bearer secret-token' "$base/__asset$scratch/data/downloads/x/y.bin")" hi
expect "$(curl -s -o /dev/null -w '%{http_code}' "$base/__asset$scratch/data/downloads/x/y.bin")" 401
expect "$(curl -s -o /dev/null -w '%{http_code}' "$base/__asset$scratch/data/downloads/x/y.bin?token=wrong")" 401
expect "$(asset "$scratch/data/lumora.db")" 404
expect "$(asset "$scratch/data/.lu_master_key")" 404
expect "$(asset "$scratch/data/downloads/../lumora.db")" 404
expect "$(asset "$scratch/data/downloads/%2E%2E/lumora.db")" 404
expect "$(asset /etc/passwd)" 404
ln -s "$scratch/data/lumora.db" "$scratch/data/downloads/db-link"
expect "$(asset "$scratch/data/downloads/db-link")" 404
# The address the page is given for a file is one it can load.
mkdir -p "$scratch/data/downloads/table" && printf png >"$scratch/data/downloads/table/pic one.png"
src=$(invoke '{"cmd":"plugin:asset|convert_file_src","args":{"path":"'"$scratch"'/data/downloads/table/pic one.png"}}' |
  sed -n 's/^{"ok":true,"value":"\(.*\)"}$/\1/p')
[ -n "$src" ] || fail "no asset address"
expect "$(curl -s "$base$src")" png

# The same facility calls as the router's unit test and the desktop test.
python3 "$(dirname "$0")/facility_table.py" "$base" secret-token "$scratch/data" || fail "facility table"

# Large answers leave as pieces (the envelope, then the value's text moved
# whole): bytes and long ready-made lists must read exactly as a JSON encoder
# writes them.
head -c 5000000 /dev/urandom >"$scratch/data/downloads/big.bin"
invoke '{"cmd":"read_file_bytes","args":{"path":"'"$scratch"'/data/downloads/big.bin"}}' >"$scratch/big.json"
for i in $(seq 300); do
  invoke '{"cmd":"providers_upsert","args":{"input":{"name":"Provider '"$i"' \"q\" é","providerKind":"openai"}}}' >/dev/null
done
invoke '{"cmd":"providers_list","args":{}}' >"$scratch/list.json"
python3 - "$scratch" <<'EOF' || fail "a large answer differs from its JSON encoding"
import json, sys
d = sys.argv[1]
want = '{"ok":true,"value":' + json.dumps(list(open(d + '/data/downloads/big.bin', 'rb').read()), separators=(',', ':')) + '}'
assert open(d + '/big.json').read() == want, 'bytes'
text = open(d + '/list.json', encoding='utf-8').read()
answer = json.loads(text)
assert len(text) > 65536 and len(answer['value']) == 301, len(text)
assert text == json.dumps(answer, separators=(',', ':'), ensure_ascii=False), 'list'
EOF

# Events reach an open stream.
curl -s -N --max-time 3 "$base/__bridge/events?token=secret-token" >"$scratch/events" &
sleep 0.5
curl -s -H 'Authorization: Bearer secret-token' -d '{"event":"app:open-settings","payload":null}' "$base/__bridge/emit" >/dev/null
wait $! 2>/dev/null
grep -q '^data: {"event":"app:open-settings","payload":null}' "$scratch/events" || fail "event not streamed: $(cat "$scratch/events")"

# A page's own calls (X-Lumora-Client): bytes travel as binary both ways.
page() { curl -s -H 'Authorization: Bearer secret-token' -H "X-Lumora-Client: $1" "${@:2}" "$base/__bridge/invoke"; }
framed() { printf '%s\n' "$1" >"$scratch/framed"; printf "$2" >>"$scratch/framed"; page p1 -H 'Content-Type: application/x-lumora-call' --data-binary @"$scratch/framed"; }
expect "$(framed '{"cmd":"write_bytes_to_downloads","args":{"relativePath":"x/bin.bin","bytes":{"__lumoraBytes":[1,4]}}}' '\x00\x01\x0a\xff\x00\x07')" \
  '{"ok":true,"value":"x/bin.bin"}'
expect "$(od -An -tx1 "$scratch/data/downloads/x/bin.bin" | tr -d ' \n')" 010aff00
expect "$(page p1 -o "$scratch/back.bin" -w '%{content_type}' -d '{"cmd":"read_file_bytes","args":{"path":"'"$scratch"'/data/downloads/x/bin.bin"}}')" \
  application/octet-stream
cmp -s "$scratch/back.bin" "$scratch/data/downloads/x/bin.bin" || fail "bytes read back differ"
expect "$(framed '{"cmd":"write_bytes_to_downloads","args":{"relativePath":{"__lumoraBytes":[0,1]},"bytes":[1]}}' 'a')" \
  '{"ok":false,"error":"invalid args `relativePath` for command `write_bytes_to_downloads`: unexpected byte upload"}'
expect "$(framed '{"cmd":"write_bytes_to_downloads","args":{"relativePath":"x/c.bin","bytes":{"__lumoraBytes":[1,9]}}}' 'abc')" \
  '{"ok":false,"error":"invalid args `bytes` for command `write_bytes_to_downloads`: byte upload not found"}'
[ -e "$scratch/data/downloads/x/c.bin" ] && fail "a refused upload wrote a file"
expect "$(curl -s -o /dev/null -w '%{http_code}' -H 'X-Lumora-Client: p1' -d '{"cmd":"providers_list"}' "$base/__bridge/invoke")" 401
# Plain callers keep the JSON contract.
expect "$(invoke '{"cmd":"read_file_bytes","args":{"path":"'"$scratch"'/data/downloads/x/bin.bin"}}')" '{"ok":true,"value":[1,10,255,0]}'

# An answer not ready when its request returns comes under a ticket over the
# page's own stream, also when the stream opens after the answer was ready;
# other pages' streams never see it.
provider=$(invoke '{"cmd":"providers_upsert","args":{"input":{"name":"Slow","providerKind":"openai","apiKey":"sk-slow"}}}' |
  sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -n 1)
[ -n "$provider" ] || fail "no provider id"
curl -s -N --max-time 4 "$base/__bridge/events?token=secret-token&client=p2" >"$scratch/p2.events" &
streams=$!
curl -s -N --max-time 4 "$base/__bridge/events?token=secret-token&client=other" >"$scratch/other.events" &
streams="$streams $!"
sleep 0.3
list='{"cmd":"provider_list_models","args":{"providerId":"'"$provider"'"}}'
started=$(date +%s%N)
t2=$(page p2 -d "$list")
t3=$(page p3 -d "$list")
[ $(( ($(date +%s%N) - started) / 1000000 )) -lt 900 ] || fail "a ticket waited for its answer"
case "$t2$t3" in '{"ticket":'*'}{"ticket":'*'}') ;; *) fail "expected two tickets, got $t2 $t3" ;; esac
n2=${t2//[^0-9]/}; n3=${t3//[^0-9]/}
[ "$n2" != "$n3" ] || fail "tickets repeat: $t2 $t3"
sleep 1.5
curl -s -N --max-time 1 "$base/__bridge/events?token=secret-token&client=p3" >"$scratch/p3.events"
wait $streams 2>/dev/null

# A chat call waiting to be sent again is announced on the event stream, and
# Stop ends the wait at once.
curl -s -N --max-time 3 "$base/__bridge/events?token=secret-token&client=p4" >"$scratch/p4.events" &
streams=$!
sleep 0.3
t4=$(page p4 -d '{"cmd":"chat_completion_invoke","args":{"taskId":"wait-1","input":{"providerId":"'"$provider"'","modelId":"m","messages":[{"role":"user","content":"hi"}],"parameters":{}}}}')
case "$t4" in '{"ticket":'*'}') ;; *) fail "expected a ticket, got $t4" ;; esac
for _ in $(seq 20); do grep -q chat_completion_wait "$scratch/p4.events" && break; sleep 0.1; done
expect "$(invoke '{"cmd":"chat_completion_cancel","args":{"taskId":"wait-1"}}')" '{"ok":true,"value":null}'
wait $streams 2>/dev/null
grep -q '^data: {"event":"chat_completion_wait","payload":{"attempt":2,"maxAttempts":4,"reason":"rate_limited","retryInMs":30000,"taskId":"wait-1"}}' \
  "$scratch/p4.events" || fail "wait event not streamed: $(cat "$scratch/p4.events")"
n4=${t4//[^0-9]/}
grep -A1 -x 'event: answer' "$scratch/p4.events" | grep -q "^data: {\"ticket\":$n4,\"ok\":false,\"error\":\"Stopped\"" ||
  grep -A1 -x 'event: answer' "$scratch/p4.events" | grep -q "^data: {\"error\":\"Stopped\",\"ok\":false,\"ticket\":$n4}" ||
  fail "the stopped call was not answered: $(cat "$scratch/p4.events")"
# A streamed chat call sends its text as delta events before its answer,
# which is still the whole reply.
curl -s -N --max-time 3 "$base/__bridge/events?token=secret-token&client=p5" >"$scratch/p5.events" &
streams=$!
sleep 0.3
streamer=$(invoke '{"cmd":"providers_upsert","args":{"input":{"name":"Streamer","providerKind":"mistral","apiKey":"sk-stream"}}}' |
  sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -n 1)
t5=$(page p5 -d '{"cmd":"chat_completion_invoke","args":{"taskId":"stream-1","input":{"providerId":"'"$streamer"'","modelId":"m","messages":[{"role":"user","content":"hi"}],"parameters":{},"stream":true}}}')
case "$t5" in '{"ticket":'*'}') ;; *) fail "expected a ticket, got $t5" ;; esac
wait $streams 2>/dev/null
deltas=$(sed -n 's/^data: {"event":"chat_completion_delta","payload":{"taskId":"stream-1","text":"\(.*\)"}}$/\1/p' \
  "$scratch/p5.events" | tr -d '\n')
expect "$deltas" "Hello world"
n5=${t5//[^0-9]/}
answer5=$(grep -A1 -x 'event: answer' "$scratch/p5.events" | grep "\"ticket\":$n5[,}]")
case "$answer5" in *'"text":"Hello world"'*'"firstTokenMs":'*|*'"firstTokenMs":'*'"text":"Hello world"'*) ;;
  *) fail "the streamed call's answer: $(cat "$scratch/p5.events")" ;; esac
last_delta=$(grep -n 'chat_completion_delta' "$scratch/p5.events" | tail -n 1 | cut -d: -f1)
answer_line=$(grep -n "\"ticket\":$n5[,}]" "$scratch/p5.events" | cut -d: -f1)
[ "$last_delta" -lt "$answer_line" ] || fail "a delta came after the answer: $(cat "$scratch/p5.events")"

kill $slow_pid 2>/dev/null; wait $slow_pid 2>/dev/null
grep -A1 -x 'event: answer' "$scratch/p2.events" | grep -q "^data: {\"ticket\":$n2,\"ok\":true,\"value\":.*gpt-slow" ||
  fail "p2's answer not streamed: $(cat "$scratch/p2.events")"
grep -A1 -x 'event: answer' "$scratch/p3.events" | grep -q "^data: {\"ticket\":$n3,\"ok\":true," ||
  fail "p3's answer not kept for its stream: $(cat "$scratch/p3.events")"
grep -q 'event: answer' "$scratch/other.events" && fail "another page saw an answer: $(cat "$scratch/other.events")"

expect "$(curl -s -o /dev/null -w '%{http_code}' "$base/")" 200
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# A damaged database stops start-up with the setup message and is left alone.
mkdir -p "$scratch/bad" && head -c 4096 /dev/urandom >"$scratch/bad/lumora.db"
cp "$scratch/bad/lumora.db" "$scratch/bad.copy"
"$server" --data-dir "$scratch/bad" >"$scratch/bad.out" 2>&1
expect "$?" 1
grep -q '^Database init failed: ' "$scratch/bad.out" || fail "stderr was: $(cat "$scratch/bad.out")"
cmp -s "$scratch/bad/lumora.db" "$scratch/bad.copy" || fail "damaged database was modified"

# Out of threads (a small address space, many held event streams): the
# connections that get no thread are answered 503 at once and the server lives.
(ulimit -v 600000; exec "$server" --data-dir "$scratch/tight" --token t >"$scratch/tight.out" 2>&1) &
pid=$!
for _ in $(seq 50); do grep -q '^listening on' "$scratch/tight.out" && break; sleep 0.1; done
tight=$(head -n 1 "$scratch/tight.out" | sed -n 's/^listening on //p')
[ -n "$tight" ] || fail "tight server did not start: $(cat "$scratch/tight.out")"
for i in $(seq 120); do curl -s -N --max-time 5 "$tight/__bridge/events?token=t" >"$scratch/stream$i" 2>&1 & done
sleep 3
kill -0 "$pid" 2>/dev/null || fail "server ended when out of threads: $(tail -n 3 "$scratch/tight.out")"
grep -l -q '^{"ok":false,"error":"could not start task: ' "$scratch"/stream* || fail "no stream was answered with the 503 error"
wait_streams=$(jobs -p | grep -v "^$pid\$"); [ -n "$wait_streams" ] && wait $wait_streams 2>/dev/null
kill "$pid"; wait "$pid" 2>/dev/null; pid=
echo "1 passed, 0 failed"
