"""The real lumora-desktop under Xvfb, driven through WebKitWebDriver.

Run by run_xvfb.sh inside xvfb-run and dbus-run-session.
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, Session, free_port  # noqa: E402

APP = sys.argv[1]
CODE = "');window.__pwned=1;//\"</script><script>window.__pwned=1</script>${window.__pwned=1}"
PIXEL_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c6360f80f000001010000ffff18dd8db00000000049454e44ae426082")

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else f"  [{detail}]"), flush=True)
    if not ok:
        failures.append(what)


CALL = """
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.lumora.postMessage({cmd, args}).then(
  (value) => done({ok: true, value}),
  (error) => done({ok: false, error, type: typeof error}));
"""


def call(session, cmd, args=None):
    return session.run(CALL, cmd, {} if args is None else args)


def wait_for(predicate, timeout=20, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Scratch:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="lumora-desktop-test-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.home, ".local", "share", "lumora-desktop")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ)
        self.env.pop("XDG_DATA_HOME", None)
        self.env.update(HOME=self.home, XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"), XDG_RUNTIME_DIR=self.runtime,
                        NO_AT_BRIDGE="1")
        # The user's download folder comes from the XDG user-dirs file.
        self.downloads = os.path.join(self.home, "Fetched")
        os.makedirs(self.downloads)
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        self.status = os.path.join(self.root, "exit-status")
        self.opened = os.path.join(self.root, "opened.txt")
        self.install_fake_browser()
        # WebDriver starts this wrapper, which records how the app ended.
        self.launcher = os.path.join(self.root, "launch.sh")
        with open(self.launcher, "w") as f:
            f.write(f'#!/bin/sh\n"{APP}" "$@"\necho $? > "{self.status}"\n')
        os.chmod(self.launcher, 0o755)

    def install_fake_browser(self):
        """The system's default handler for web, mail and phone addresses
        becomes a script that writes down what it was asked to open."""
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps)
        script = os.path.join(self.root, "fake-browser.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{self.opened}"\n')
        os.chmod(script, 0o755)
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel"]
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\n"
                    f"Exec={script} %u\nMimeType={';'.join(kinds)};\nNoDisplay=true\n")
        config = self.env["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{k}=fake-browser.desktop\n" for k in kinds))

    def opened_urls(self):
        try:
            with open(self.opened) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def exit_status(self, timeout=20):
        def read():
            try:
                with open(self.status) as f:
                    text = f.read().strip()
                return text or None
            except FileNotFoundError:
                return None
        return wait_for(read, timeout)


def open_session(driver, scratch, args=("--automation",), timeout=20):
    """Starts the app through WebDriver, waits for its page and the bridge, and
    answers the usage-statistics question up front."""
    if os.path.exists(scratch.status):
        os.remove(scratch.status)
    session = Session(driver, scratch.launcher, args)
    ready = wait_for(lambda: session.run_sync(
        "return document.readyState === 'complete' && !!(window.webkit && window.webkit.messageHandlers.lumora)"),
        timeout)
    check(ready, "page loaded with the bridge in place")
    # The usage-statistics question is answered up front; the cloud test asks it.
    reloading = session.run_sync("if (localStorage.getItem('telemetry.consent') !== null) return false;"
                                 " window.__oldPage = 1; localStorage.setItem('telemetry.consent', 'denied');"
                                 " setTimeout(() => location.reload(), 0); return true;")
    if reloading:
        wait_for(lambda: session.run_sync(
            "return !window.__oldPage && document.readyState === 'complete'"
            " && !!(window.webkit && window.webkit.messageHandlers.lumora)"), timeout)
    session.run_sync("window.__events = []; window.addEventListener('lumora:event', (e) => window.__events.push(e.detail));")
    return session


def close_app(session, scratch):
    # The answer may not arrive: the app leaves as it handles the call.
    session.run_sync("setTimeout(() => window.webkit.messageHandlers.lumora.postMessage("
                     "{cmd: 'plugin:window|close', args: {}}), 50); return true;")
    status = scratch.exit_status()
    session.delete()
    return status


def first_start(driver, scratch):
    session = open_session(driver, scratch)
    url = session.url()
    check(url.startswith("app://localhost/"), "page served from the app scheme", url)
    check(os.path.isfile(os.path.join(scratch.data, "lumora.db")), "database created in the data directory")

    r = call(session, "provider_kinds_list")
    check(r["ok"] and isinstance(r["value"], list) and len(r["value"]) == 12,
          "sync command answered from the page", r)

    for name in ["no_such_command", "Provider_Kinds_List", CODE]:
        r = call(session, name)
        check(not r["ok"] and r["type"] == "string" and r["error"] == f"command {name} not found",
              f"unknown command rejected with a message string: {name[:20]!r}", r)

    closed_port = free_port()
    r = call(session, "download_url_to_downloads",
             {"url": f"http://127.0.0.1:{closed_port}/x.png", "relativePath": "x.png"})
    check(not r["ok"] and isinstance(r["error"], str) and r["error"], "async command answered through the main loop", r)

    r = call(session, "providers_upsert", {})
    check(not r["ok"] and "input" in r["error"], "undecodable arguments rejected", r)

    for cmd in ["plugin:window|set_title", "plugin:fs|read_file", "plugin:shell|execute", "plugin:window|hide"]:
        r = call(session, cmd, {"title": "x"})
        check(not r["ok"] and "not allowed" in r["error"], f"facility operation not granted is refused: {cmd}", r)

    r = call(session, "plugin:app|version")
    check(r == {"ok": True, "value": "1.0.6"}, "granted facility answers (app version)", r)
    r = call(session, "plugin:window|inner_size")
    check(r["ok"] and r["value"] == {"width": 800, "height": 600}, "window opens at 800 x 600 on first start", r)
    r = call(session, "plugin:opener|open_url", {"url": "javascript:window.__pwned=1"})
    check(not r["ok"], "opener refuses a javascript: address", r)

    # Text shaped like code crosses in both directions as data.
    r = call(session, "plugin:event|emit", {"event": CODE, "payload": {"text": CODE}})
    check(r["ok"], "page emits an event", r)
    got = wait_for(lambda: session.run_sync("return window.__events.find((e) => e.event !== 'app:open-settings') || null"))
    check(got == {"event": CODE, "payload": {"text": CODE}}, "event with code-shaped text arrives unchanged", got)
    r = call(session, "prompt_cache_put", {"promptHash": CODE, "content": CODE})
    r2 = call(session, "prompt_cache_get", {"promptHash": CODE})
    check(r["ok"] and r2.get("value") == CODE, "code-shaped text round-trips through a command", r2)
    pwned = session.run_sync("return typeof window.__pwned")
    check(pwned == "undefined", "code-shaped text was never executed", pwned)

    links(session, scratch)
    byte_arrays(session, scratch)
    asset_checks(session, scratch)
    page_downloads(session, scratch)
    seed_scenario(session, scratch)
    settings_event(session)
    facility_table(session, scratch)
    screenshot(session, scratch)
    session.run_sync("localStorage.setItem('lumora-test', 'kept'); return true;")

    status = close_app(session, scratch)
    check(status == "0", "closing the window exits with status 0", status)
    state_file = os.path.join(scratch.data, ".window-state.json")
    try:
        with open(state_file) as f:
            saved = json.load(f).get("main", {})
    except (OSError, ValueError) as e:
        saved = {"error": str(e)}
    check(saved.get("width") == 800 and saved.get("height") == 600 and saved.get("visible") is True,
          "window state saved on exit", saved)


ADD_LINK = """
const [href, target] = arguments;
document.getElementById('lumora-test-link')?.remove();
const a = document.createElement('a');
a.id = 'lumora-test-link';
a.href = href;
a.textContent = 'test link';
if (target) a.target = target;
a.style.cssText = 'position:fixed;left:200px;top:200px;z-index:99999;padding:20px;background:#fff;font-size:20px';
document.body.appendChild(a);
return true;
"""
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def click_link(session, ctrl):
    """A real click (through WebDriver's input), with Ctrl held when asked."""
    found = session.driver.request("POST", session._path("/element"),
                                   {"using": "css selector", "value": "#lumora-test-link"})
    origin = {ELEMENT: found[ELEMENT]}
    keys = [{"type": "keyDown", "value": "\ue009"} if ctrl else {"type": "pause"},
            {"type": "pause"}, {"type": "pause"},
            {"type": "keyUp", "value": "\ue009"} if ctrl else {"type": "pause"}]
    mouse = [{"type": "pointerMove", "origin": origin, "x": 0, "y": 0},
             {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}, {"type": "pause"}]
    session.driver.request("POST", session._path("/actions"), {"actions": [
        {"type": "key", "id": "keyboard", "actions": keys},
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": mouse}]})
    session.driver.request("DELETE", session._path("/actions"))


def links(session, scratch):
    r = call(session, "plugin:opener|open_url", {"url": "https://kestrune.test/privacy"})
    check(r["ok"], "opener opens an https address", r)
    check(bool(wait_for(lambda: "https://kestrune.test/privacy" in scratch.opened_urls(), 10)),
          "the system browser received it", scratch.opened_urls())
    cases = [("https://kestrune.test/blank", "_blank", False, True),
             ("mailto:support@kestrune.test", "_blank", False, True),
             ("https://kestrune.test/ctrl", "", True, True),
             ("https://kestrune.test/plain", "", False, False),
             ("file:///etc/passwd", "_blank", False, False)]
    for href, target, ctrl, opens in cases:
        session.run_sync(ADD_LINK, href, target)
        click_link(session, ctrl)
        if opens:
            got = bool(wait_for(lambda: href in scratch.opened_urls(), 10))
        else:
            time.sleep(1)
            got = href in scratch.opened_urls()
        check(got == opens, f"link {href} ({target or 'same window'}{', ctrl' if ctrl else ''}) "
              + ("opens in the system browser" if opens else "is not opened"), scratch.opened_urls())
    url = session.url()
    check(url.startswith("app://localhost/"), "the page never navigated away from the app", url)
    session.run_sync("document.getElementById('lumora-test-link')?.remove(); return true;")


BYTES_ROUND_TRIP = """
const [n, path, done] = arguments;
(async () => {
  const h = window.webkit.messageHandlers.lumora;
  const sent = new Uint8Array(n);
  for (let i = 0; i < n; i++) sent[i] = (i * 7 + 3) & 255;
  const written = await h.postMessage({cmd: 'write_bytes_to_downloads', args: {relativePath: 'bytes/n' + n + '.bin', bytes: sent}});
  const back = await h.postMessage({cmd: 'read_file_bytes', args: {path: path + '/bytes/n' + n + '.bin'}});
  const same = back instanceof Uint8Array && back.length === n && back.every((x, i) => x === sent[i]);
  // Arrays of numbers are still taken as the commands' contract has them.
  const plain = await h.postMessage({cmd: 'write_bytes_to_downloads', args: {relativePath: 'bytes/plain' + n + '.bin', bytes: Array.from(sent.subarray(0, 300))}});
  done({written, same, plain});
})().catch((e) => done({error: String(e)}));
"""


def byte_arrays(session, scratch):
    downloads = os.path.join(scratch.data, "downloads")
    for n in [0, 100, 65536, 3 * 1024 * 1024 + 1]:
        r = session.run(BYTES_ROUND_TRIP, n, downloads, timeout=120)
        on_disk = b""
        try:
            with open(os.path.join(downloads, "bytes", f"n{n}.bin"), "rb") as f:
                on_disk = f.read()
        except OSError:
            pass
        expected = bytes((i * 7 + 3) & 255 for i in range(n))
        check(r.get("same") is True and on_disk == expected and r.get("plain") == f"bytes/plain{n}.bin",
              f"{n} bytes written from and read back into a Uint8Array", r)
    r = call(session, "write_bytes_to_downloads", {"relativePath": "bytes/bad.bin", "bytes": [1, 256]})
    check(not r["ok"] and "bytes" in r["error"], "a number above 255 is refused", r)


LOAD_IMAGE = """
const [src, done] = arguments;
const img = new Image();
img.onload = () => done('load:' + img.naturalWidth);
img.onerror = () => done('error');
img.src = src;
"""


def asset_checks(session, scratch):
    downloads = os.path.join(scratch.data, "downloads")
    os.makedirs(os.path.join(downloads, "scenarios", "t"), exist_ok=True)
    pixel = os.path.join(downloads, "scenarios", "t", "pixel one.png")
    with open(pixel, "wb") as f:
        f.write(PIXEL_PNG)
    # A picture outside the folder, and links that lead out of it.
    outside = os.path.join(scratch.data, "outside.png")
    with open(outside, "wb") as f:
        f.write(PIXEL_PNG)
    os.symlink(outside, os.path.join(downloads, "link-out.png"))
    os.symlink(os.path.join(scratch.data, "lumora.db"), os.path.join(downloads, "db.png"))
    os.symlink(scratch.data, os.path.join(downloads, "data"))

    r = call(session, "plugin:asset|convert_file_src", {"path": pixel})
    check(r["ok"] and r["value"].startswith("asset://localhost/"), "asset address for a file in downloads", r)
    if r["ok"]:
        got = session.run(LOAD_IMAGE, r["value"])
        check(got == "load:1", "asset protocol serves a file in the downloads folder", got)
    for path in [outside, os.path.join(scratch.data, "lumora.db")]:
        r = call(session, "plugin:asset|convert_file_src", {"path": path})
        check(not r["ok"], f"no asset address outside downloads: {os.path.basename(path)}", r)

    base = "asset://localhost"
    refused = {
        "file outside the folder": base + outside,
        "the database": base + os.path.join(scratch.data, "lumora.db"),
        "dot-dot out of the folder": base + downloads + "/../outside.png",
        "encoded dot-dot": base + downloads + "/%2e%2e/outside.png",
        "symbolic link to a file outside": base + downloads + "/link-out.png",
        "symbolic link to the database": base + downloads + "/db.png",
        "symbolic link to a folder outside": base + downloads + "/data/outside.png",
    }
    for what, url in refused.items():
        got = session.run(LOAD_IMAGE, url)
        check(got == "error", f"asset protocol refuses {what}", got)


SAVE_AS_DOWNLOAD = """
const [name, text, done] = arguments;
const seen = window.__events.length;
const url = URL.createObjectURL(new Blob([text], {type: 'text/csv;charset=utf-8'}));
const a = document.createElement('a');
a.href = url;
a.download = name;
document.body.appendChild(a);
a.click();
a.remove();
const started = Date.now();
const poll = () => {
  const e = window.__events.slice(seen).find((e) => e.event.startsWith('app:download-'));
  if (e) { URL.revokeObjectURL(url); done(e); }
  else if (Date.now() - started > 20000) done(null);
  else setTimeout(poll, 50);
};
poll();
"""


def page_downloads(session, scratch):
    """A file the page builds in memory lands in the user's download folder,
    never over an existing one, and the page hears where."""
    name = "lumora-session-desk-20260101-010203.csv"
    for n, expected in enumerate([name, "lumora-session-desk-20260101-010203 (1).csv"]):
        text = f"session_id,run_id\nID,run_00{n + 1}"
        got = session.run(SAVE_AS_DOWNLOAD, name, text, timeout=60)
        path = os.path.join(scratch.downloads, expected)
        on_disk = None
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                on_disk = f.read()
        check(got == {"event": "app:download-finished", "payload": {"fileName": name, "path": path}}
              and on_disk == text, f"page download saved as {expected} and reported", (got, on_disk))
    got = session.run(SAVE_AS_DOWNLOAD, "../../escape.csv", "x", timeout=60)
    check(bool(got) and got["payload"].get("path") == os.path.join(scratch.downloads, "escape.csv"),
          "a download name cannot leave the folder", got)
    url = session.url()
    check(url.startswith("app://localhost/"), "the page stayed on the app after its downloads", url)


PIXEL_BYTES = list(PIXEL_PNG)


def seed_scenario(session, scratch):
    rel = "scenarios/desk/p_m/asset_0.png"
    r = call(session, "write_bytes_to_downloads", {"relativePath": rel, "bytes": PIXEL_BYTES})
    run = {"variantId": "v1", "modelKey": "p::m", "providerId": "p", "modelId": "m", "displayLabel": "p::m",
           "status": "completed", "outputText": "desk text", "latencyMs": 5,
           "assets": [{"type": "image", "relativePath": rel, "fileName": "asset_0.png"}]}
    state = {"prompt": "desk prompt", "promptVariants": [{"id": "v1", "label": "v1", "text": "desk prompt"}],
             "activeVariantId": "v1", "lastRunSnapshot": {"savedAt": "2026-01-01T00:00:00.000Z", "runs": [run]}}
    r2 = call(session, "scenarios_save", {"input": {"scenarioId": "desk", "name": "Desk scenario", "description": None,
                                                    "tags": [], "studioState": state}})
    check(r["ok"] and r2["ok"], "a scenario with a saved image is stored", (r, r2))


def load_scenario(session):
    """Loading it from the panel shows its image through the asset protocol."""
    session.run_sync("document.querySelector('[role=tab][aria-label=Scenarios]').click(); return true;")
    row = wait_for(lambda: session.run_sync(
        "const b = [...document.querySelectorAll('.scenarioRow .treeItem')]"
        ".find((b) => b.textContent.includes('Desk scenario')); if (b) b.click(); return !!b;"), timeout=10)
    check(row, "the scenario is listed in the panel")
    shown = wait_for(lambda: session.run_sync(
        "const i = document.querySelector('.imagePreviewViewport img');"
        "return i && i.complete && i.naturalWidth > 0 ? i.getAttribute('src') : null;"), timeout=15)
    check(bool(shown) and shown.startswith("asset://localhost/") and shown.endswith("/asset_0.png"),
          "the loaded scenario's image is shown through the asset protocol", shown)
    text = session.run_sync("return document.body.innerText.includes('desk text')")
    check(text, "the loaded scenario's text is shown")


CLICK = """
const [selector, text] = arguments;
const el = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.includes(text));
if (el) el.click();
return !!el;
"""


def export_workbook(session, scratch):
    """The loaded run exported as XLSX through the page's own dialog lands in the
    user's download folder as a workbook with both sheets."""
    steps = [(".responseTitleRow .actionButton", "Export"), (".p-dialog .p-dropdown", ""),
             (".p-dropdown-item", "Excel (.xlsx)"), (".p-dialog-footer button", "Export")]
    for selector, text in steps:
        check(bool(wait_for(lambda: session.run_sync(CLICK, selector, text), timeout=10)),
              f"export dialog: clicked {selector} {text}".rstrip())
        time.sleep(0.3)

    def landed():
        names = [n for n in os.listdir(scratch.downloads) if n.startswith("lumora-session-desk-scenario-")]
        return names[0] if names and names[0].endswith(".xlsx") else None
    name = wait_for(landed, timeout=30)
    check(bool(name), "the XLSX export landed in the user's download folder", os.listdir(scratch.downloads))
    if not name:
        return
    code = ("import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1], read_only=True); "
            "print(','.join(wb.sheetnames), sum(1 for _ in wb['summary'].iter_rows()))")
    read = subprocess.run(["/usr/bin/python3", "-c", code, os.path.join(scratch.downloads, name)],
                          capture_output=True, text=True)
    check(read.stdout.strip() == "runs,summary 11", "the exported workbook holds runs and summary", read)
    toast = wait_for(lambda: session.run_sync(
        "return document.body.innerText.includes('Saved to ' + arguments[0])", os.path.join(scratch.downloads, name)),
        timeout=10)
    check(toast, "the page names where the export was saved")


def facility_table(session, scratch):
    """The same facility calls as the router's unit test and the devserver test."""
    here = os.path.dirname(os.path.abspath(__file__))
    data = scratch.data
    with open(os.path.join(here, "..", "facility_calls.json")) as f:
        text = f.read().replace("$DOWNLOADS", os.path.join(data, "downloads")).replace("$DATA", data)
    calls = json.loads(text)["calls"]
    passed = 0
    for c in calls:
        where = f"{c['cmd']} {json.dumps(c['args'])}"
        seen = len(scratch.opened_urls())
        got = call(session, c["cmd"], c["args"])
        got.pop("type", None)
        if "error" in c:
            want = {"ok": False, "error": c["error"]}
        elif "asset" in c:
            want = {"ok": True, "value": "asset://localhost" + urllib.parse.quote(c["asset"], safe="/-_.~")}
        else:
            want = {"ok": True, "value": c["value"]}
        ok = got == want
        if "opens" in c:
            ok = ok and bool(wait_for(lambda: c["opens"] in scratch.opened_urls()[seen:], 10))
        if ok:
            passed += 1
        else:
            check(False, f"facility call {where}", f"expected {want}, got {got}, opened {scratch.opened_urls()[seen:]}")
    check(passed == len(calls), f"facility table: {passed} of {len(calls)} calls answered as expected")


def settings_event(session):
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lumora Desktop$"], capture_output=True, text=True)
    wid = windows.stdout.split()[0] if windows.stdout.split() else ""
    check(bool(wid), "main window found on the display", windows.stderr)
    if not wid:
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+comma"], capture_output=True)
    got = wait_for(lambda: session.run_sync(
        "return window.__events.find((e) => e.event === 'app:open-settings') || null"), timeout=10)
    check(got == {"event": "app:open-settings", "payload": None}, "Ctrl+, sends app:open-settings to the page", got)
    # The front end's Settings view opens on it (its first section is Appearance).
    shown = wait_for(lambda: session.run_sync("return document.body.innerText.includes('Appearance')"), timeout=5)
    check(shown, "the page switched to its Settings view")


def screenshot(session, scratch):
    png = session.screenshot()
    path = os.path.join(os.environ.get("LUMORA_ARTIFACTS", scratch.root), "desktop-first-start.png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
    if shutil.which("convert"):
        spread = subprocess.run(["convert", path, "-format", "%[fx:standard_deviation]", "info:"],
                                capture_output=True, text=True).stdout.strip()
        check(png[:8] == b"\x89PNG\r\n\x1a\n" and float(spread or 0) > 0.02, "screenshot is not blank", spread)
    print(f"     screenshot: {path}")


def second_start(driver, scratch):
    state_file = os.path.join(scratch.data, ".window-state.json")
    with open(state_file, "w") as f:
        json.dump({"main": {"width": 900, "height": 640, "x": 30, "y": 40, "maximized": False, "visible": True,
                            "decorated": True, "fullscreen": False}}, f)
    session = open_session(driver, scratch)
    r = call(session, "plugin:window|inner_size")
    check(r["ok"] and r["value"] == {"width": 900, "height": 640}, "window size restored on a later start", r)
    kept = session.run_sync("return localStorage.getItem('lumora-test')")
    check(kept == "kept", "local storage persists across restarts", kept)
    load_scenario(session)
    export_workbook(session, scratch)
    another_launch(session, scratch)
    status = close_app(session, scratch)
    check(status == "0", "second run exits with status 0", status)


def another_launch(session, scratch):
    """A launch on a data directory that already has its instance shows the
    running window and leaves at once, touching nothing."""
    p = subprocess.run([APP], env=scratch.env, capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, "a second launch on the same data directory exits with status 0",
          (p.returncode, p.stderr[-300:]))
    r = call(session, "plugin:window|is_visible")
    check(r["ok"] and r["value"] is True, "the first instance keeps its window shown and answers", r)


def fatal_starts(scratch):
    env = dict(scratch.env)
    env.pop("HOME", None)
    env.pop("XDG_DATA_HOME", None)
    p = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and "Could not resolve local data directory" in p.stderr,
          "no data directory is fatal", (p.returncode, p.stderr[-300:]))

    broken = os.path.join(scratch.root, "broken")
    data = os.path.join(broken, "lumora-desktop")
    os.makedirs(data)
    with open(os.path.join(data, "lumora.db"), "wb") as f:
        f.write(b"this is not a database" * 100)
    env = dict(scratch.env, XDG_DATA_HOME=broken)
    p = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and "Database init failed: " in p.stderr, "damaged database is fatal",
          (p.returncode, p.stderr[-300:]))
    with open(os.path.join(data, "lumora.db"), "rb") as f:
        check(f.read(5) == b"this ", "damaged database left as it was")


def main():
    scratch = Scratch()
    driver = Driver(scratch.env)
    try:
        first_start(driver, scratch)
        second_start(driver, scratch)
        fatal_starts(scratch)
    finally:
        driver.stop()
        if not failures and not os.environ.get("LUMORA_KEEP_SCRATCH"):
            shutil.rmtree(scratch.root, ignore_errors=True)
    print(f"{len(failures)} failure(s)" if failures else "all desktop checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
