"""A small W3C WebDriver client for WebKitWebDriver, enough for the desktop tests."""
import base64
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    def __init__(self, env):
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                self.request("GET", "/status")
                return
            except (OSError, WebDriverError):
                time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not start")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return json.loads(res.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Session:
    def __init__(self, driver, binary, args=("--automation",)):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = driver.request("POST", "/session", caps, timeout=60)
        self.id = value["sessionId"]

    def _path(self, tail):
        return f"/session/{self.id}{tail}"

    def url(self):
        return self.driver.request("GET", self._path("/url"))

    def run(self, script, *args, timeout=60):
        """Runs an async script: the last argument is the callback."""
        return self.driver.request("POST", self._path("/execute/async"),
                                   {"script": script, "args": list(args)}, timeout=timeout)

    def run_sync(self, script, *args):
        return self.driver.request("POST", self._path("/execute/sync"),
                                   {"script": script, "args": list(args)})

    def screenshot(self):
        return base64.b64decode(self.driver.request("GET", self._path("/screenshot")))

    def delete(self):
        try:
            self.driver.request("DELETE", self._path(""), timeout=20)
        except (OSError, WebDriverError):
            pass
