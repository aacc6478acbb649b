"""Runs the benchmarker against a freshly started reference target and collects what it printed."""

import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BENCHMARKER = os.environ.get("BENCHMARKER", os.path.join(ROOT, "build", "release", "benchmarker"))

VALIDATION = "ValidationError: "
STILL_PRESENT = "( API の返答に予約済みの宿が含まれていました )"
MISSING = "( API の返答に想定した宿が含まれていませんでした )"


class Outcome:
    def __init__(self, status, stdout, record, report=None):
        self.status, self.stdout, self.record, self.report = status, stdout, record, report
        # On time.monotonic's clock, which other processes on the machine share: when the line before the record
        # came out (None if it never did) and when the process ended; and what the target wrote to stderr.
        self.record_at = self.ended_at = None
        self.target_log = ""

    @property
    def errors(self):
        return self.record.get("errors_dict", {})

    def max_level(self):
        levels = [int(n) for n in re.findall(r"BENCHMARK LEVEL: (\d+)", self.stdout)]
        return max(levels, default=-1)


class Target:
    """A reference target in a child process on a free loopback port, over a generated catalogue: the Python one,
    or with `fast` the Go one (built first when its binary is missing or stale)."""

    def __init__(self, scratch, options=(), fast=False):
        self.data = os.path.join(scratch, "data")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_catalogue.py"), "--seed", "3", "--out",
                        self.data], check=True)
        self._log = open(os.path.join(scratch, "target.log"), "w+b")
        if fast:
            binary = subprocess.run([os.path.join(ROOT, "target", "fast", "build.sh")], check=True,
                                    stdout=subprocess.PIPE, text=True).stdout.strip()
            command = [binary]
        else:
            command = [sys.executable, "-m", "target"]
        self.process = subprocess.Popen([*command, "--data", self.data, "--port", "0", *options], cwd=ROOT,
                                        stderr=self._log, env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
        self.port = self._wait_for_port(timeout=20)

    def _wait_for_port(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self._log.seek(0)
            match = re.search(rb"listening on 127\.0\.0\.1:(\d+)", self._log.read())
            if match:
                return int(match.group(1))
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the target did not report its port")

    def log_text(self):
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


def run_benchmarker(target_options=(), switches=(), timeout=600, report=False, while_running=None, report_dir=None,
                    env=None, fast=False):
    """One benchmarker process against its own target; returns its exit status, console output and record,
    and with `report` the report.json it wrote. `while_running(report)` is called before the target stops.
    `report_dir` keeps the report in a folder of the caller's, which outlives the run; `env` adds variables;
    `fast` runs against the fast target."""
    with tempfile.TemporaryDirectory(prefix="e2e-") as scratch:
        target = Target(scratch, target_options, fast)
        try:
            work = os.path.join(scratch, "run")
            os.mkdir(work)
            variables = {**os.environ, **(env or {}), "TARGET_IP_ADDR": "127.0.0.1", "TARGET_PORT": str(target.port),
                         "DATA_PATH": target.data, "BENCH_ID": "e2e"}
            report = report or report_dir is not None
            report_dir = report_dir or os.path.join(scratch, "report")
            if report:
                variables["BENCH_REPORT"] = report_dir
            status, stdout, record_at, ended_at = _run_watched(BENCHMARKER, switches, work, variables, timeout)
            written = None
            if report:
                with open(os.path.join(report_dir, "report.json"), encoding="utf-8") as f:
                    written = json.load(f)
                if while_running:
                    while_running(written)
            target_log = target.log_text()
        finally:
            target.stop()
        with open(os.path.join(scratch, "bench.log"), encoding="utf-8") as log:
            record = json.loads(log.read().strip().splitlines()[-1])
        outcome = Outcome(status, stdout, record, written)
        outcome.record_at, outcome.ended_at, outcome.target_log = record_at, ended_at, target_log
        return outcome


def _run_watched(program, switches, cwd, env, timeout):
    """Runs the program to its end (killed after `timeout` s); returns its status, its console output, and when
    the line before its record came out and when it ended."""
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen([program, *switches], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=errors)
        watchdog = threading.Timer(timeout, process.kill)
        watchdog.start()
        lines, record_at = [], None
        try:
            for line in process.stdout:
                lines.append(line)
                if record_at is None and line.rstrip(b"\r\n").endswith(b"---Benchmark Result---"):
                    record_at = time.monotonic()
            status = process.wait()
            ended_at = time.monotonic()
        finally:
            watchdog.cancel()
    return status, b"".join(lines).decode("utf-8", "replace"), record_at, ended_at
