"""The real lumora-desktop updating itself from a signed release on a loopback
feed, under Xvfb through WebKitWebDriver.

A copy of the program in a folder the user owns is offered "1.1.0": the same
program with its version stamp changed, signed with a throwaway minisign key.
First the release is served with one byte flipped: the install is refused with
the toast "Update", the app keeps running and its file keeps its bytes. Then
the true bytes: "Install & relaunch" replaces the file and the app comes back
as 1.1.0 with the arguments it was started with.

Run by run_xvfb.sh: update_test.py PATH/TO/lumora-desktop
"""
import base64
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_test import Scratch, check, failures, open_session, wait_for  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

APP = sys.argv[1]
OLD, NEW = "1.0.6", "1.1.0"
FEED_PATH = "/updater/latest.json"
RELEASE_PATH = f"/releases/lumora-desktop-{NEW}-linux-x86_64"

CLICK = """
const [selector, text] = arguments;
const el = [...document.querySelectorAll(selector)]
  .find((e) => e.textContent.trim() === text && !e.disabled);
if (!el) return false;
el.click();
return true;
"""
TOASTS = """
return [...document.querySelectorAll('.p-toast-message')].map((m) => ({
  summary: m.querySelector('.p-toast-summary')?.textContent ?? null,
  detail: m.querySelector('.p-toast-detail')?.textContent ?? null}));
"""
DIALOG_BUTTON = """
const b = [...document.querySelectorAll('.p-dialog button')]
  .find((e) => e.textContent.trim() === 'Install & relaunch');
return b ? {disabled: b.disabled} : null;
"""


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Feed:
    """The release storage on loopback: a feed and one release file whose
    bytes the test swaps between the phases."""

    def __init__(self):
        self.files = {}
        self.requests = []
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 - the standard library's name
                feed.requests.append(self.path)
                body = feed.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Portable:
    """The program copy the test updates, and the processes running it."""

    def __init__(self, scratch):
        self.folder = os.path.join(scratch.root, "portable")
        os.makedirs(self.folder)
        self.program = os.path.join(self.folder, "lumora-desktop")
        shutil.copy2(APP, self.program)
        os.chmod(self.program, 0o755)
        self.status = os.path.join(scratch.root, "exit-status")
        self.launcher = os.path.join(scratch.root, "launch-portable.sh")
        with open(self.launcher, "w") as f:
            f.write(f'#!/bin/sh\n"{self.program}" "$@"\necho $? > "{self.status}"\n')
        os.chmod(self.launcher, 0o755)

    def pids(self):
        """Live processes whose program is this file (a replaced file's old
        runner reads as "… (deleted)" and is not counted)."""
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{name}/exe") == self.program and alive(int(name)):
                    found.append(int(name))
            except OSError:
                pass
        return found

    def version(self):
        p = subprocess.run([self.program, "--version"], capture_output=True, text=True, timeout=30)
        return p.returncode, p.stdout.strip()

    def exit_status(self, timeout):
        def read():
            try:
                with open(self.status) as f:
                    return f.read().strip() or None
            except FileNotFoundError:
                return None
        return wait_for(read, timeout)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (OSError, IndexError):
        return False


def end_process(pid):
    """SIGTERM, then SIGKILL if it stays."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    if wait_for(lambda: not alive(pid), 10):
        return
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    wait_for(lambda: not alive(pid), 10)


def make_release(scratch, portable):
    """The "1.1.0 release": the program with its version stamp changed, signed
    with a key pair made for this run."""
    with open(APP, "rb") as f:
        original = f.read()
    stamp = OLD.encode() + b"\x00"
    count = original.count(stamp)
    check(count >= 1, f"the program holds its version stamp {OLD!r}", count)
    release = original.replace(stamp, NEW.encode() + b"\x00")
    path = os.path.join(scratch.root, "lumora-desktop-release")
    with open(path, "wb") as f:
        f.write(release)
    os.chmod(path, 0o755)
    p = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=30)
    check(p.returncode == 0 and p.stdout.strip() == f"lumora-desktop {NEW}",
          f"the release fixture reports {NEW}", (p.returncode, p.stdout, p.stderr[-300:]))
    code, text = portable.version()
    check(code == 0 and text == f"lumora-desktop {OLD}", f"the installed copy reports {OLD}", text)

    pub, key = os.path.join(scratch.root, "release.pub"), os.path.join(scratch.root, "release.key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", key],
                   check=True, capture_output=True, timeout=60)
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", sig,
                    "-t", f"lumora-desktop {NEW} linux-x86_64"], check=True, capture_output=True, timeout=120)
    with open(sig, encoding="utf-8") as f:
        signature = f.read()
    with open(pub, "rb") as f:
        public_key = base64.b64encode(f.read()).decode()
    return release, signature, public_key


def start_app(driver, portable, settings):
    return open_session(driver, portable, ("--automation", "--settings", settings), 30)


def pill_text(session):
    return session.run_sync("return document.querySelector('.updatePillBtn')?.textContent.trim() || null")


def press_install(session):
    """"Install & relaunch" in the update dialog, opening it from the pill when it is closed."""
    if session.run_sync(CLICK, ".p-dialog button", "Install & relaunch"):
        return True
    session.run_sync("document.querySelector('.updatePillBtn')?.click(); return true;")
    return bool(wait_for(lambda: session.run_sync(CLICK, ".p-dialog button", "Install & relaunch"), 20))


def tampered_release(session, portable, feed):
    """Phase A: the served bytes do not match the signature."""
    before = sha256(portable.program)
    listing = sorted(os.listdir(portable.folder))
    pids = wait_for(portable.pids, 20)
    check(len(pids) == 1, "one app process runs the installed copy", pids)
    pid = pids[0] if pids else None

    label = wait_for(lambda: pill_text(session), 60)
    check(label == f"Update {OLD} → {NEW}", "the header offers the update", label)
    session.run_sync("document.querySelector('.updatePillBtn')?.click(); return true;")
    opened = wait_for(lambda: session.run_sync(DIALOG_BUTTON), 20)
    check(bool(opened), "the pill opens the update dialog", opened)
    check(press_install(session), "Install & relaunch pressed (tampered release)")

    def update_toast():
        return next((t for t in session.run_sync(TOASTS) if t["summary"] == "Update"), None)
    toast = wait_for(update_toast, 180)
    check(bool(toast), "the refused install shows a toast titled \"Update\"", session.run_sync(TOASTS))
    check(bool(toast) and "Signature verification failed" in (toast["detail"] or ""),
          "the toast says the signature did not hold", toast)
    check(RELEASE_PATH in feed.requests, "the release was downloaded before it was refused", feed.requests)
    button = wait_for(lambda: (lambda b: b if b and not b["disabled"] else None)(session.run_sync(DIALOG_BUTTON)), 20)
    check(bool(button), "the dialog stays open with Install & relaunch enabled again", session.run_sync(DIALOG_BUTTON))

    time.sleep(1)  # a restart, had one wrongly begun, would show by now
    check(pid is not None and alive(pid) and portable.pids() == [pid],
          "the same app process keeps running the installed copy", (pid, portable.pids()))
    check(sha256(portable.program) == before, "the program file is unchanged")
    check(sorted(os.listdir(portable.folder)) == listing, "nothing was left beside the program",
          os.listdir(portable.folder))
    check(portable.version() == (0, f"lumora-desktop {OLD}"), f"the installed copy still reports {OLD}",
          portable.version())
    r = session.run("window.webkit.messageHandlers.lumora.postMessage({cmd: 'plugin:app|version', args: {}})"
                    ".then(arguments[0], (e) => arguments[0]('error: ' + e));")
    check(r == OLD, f"the running app still reports {OLD}", r)
    return pid


def signed_release(session, portable, feed, release, old_pid, settings):
    """Phase B: the true bytes at the same address."""
    feed.files[RELEASE_PATH] = release
    want = hashlib.sha256(release).hexdigest()
    check(press_install(session), "Install & relaunch pressed (signed release)")

    gone = wait_for(lambda: old_pid is None or not alive(old_pid), 180)
    check(gone, "the original app process ended", old_pid)
    status = portable.exit_status(30)
    check(status == "0", "the original app process left with status 0", status)
    new = wait_for(lambda: [p for p in portable.pids() if p != old_pid], 60)
    check(len(new or []) == 1, "one new process runs the program file", new)
    if not new:
        return None
    pid = new[0]
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")[1:-1]
    except OSError as e:
        exe, args = str(e), []
    check(exe == portable.program, "the relaunched process runs the program file", exe)
    args = [a.decode() for a in args]
    check(args == ["--automation", "--settings", settings, "--relaunched"],
          "the relaunch keeps the original arguments and marks itself", args)
    windows = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                              capture_output=True, text=True).stdout.split(), 60)
    check(bool(windows), "the relaunched app shows its window", windows)
    check(alive(pid), "the relaunched app keeps running", pid)
    check(sha256(portable.program) == want, "the program file now holds the release")
    check(portable.version() == (0, f"lumora-desktop {NEW}"), f"the program file reports {NEW}", portable.version())
    check(sorted(os.listdir(portable.folder)) == ["lumora-desktop"], "nothing was left beside the program",
          os.listdir(portable.folder))
    return pid


def after_update(driver, portable, settings, env):
    """The updated program, started again, reports the new version and is offered nothing."""
    session = start_app(driver, portable, settings)
    r = session.run("window.webkit.messageHandlers.lumora.postMessage({cmd: 'plugin:app|version', args: {}})"
                    ".then(arguments[0], (e) => arguments[0]('error: ' + e));")
    check(r == NEW, f"the updated app reports {NEW}", r)
    r = session.run("window.webkit.messageHandlers.lumora.postMessage({cmd: 'plugin:updater|check', args: {}})"
                    ".then((v) => arguments[0]({v}), (e) => arguments[0]({e}));")
    check(r == {"v": None}, "the feed offers the updated app nothing newer", r)
    time.sleep(1)
    check(pill_text(session) is None, "no update pill after the update", pill_text(session))
    waiter = relaunch_while_running(portable, settings, env)
    session.run_sync("setTimeout(() => window.webkit.messageHandlers.lumora.postMessage("
                     "{cmd: 'plugin:window|close', args: {}}), 50); return true;")
    status = portable.exit_status(30)
    check(status == "0", "the updated app closes with status 0", status)
    session.delete()
    if waiter:
        took_over(waiter)


def relaunch_while_running(portable, settings, env):
    """A relaunch that starts before the instance that spawned it has gone
    waits for it instead of asking it to show its window and leaving."""
    waiter = subprocess.Popen([portable.program, "--settings", settings, "--relaunched"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    check(waiter.poll() is None, "a relaunch waits while the previous instance still runs", waiter.returncode)
    return waiter if waiter.poll() is None else None


def took_over(waiter):
    windows = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(waiter.pid)],
                                              capture_output=True, text=True).stdout.split(), 60)
    check(bool(windows) and waiter.poll() is None, "once it has gone, the relaunch opens its own window",
          (windows, waiter.poll()))
    end_process(waiter.pid)
    try:
        waiter.wait(10)
    except subprocess.TimeoutExpired:
        pass


def main():
    scratch = Scratch()
    portable = Portable(scratch)
    feed = Feed()
    driver = None
    try:
        release, signature, public_key = make_release(scratch, portable)
        tampered = bytearray(release)
        tampered[len(tampered) // 2] ^= 0x01
        feed.files[RELEASE_PATH] = bytes(tampered)
        feed.files[FEED_PATH] = json.dumps({
            "version": NEW, "notes": "Signed in the update test.", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": feed.origin + RELEASE_PATH, "signature": signature}},
        }).encode()
        settings = os.path.join(scratch.root, "settings.json")
        with open(settings, "w") as f:
            json.dump({"updateFeedUrl": feed.origin + FEED_PATH, "updatePublicKey": public_key,
                       "cloudApiBase": ""}, f)

        driver = Driver(scratch.env)
        session = start_app(driver, portable, settings)
        old_pid = tampered_release(session, portable, feed)
        new_pid = signed_release(session, portable, feed, release, old_pid, settings)
        # WebDriver's browser went with the original process.
        session.delete()
        driver.stop()
        driver = None
        if new_pid:
            end_process(new_pid)
            check(not alive(new_pid), "the relaunched app ended", new_pid)
        driver = Driver(scratch.env)
        after_update(driver, portable, settings, scratch.env)
    except (WebDriverError, OSError, subprocess.SubprocessError) as e:
        traceback.print_exc()
        check(False, "the update test ran to its end", repr(e))
    finally:
        for pid in portable.pids():
            end_process(pid)
        if driver:
            driver.stop()
        feed.stop()
        if not failures and not os.environ.get("LUMORA_KEEP_SCRATCH"):
            shutil.rmtree(scratch.root, ignore_errors=True)
    print(f"{len(failures)} failure(s)" if failures else "all update checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
