"""The desktop app against the fake cloud service, under Xvfb through WebKitWebDriver:
Connect opens the login page in the system browser, the sign-in completes, and a
close request sends the queued usage events before the app leaves.

Run by run_xvfb.sh: cloud_test.py PATH/TO/lumora-desktop PATH/TO/lumora-fakes
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_test import Scratch, check, failures, wait_for  # noqa: E402
from webdriver import Driver, Session  # noqa: E402

FAKES = sys.argv[2]

CLICK = """
const [text] = arguments;
const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === text && !x.disabled);
if (!b) return false;
b.click();
return true;
"""


def start_fakes():
    proc = subprocess.Popen([FAKES, "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    m = re.search(r"listening on (http://\S+)", line)
    if not m:
        proc.kill()
        raise RuntimeError(f"fakes did not start: {line!r}")
    return proc, m.group(1)


def cloud_state(origin):
    with urllib.request.urlopen(origin + "/__control/cloud/state", timeout=10) as r:
        return json.load(r)


def sent_tokens(origin):
    """Every token the app sent to the fake cloud in a cookie."""
    with urllib.request.urlopen(origin + "/__control/requests", timeout=10) as r:
        requests = json.load(r)
    found = set()
    for req in requests:
        for part in (req.get("headers", {}).get("cookie") or "").split(";"):
            _, _, value = part.strip().partition("=")
            if value.startswith(("at-", "rt-")):
                found.add(value)
    return found


def main():
    scratch = Scratch()
    fakes, origin = start_fakes()
    settings = os.path.join(scratch.root, "settings.json")
    with open(settings, "w") as f:
        json.dump({"cloudApiBase": origin + "/cloud/v1/lumora", "privacyPolicyUrl": "https://kestrune.test/privacy"}, f)
    driver = Driver(scratch.env)
    try:
        session = Session(driver, scratch.launcher, ("--automation", "--settings", settings))
        check(bool(wait_for(lambda: session.run_sync(CLICK, "Yes, help improve"))),
              "the consent dialog asks on first start and is answered yes")
        check(bool(wait_for(lambda: session.run_sync(CLICK, "Connect"))), "Connect is offered")
        login = wait_for(lambda: next((u for u in scratch.opened_urls() if "/cloud/login?session=" in u), None), 20)
        check(bool(login) and login.startswith(origin), "Connect opened the login page in the system browser",
              scratch.opened_urls())
        if login:
            urllib.request.urlopen(login, timeout=10).read()
        label = wait_for(lambda: session.run_sync(
            "return document.querySelector('.authUserLabel')?.textContent || null"), 30)
        check(label == "Ada Lovelace", "the sign-in completed and the top bar names the user", label)
        stored = session.run_sync(
            "return Object.keys(localStorage).filter((k) => k.startsWith('orvand-auth.'))")
        check(stored == [], "no token is kept in the page's storage", stored)
        tokens = sent_tokens(origin)
        check(any(t.startswith("at-") for t in tokens), "the session's access token was used", tokens)

        # The signin event waits in the queue (5 s timer); the close request must send it.
        closed_at = time.time()
        try:
            driver.request("DELETE", session._path("/window"), timeout=20)
        except Exception:  # noqa: BLE001 - the app may leave before it answers
            pass
        status = scratch.exit_status(10)
        check(status == "0", "a close request ends the app with status 0", status)
        check(time.time() - closed_at < 4.5, "the app left before the flush timer would have fired",
              time.time() - closed_at)
        events = cloud_state(origin)["events"]
        types = [e.get("type") for e in events]
        check("signin" in types, "the queued signin event reached the service on close", types)
        signin = next((e for e in events if e.get("type") == "signin"), {})
        check(signin.get("userId") == "user-ada" and signin.get("companyId") == "company-7",
              "the signin event names the user and company", signin)
        session.delete()

        # Tokens are kept encrypted by the native side: no file of ours or the webview's holds one in clear.
        tokens |= sent_tokens(origin)
        leaked = []
        for root, _, files in os.walk(scratch.root):
            for name in files:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        content = f.read()
                except OSError:
                    continue
                leaked += [(path, t) for t in tokens if t.encode() in content]
        check(bool(tokens) and not leaked, "no token in clear in any file", leaked)
    finally:
        driver.stop()
        fakes.terminate()
        fakes.wait(10)
        if not failures and not os.environ.get("LUMORA_KEEP_SCRATCH"):
            shutil.rmtree(scratch.root, ignore_errors=True)
    print(f"{len(failures)} failure(s)" if failures else "all cloud desktop checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
