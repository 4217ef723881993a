"""Desktop benchmarks: figures for lumora-desktop beside a bare WebKitGTK
window measured the same way in the same run. Prints one table; asserts
nothing."""
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from webdriver import Driver, Session  # noqa: E402

APP = sys.argv[1]
RUNS = int(os.environ.get("LUMORA_BENCH_RUNS", "10"))
# LUMORA_BENCH_QUICK=1: cold start and memory only (the bulk baselines take minutes).
CALLS = 1000
BULK = 25 * 1024 * 1024
BULK_ROUNDS = int(os.environ.get("LUMORA_BENCH_BULK_ROUNDS", "3"))


def build_tools(root):
    webkit = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True,
                            text=True, check=True).stdout.split()
    bare = os.path.join(root, "desktop_bare_webview")
    probe = os.path.join(root, "desktop_probe.so")
    subprocess.run(["cc", "-O2", "-o", bare, os.path.join(HERE, "desktop_bare_webview.c")] + webkit, check=True)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", probe, os.path.join(HERE, "desktop_probe.c"), "-ldl"],
                   check=True)
    return bare, probe


def scratch_env(root):
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    env.pop("XDG_DATA_HOME", None)
    env.update(HOME=home, XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
    return env


def first_answer(cmd, env, probe, out, keep=False):
    """Seconds from process start to the first bridge answer; the process is
    returned still running when `keep`."""
    if os.path.exists(out):
        os.remove(out)
    env = dict(env, LD_PRELOAD=probe, LUMORA_PROBE_OUT=out)
    start = time.time()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 60
    stamp = None
    while time.time() < deadline:
        try:
            with open(out) as f:
                text = f.read().strip()
            if text:
                stamp = float(text)
                break
        except FileNotFoundError:
            pass
        time.sleep(0.005)
    if keep:
        return (stamp - start if stamp else None), proc
    stop(proc)
    return (stamp - start if stamp else None), None


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


CALL_LOOP = """
const [n, done] = arguments;
(async () => {
  const h = window.webkit.messageHandlers.lumora;
  const t = [];
  for (let i = 0; i < n; i++) {
    const a = performance.now();
    await h.postMessage({cmd: 'provider_kinds_list', args: {}});
    t.push(performance.now() - a);
  }
  done(t);
})().catch((e) => done(String(e)));
"""

PAYLOAD = """
const [done] = arguments;
window.webkit.messageHandlers.lumora.postMessage({cmd: 'provider_kinds_list', args: {}})
  .then((v) => done(JSON.stringify(v)), (e) => done('error: ' + String(e)));
"""

# Each direction's input exists before its clock starts: the read's path, and
# the write's Uint8Array (built here, not taken from the read).
BULK_LOOP = """
const [path, n, done] = arguments;
(async () => {
  const h = window.webkit.messageHandlers.lumora;
  const sent = new Uint8Array(n);
  for (let i = 0; i < n; i++) sent[i] = (i * 7) & 255;
  const args = {relativePath: 'bench/bulk.bin', bytes: sent};
  let a = performance.now();
  const bytes = await h.postMessage({cmd: 'read_file_bytes', args: {path}});
  const read = performance.now() - a;
  a = performance.now();
  await h.postMessage({cmd: 'write_bytes_to_downloads', args});
  const write = performance.now() - a;
  // The upload alone, through the app's own scheme (its entry is never claimed).
  a = performance.now();
  await (await fetch('app://localhost/__bridge/bytes?size=' + n, {method: 'POST', body: sent})).text();
  const upload = performance.now() - a;
  done({read, write, upload, length: bytes.length, uint8: bytes instanceof Uint8Array, last: bytes[bytes.length - 1]});
})().catch((e) => done(String(e)));
"""


def main():
    root = tempfile.mkdtemp(prefix="lumora-desktop-bench-")
    bare, probe = build_tools(root)
    env = scratch_env(root)
    out = os.path.join(root, "probe.txt")
    class Rows(list):
        def append(self, row):
            super().append(row)
            print("  ".join(str(x) for x in row), flush=True)
    rows = Rows()

    # LUMORA_BENCH_CALLS_ONLY=1: only the sequential calls and bulk bytes.
    calls_only = bool(os.environ.get("LUMORA_BENCH_CALLS_ONLY"))
    app_starts, bare_starts = [], []
    if not calls_only:
        # Warm-up: creates the data directory and fills the page cache for both.
        first_answer([APP], env, probe, out)
        first_answer([bare, "startup"], env, probe, out)
        app_starts, bare_starts = [], []
        for _ in range(RUNS):
            t, _p = first_answer([APP], env, probe, out)
            app_starts.append(t)
            t, _p = first_answer([bare, "startup"], env, probe, out)
            bare_starts.append(t)
        app_med = statistics.median([t for t in app_starts if t])
        bare_med = statistics.median([t for t in bare_starts if t])
        print("starts", app_starts, bare_starts, flush=True)
        rows.append(("cold start to first bridge answer, median of %d" % RUNS, f"{app_med * 1000:.0f} ms",
                     f"{bare_med * 1000:.0f} ms", f"{app_med / bare_med:.2f}x (target <= 1.2x)"))

        # Resident memory at idle.
        _t, proc = first_answer([APP], env, probe, out, keep=True)
        time.sleep(5)
        own = rss_kib(proc.pid)
        helpers = [(comm(p), rss_kib(p)) for p in descendants(proc.pid)]
        stop(proc)
        _t, bare_proc = first_answer([bare, "idle"], env, probe, out, keep=True)
        time.sleep(5)
        bare_own = rss_kib(bare_proc.pid)
        stop(bare_proc)
        rows.append(("resident memory of the native process at idle", f"{own / 1024:.1f} MB", f"{bare_own / 1024:.1f} MB",
                     "target <= 60 MB"))
        for name, kib in helpers:
            if kib:
                rows.append((f"  WebKit helper: {name}", f"{kib / 1024:.1f} MB", "", ""))

    if os.environ.get("LUMORA_BENCH_QUICK"):
        return
    # Sequential calls and bulk bytes, through WebDriver in the app.
    bulk_file = os.path.join(root, "bulk.bin")
    with open(bulk_file, "wb") as f:
        f.write(bytes(range(256)) * (BULK // 256))
    launcher = os.path.join(root, "launch.sh")
    with open(launcher, "w") as f:
        f.write(f'#!/bin/sh\nexec "{APP}" "$@"\n')
    os.chmod(launcher, 0o755)
    driver = Driver(env)
    try:
        session = Session(driver, launcher)
        ok = False
        for _ in range(200):
            ok = session.run_sync("return document.readyState === 'complete' && !!window.webkit")
            if ok:
                break
            time.sleep(0.1)
        driver_timeout = {"script": 600000}
        driver.request("POST", f"/session/{session.id}/timeouts", driver_timeout)
        payload = session.run(PAYLOAD)
        with open(os.path.join(root, "payload.json"), "w") as f:
            f.write(payload)
        times = session.run(CALL_LOOP, CALLS, timeout=600)
        print('calls done', flush=True)
        # The machine is shared: each bulk figure is the median of a few rounds.
        bulks = [session.run(BULK_LOOP, bulk_file, BULK, timeout=600) for _ in range(BULK_ROUNDS)]
        print('bulk', bulks, flush=True)
        bulk = {k: statistics.median(b[k] for b in bulks) for k in ("read", "write", "upload")}
        session.delete()
    finally:
        driver.stop()
    echo = json.loads(subprocess.run([bare, "echo", str(CALLS), os.path.join(root, "payload.json")], env=env, capture_output=True, text=True,
                                     timeout=300).stdout.strip().splitlines()[-1])["times"]
    base_bulks = [json.loads(subprocess.run([bare, "bulk", str(BULK)], env=env, capture_output=True, text=True,
                                            timeout=600).stdout.strip().splitlines()[-1]) for _ in range(BULK_ROUNDS)]
    print('bare bulk', base_bulks, flush=True)
    base_bulk = {k: statistics.median(b[k] for b in base_bulks) for k in ("up", "down")}
    def ratio(a, b):
        return f"{a / b:.2f}x" if b else "n/a"
    # performance.now() is coarse in WebKit pages, so the mean (total / N) is
    # reported beside the percentiles.
    app_p50, bare_p50 = statistics.median(times), statistics.median(echo)
    rows.append((f"{CALLS} sequential provider_kinds_list, mean", f"{statistics.mean(times):.3f} ms",
                 f"{statistics.mean(echo):.3f} ms", ratio(statistics.mean(times), statistics.mean(echo)) + " (target <= 1.5x)"))
    rows.append((f"{CALLS} sequential provider_kinds_list, p50", f"{app_p50:.3f} ms", f"{bare_p50:.3f} ms",
                 ratio(app_p50, bare_p50)))
    rows.append((f"{CALLS} sequential provider_kinds_list, p99", f"{percentile(times, 99):.3f} ms",
                 f"{percentile(echo, 99):.3f} ms", ratio(percentile(times, 99), percentile(echo, 99))))
    rows.append(("  (the bare echo answers the same payload)", f"{len(payload)} B", "", ""))
    rows.append(("read_file_bytes 25 MiB into a Uint8Array, median", f"{bulk['read']:.0f} ms", f"{base_bulk['down']:.0f} ms",
                 ratio(bulk['read'], base_bulk['down']) + " (target <= 1.5x, <= 1000 ms)"))
    rows.append(("write_bytes_to_downloads 25 MiB from a Uint8Array, median", f"{bulk['write']:.0f} ms",
                 f"{base_bulk['up']:.0f} ms", ratio(bulk['write'], base_bulk['up']) + " (target <= 1.5x, <= 1000 ms)"))
    rows.append(("  of which the upload through the app scheme alone", f"{bulk['upload']:.0f} ms", "", ""))

    print()
    print(f"{'figure':55} {'lumora-desktop':>15} {'bare WebKitGTK':>15}  note")
    for name, a, b, note in rows:
        print(f"{name:55} {a:>15} {b:>15}  {note}")
    if app_starts:
        print(f"\ncold starts (s): app {[round(t or 0, 3) for t in app_starts]}, bare {[round(t or 0, 3) for t in bare_starts]}")


if __name__ == "__main__":
    main()
