"""What the Python suites share for talking to the programs they start on loopback: a JSON request,
a server started on port 0 (its address read from the line it prints), and a wait for a condition."""
import json
import re
import subprocess
import time
import urllib.request

LISTENING = r"listening on (http://\S+)"


def http(url, body=None, headers=None, timeout=60):
    """POSTs `body` as JSON (GETs without one) and returns the decoded answer."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, headers={"Content-Type": "application/json", **(headers or {})})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return json.load(r)


def start(cmd, pattern=LISTENING):
    """Starts `cmd` and returns it with the address its first line names."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    proc.stdout.close()
    m = re.search(pattern, line)
    if not m:
        proc.kill()
        raise RuntimeError(f"{cmd[0]} did not start: {line!r}")
    return proc, m.group(1)


def until(check, seconds=60, what="the condition"):
    """The first true value of `check`, asked every 0.1 s for at most `seconds`."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")
