"""The page's header as the title bar, under openbox: the window first shows
without native decorations and already in the page's dark theme, dragging the
header moves the window, a double click and the window buttons maximize,
minimize and close it (Maximize reads Restore while maximized), and "Use the
system title bar" brings the native decorations back from the next start on.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_test as dt  # noqa: E402
from webdriver import Driver  # noqa: E402

check, call, wait_for = dt.check, dt.call, dt.wait_for


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def window_id():
    ids = x("xdotool", "search", "--onlyvisible", "--name", "^Lumora Desktop$").split()
    return ids[0] if ids else ""


def position(wid):
    out = x("xdotool", "getwindowgeometry", wid)
    for line in out.splitlines():
        if "Position:" in line:
            px, py = line.split("Position:")[1].split("(")[0].strip().split(",")
            return int(px), int(py)
    return None


def undecorated(wid):
    """GTK asks the window manager for no decorations through the Motif hints,
    before the window is mapped: flags include decorations, decorations none."""
    out = x("xprop", "-id", wid, "_MOTIF_WM_HINTS")
    if "=" not in out:
        return False
    values = [int(v, 16) for v in out.split("=")[1].split(",")]
    return len(values) >= 3 and values[0] & 2 and values[2] == 0


def brightness(png):
    out = x("convert", png, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:").strip()
    return float(out) if out else None


class FirstFrames(threading.Thread):
    """Watches for the main window to appear and records what it showed in its
    first moments: its decoration hints and a few captures of its content."""

    def __init__(self):
        super().__init__(daemon=True)
        self.dir = tempfile.mkdtemp(prefix="lumora-first-frames-")
        self.hints = None
        self.frames = []

    def run(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            ids = x("xdotool", "search", "--onlyvisible", "--name", "^Lumora Desktop$").split()
            if ids:
                wid = ids[0]
                self.hints = undecorated(wid)
                for i in range(4):
                    path = os.path.join(self.dir, f"frame-{i}.png")
                    x("import", "-window", wid, path)
                    self.frames.append(brightness(path))
                    time.sleep(0.05)
                return
            time.sleep(0.01)


def first_frame_checks(frames):
    frames.join(timeout=70)
    check(frames.hints is not None, "a window titled Lumora Desktop appeared")
    check(bool(frames.hints), "the window is undecorated from its first frame", frames.hints)
    dark = [b for b in frames.frames if b is not None and b < 0.35]
    check(frames.frames and len(dark) == len(frames.frames),
          "the first frames show the dark theme, not an empty light page", frames.frames)
    shutil.rmtree(frames.dir, ignore_errors=True)


def restore_label(session):
    return wait_for(lambda: session.run_sync(
        "return document.querySelectorAll('[aria-label=Restore]').length === 1"
        " && document.querySelectorAll('[aria-label=Maximize]').length === 0"), timeout=5)


def maximize_label(session):
    return wait_for(lambda: session.run_sync(
        "return document.querySelectorAll('[aria-label=Maximize]').length === 1"), timeout=5)


def wm_state(wid):
    return x("xprop", "-id", wid, "_NET_WM_STATE")


def center_of(session, selector):
    return session.run_sync(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [Math.round(r.left + 12), Math.round(r.top + r.height / 2)];", selector)


def press(session, label):
    session.run_sync(f"document.querySelector('[aria-label={label}]').click(); return true;")


def chrome_checks(session, scratch):
    wid = wait_for(window_id, timeout=10)
    check(bool(wid), "main window found on the display")
    if not wid:
        return
    r = call(session, "plugin:window|is_decorated")
    check(r == {"ok": True, "value": False}, "no native title bar", r)
    extents = x("xprop", "-id", wid, "_NET_FRAME_EXTENTS")
    check("0, 0, 0, 0" in extents or "not found" in extents, "the window manager draws no frame", extents)

    # A real pointer drag on the header's drag region moves the window.
    x("xdotool", "windowmove", "--sync", wid, "100", "100")
    time.sleep(0.3)
    before = position(wid)
    cx, cy = center_of(session, ".titleDragRegion")
    sx, sy = before[0] + cx, before[1] + cy
    x("xdotool", "mousemove", "--sync", str(sx), str(sy))
    x("xdotool", "mousedown", "1")
    time.sleep(0.5)  # the page asks the shell to start the move
    for step in range(1, 11):
        x("xdotool", "mousemove", str(sx + 15 * step), str(sy + 8 * step))
        time.sleep(0.05)
    x("xdotool", "mouseup", "1")
    moved = wait_for(lambda: (lambda p: p if p and p[0] - before[0] > 100 and p[1] - before[1] > 50 else None)(
        position(wid)), timeout=5)
    check(bool(moved), "dragging the header moves the window", (before, position(wid)))

    check(maximize_label(session), "a window that is not maximized offers Maximize")
    press(session, "Maximize")
    got = wait_for(lambda: "MAXIMIZED_VERT" in wm_state(wid), timeout=5)
    check(got, "Maximize maximizes the window", wm_state(wid))
    check(restore_label(session), "while maximized the button reads Restore")
    press(session, "Restore")
    got = wait_for(lambda: "MAXIMIZED_VERT" not in wm_state(wid), timeout=5)
    check(got, "Restore restores it", wm_state(wid))
    check(maximize_label(session), "restored, the button reads Maximize again")

    # A double click on the drag region toggles maximize.
    cx, cy = center_of(session, ".titleDragRegion")
    p = position(wid)
    x("xdotool", "mousemove", "--sync", str(p[0] + cx), str(p[1] + cy))
    x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    got = wait_for(lambda: "MAXIMIZED_VERT" in wm_state(wid), timeout=5)
    check(got, "a double click on the header maximizes", wm_state(wid))
    check(restore_label(session), "a maximize from the header also turns the button into Restore")
    press(session, "Restore")
    wait_for(lambda: "MAXIMIZED_VERT" not in wm_state(wid), timeout=5)

    press(session, "Minimize")
    got = wait_for(lambda: "HIDDEN" in wm_state(wid), timeout=5)
    check(got, "Minimize minimizes the window", wm_state(wid))
    x("xdotool", "windowactivate", "--sync", wid)

    r = call(session, "plugin:window|set_decorations", {"decorations": "yes"})
    check(not r["ok"], "set_decorations refuses a value that is not a boolean", r)


def system_title_bar(driver, scratch):
    session = dt.open_session(driver, scratch)
    session.run_sync("localStorage.setItem('lumora-desktop-system-title-bar-v1', 'true'); location.reload(); return 1;")
    wait_for(lambda: session.run_sync("return document.readyState === 'complete'"))
    on = wait_for(lambda: call(session, "plugin:window|is_decorated").get("value") is True, timeout=10)
    check(on, "with the system title bar the native decorations come back at start")
    buttons = session.run_sync("return document.querySelectorAll('[aria-label=Minimize]').length")
    check(buttons == 0, "the page's window buttons are hidden", buttons)
    session.run_sync("localStorage.removeItem('lumora-desktop-system-title-bar-v1'); return 1;")
    status = dt.close_app(session, scratch)
    check(status == "0", "the app exits with status 0", status)


def main():
    scratch = dt.Scratch()
    driver = Driver(scratch.env)
    try:
        frames = FirstFrames()
        frames.start()
        session = dt.open_session(driver, scratch)
        first_frame_checks(frames)
        chrome_checks(session, scratch)
        # The app leaves while it handles the click, so the click goes out after the script returns.
        session.run_sync("setTimeout(() => document.querySelector('[aria-label=Close]').click(), 50); return 1;")
        status = scratch.exit_status()
        session.delete()
        check(status == "0", "Close closes the window and ends the app", status)
        system_title_bar(driver, scratch)
    finally:
        driver.stop()
        if not dt.failures and not os.environ.get("LUMORA_KEEP_SCRATCH"):
            shutil.rmtree(scratch.root, ignore_errors=True)
    print(f"{len(dt.failures)} failure(s)" if dt.failures else "all window chrome checks passed")
    return 1 if dt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
