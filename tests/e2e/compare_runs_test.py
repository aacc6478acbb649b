"""Three full runs against the reference target, two plain and one with the calendar route 20 ms slower, compared
by bench-compare: the plain runs differ by noise only, and the delay is the first regression, about 20 ms.
The compare folders stay in $COMPARE_ARTIFACTS (default: a temporary folder)."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from e2e_support import ROOT, run_benchmarker

BENCH_COMPARE = os.environ.get("BENCH_COMPARE", os.path.join(ROOT, "build", "release", "bench-compare"))
SLOWED = "GET /api/v1/home/{id}/calendar"
DELAY_MS = 20
# The delay adds to an answer's time; the benchmarker's own share and the target's queue move it a little.
DELAY_SEEN_MS = (15, 26)
CHANGES = ("faster", "slower")


def p50_line(op):
    p50 = op["p50"]
    return f"{op['name']}: {op['verdict']}, p50 {p50['base']} -> {p50['new']} ms (noise {p50['noise']})"


class CompareRunsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._scratch = tempfile.TemporaryDirectory(prefix="e2e-compare-")
        cls.artifacts = os.environ.get("COMPARE_ARTIFACTS") or cls._scratch.name
        # One run at a time: each measures throughput on a machine of two cores.
        cls.reports = {}
        for name, options in (("plain-a", ()), ("plain-b", ()),
                              ("delayed", ("--slow-route", f"{SLOWED}={DELAY_MS}"))):
            folder = os.path.join(cls._scratch.name, name)
            outcome = run_benchmarker(options, report_dir=folder)
            if outcome.status != 0 or outcome.record.get("pass") is not True:
                raise AssertionError(f"{name} run: status {outcome.status}, record {outcome.record}\n"
                                     + outcome.stdout[-3000:])
            cls.reports[name] = folder

    @classmethod
    def tearDownClass(cls):
        cls._scratch.cleanup()

    def compare(self, base, new):
        out = os.path.join(self.artifacts, f"compare-{base}-{new}")
        os.makedirs(out, exist_ok=True)
        done = subprocess.run([BENCH_COMPARE, self.reports[base], self.reports[new], "--out", out],
                              capture_output=True, timeout=120)
        console = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, console + done.stderr.decode("utf-8", "replace"))
        sys.stderr.write(f"{base} vs {new}:\n{console}")
        with open(os.path.join(out, "compare.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_two_plain_runs_differ_by_noise_only(self):
        doc = self.compare("plain-a", "plain-b")
        operations = doc["operations"]
        self.assertGreaterEqual(len(operations), 10, [op["name"] for op in operations])
        sys.stderr.write("".join(p50_line(op) + "\n" for op in operations))
        changed = [p50_line(op) for op in operations if op["verdict"] in CHANGES]
        self.assertEqual(changed, [], doc["verdict"]["text"])
        self.assertEqual(doc["look_here_first"]["regressions"], [])

    def test_delayed_route_is_the_first_regression(self):
        doc = self.compare("plain-b", "delayed")
        regressions = doc["look_here_first"]["regressions"]
        self.assertTrue(regressions, doc["verdict"]["text"])
        self.assertEqual(regressions[0]["name"], SLOWED, regressions)
        op = next(op for op in doc["operations"] if op["name"] == SLOWED)
        sys.stderr.write(p50_line(op) + "\n")
        self.assertEqual(op["verdict"], "slower", p50_line(op))
        low, high = DELAY_SEEN_MS
        self.assertTrue(low <= op["p50"]["change"] <= high, p50_line(op))


if __name__ == "__main__":
    unittest.main()
