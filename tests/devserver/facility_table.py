"""Runs the shared facility table (tests/facility_calls.json) against a
running devserver over HTTP. Usage: facility_table.py BASE TOKEN DATA_DIR"""
import json
import os
import sys
import urllib.parse
import urllib.request

base, token, data = sys.argv[1], sys.argv[2], os.path.realpath(sys.argv[3])
downloads = os.path.join(data, "downloads")
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "facility_calls.json")) as f:
    text = f.read().replace("$DOWNLOADS", downloads).replace("$DATA", data)
calls = json.loads(text)["calls"]


def post(path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read())


def opened():
    req = urllib.request.Request(base + "/__test/opened", headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(req) as res:
        return json.loads(res.read())


def asset_address(path):
    safe = "/-_.~"
    return "/__asset" + urllib.parse.quote(path, safe=safe) + "?token=" + urllib.parse.quote(token, safe=safe)


failures = 0
for c in calls:
    where = f"{c['cmd']} {json.dumps(c['args'])}"
    seen = len(opened())
    got = post("/__bridge/invoke", {"cmd": c["cmd"], "args": c["args"]})
    if "error" in c:
        want = {"ok": False, "error": c["error"]}
    elif "asset" in c:
        want = {"ok": True, "value": asset_address(c["asset"])}
    else:
        want = {"ok": True, "value": c["value"]}
    problems = []
    if got != want:
        problems.append(f"expected {want}, got {got}")
    now = opened()
    if "opens" in c and now[seen:] != [c["opens"]]:
        problems.append(f"opener was given {now[seen:]}, expected {c['opens']}")
    if "opens" not in c and len(now) != seen:
        problems.append(f"opener was given {now[seen:]}")
    if problems:
        failures += 1
        print("FAIL", where, "; ".join(problems))
print(f"facility table: {len(calls) - failures} of {len(calls)} calls answered as expected")
sys.exit(1 if failures else 0)
