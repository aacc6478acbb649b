"""A target on 127.0.0.1 (port 0) over a small catalogue, and a client for it.

TARGET=fast runs the tests against the fast target (target/fast, built when needed) as a child process;
otherwise the Python target is served from a thread of the test's own process."""

import contextlib
import datetime
import http.client
import io
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from target import slow_routes as slow_route_switches
from target.__main__ import main
from target.app import App
from target.server import Server
from target.store import Store

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAST = os.environ.get("TARGET", "python") == "fast"
_fast_binary = None


def fast_binary():
    """The fast target's binary, built on first use when it is missing or older than its sources."""
    global _fast_binary
    if _fast_binary is None:
        _fast_binary = subprocess.run([os.path.join(ROOT, "target", "fast", "build.sh")], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout.strip()
    return _fast_binary


def python_only(reason):
    """Skips a test that looks inside the Python target's modules when the fast target is under test."""
    return unittest.skipIf(FAST, f"the Python target's internals: {reason}")


def usage_error(args):
    """Starts the target with bad options; returns its exit status and what it wrote to standard error."""
    if FAST:
        done = subprocess.run([fast_binary(), *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, timeout=30)
        return done.returncode, done.stderr
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        try:
            main(args)
        except SystemExit as exited:
            return exited.code, err.getvalue()
    return 0, err.getvalue()

# Three homes, two of them in Tokyo; the second row has quotes, a comma and a line break in quoted fields.
HOMES_CSV = (
    '1,海辺の宿,東京都港区1-2-3,東京都,4,静かな宿です。,海が見えます。,Wi-Fi,和風,12000,'
    '/api/v1/home/1/image/1,/api/v1/home/1/image/2,/api/v1/home/1/image/3,/api/v1/home/1/image/4,'
    '/api/v1/home/1/image/5,4.5,7\n'
    '2,森の庵,"東京都渋谷区4-5-6",東京都,2,"広い庭、""露天風呂""付き。\n2階建て。",森の中,"駐車場, 禁煙",洋風,8000,'
    '/api/v1/home/2/image/1,/api/v1/home/2/image/2,/api/v1/home/2/image/3,/api/v1/home/2/image/4,'
    '/api/v1/home/2/image/5,4,8\n'
    '3,湖畔のロッジ,神奈川県箱根町7-8-9,神奈川県,10,湖のそば。,星空,温泉,和風,30000,'
    '/api/v1/home/3/image/1,/api/v1/home/3/image/2,/api/v1/home/3/image/3,/api/v1/home/3/image/4,'
    '/api/v1/home/3/image/5,3.5,9\n')
ACTIVITIES_CSV = (
    '1,陶芸体験,東京都台東区1-1-1,東京都,6,土に触れる。,手作り,初心者歓迎,ものづくり,3000,'
    '/api/v1/activity/1/image/1,/api/v1/activity/1/image/2,/api/v1/activity/1/image/3,'
    '/api/v1/activity/1/image/4,/api/v1/activity/1/image/5,4.8,3\n'
    '2,カヤック体験,神奈川県葉山町2-2-2,神奈川県,2,海へ漕ぎ出す。,爽快,雨天中止,アウトドア,6000,'
    '/api/v1/activity/2/image/1,/api/v1/activity/2/image/2,/api/v1/activity/2/image/3,'
    '/api/v1/activity/2/image/4,/api/v1/activity/2/image/5,4.1,4\n')


def day(offset):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


class RunningTarget:
    """Context manager: writes the catalogue, serves it, and stops the server and removes the files on exit.
    slow_routes are the texts of --slow-route switches; head_pause is in seconds."""

    language = "go" if FAST else "python"

    def __init__(self, bots="serve", faults=(), delay=2.0, slow_routes=(), rate=0, head_pause=0.0, hold_after=0.0):
        self._bots, self._faults, self._delay, self._slow_routes = bots, tuple(faults), delay, tuple(slow_routes)
        self._rate = rate
        self._head_pause = head_pause
        self._hold_after = hold_after
        self._log = []  # the fast target's stderr after its first line

    def __enter__(self):
        self.data_dir = tempfile.mkdtemp(prefix="target-test-")
        for name, text in (("home1.csv", HOMES_CSV), ("activity1.csv", ACTIVITIES_CSV)):
            with open(os.path.join(self.data_dir, name), "w", encoding="utf-8", newline="") as out:
                out.write(text)
        try:
            if FAST:
                self._start_fast()
            else:
                self._start_python()
        except BaseException:
            shutil.rmtree(self.data_dir, ignore_errors=True)
            raise
        return self

    def _start_python(self):
        store = Store(self.data_dir, self._faults)
        store.reset()
        app = App(store, self._bots, self._faults, self._delay, [slow_route_switches.parse(s) for s in self._slow_routes])
        self.server = Server(("127.0.0.1", 0), app, self._rate, self._head_pause, self._hold_after)
        self.port = self.server.server_address[1]
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def _start_fast(self):
        args = [fast_binary(), "--data", self.data_dir, "--host", "127.0.0.1", "--port", "0", "--bots", self._bots,
                "--delay", str(self._delay), "--rate", str(self._rate), "--head-first", str(self._head_pause * 1000),
                "--hold-after", str(self._hold_after)]
        for fault in self._faults:
            args += ["--fault", fault]
        for switch in self._slow_routes:
            args += ["--slow-route", switch]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The first line names the port once the target accepts connections; it ends the line at once.
        first = self.process.stderr.readline()
        if not first.startswith("listening on 127.0.0.1:"):
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"the fast target did not start: {first}{self.process.stderr.read()}")
        self.port = int(first.rsplit(":", 1)[1])
        # Whatever it writes later is read on, so that a full pipe never stops it.
        self._stderr_reader = threading.Thread(target=lambda: self._log.extend(self.process.stderr), daemon=True)
        self._stderr_reader.start()

    def fast_log(self):
        """The lines that the fast target has written to stderr since its first."""
        return list(self._log)

    def __exit__(self, *exc):
        if FAST:
            self.process.kill()
            self.process.wait()
            self._stderr_reader.join(timeout=10)
            self.process.stderr.close()
        else:
            self.server.shutdown()
            self.server.server_close()
            self._thread.join(timeout=10)
        shutil.rmtree(self.data_dir, ignore_errors=True)

    def client(self, user_agent="ORB-Agent"):
        return Client(self.port, user_agent)


class Client:
    """One keep-alive connection; answers come back as (status, headers, body bytes)."""

    def __init__(self, port, user_agent):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.user_agent = user_agent

    def call(self, method, target, body=None, headers=None):
        all_headers = {"User-Agent": self.user_agent, **(headers or {})}
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            all_headers.setdefault("Content-Type", "application/json")
        self.conn.request(method, target, body=body, headers=all_headers)
        response = self.conn.getresponse()
        return response.status, response, response.read()

    def json(self, method, target, body=None, headers=None):
        status, _, data = self.call(method, target, body, headers)
        return status, json.loads(data)

    def close(self):
        self.conn.close()
