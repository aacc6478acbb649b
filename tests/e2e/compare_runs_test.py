"""Three full runs against the reference target, two plain and one with one route a few ms slower: compared by
bench-compare, the plain runs show no operation changed against the rest of the target; the delayed run, with
the second plain run as its BENCH_BASELINE, finds the delayed route as its first regression, its change against
the rest near the delay. The reports and comparisons stay in $COMPARE_ARTIFACTS (default: a temporary folder)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e_support import ROOT, run_benchmarker

BENCH_COMPARE = os.environ.get("BENCH_COMPARE", os.path.join(ROOT, "build", "release", "bench-compare"))
SLOWED = "GET /api/v1/user/{id}/reservation_home"
DELAY_MS = 5
# After its sleep the target's thread waits for the interpreter lock again (Python's switch interval is 5 ms),
# so the change seen is the delay and up to a few ms more, never much less.
DELAY_SEEN_MS = (DELAY_MS - 1.5, DELAY_MS + 3)
CHANGES = ("faster", "slower")


def against_line(op):
    a = op.get("against_rest") or {}
    return (f"{op['name']}: {op['verdict']}, {a.get('estimate')} ms against the rest "
            f"(\u00b1 {a.get('half_width')}, {a.get('levels')} levels; {a.get('settle', '')})")


def show(title, doc):
    """The figures a failure is judged by."""
    lines = [f"{title}: {doc['verdict']['text']}"]
    lines += [f"  {against_line(op)}" for op in doc["operations"]]
    sys.stderr.write("\n".join(lines) + "\n")


class CompareRunsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._scratch = tempfile.TemporaryDirectory(prefix="e2e-compare-")
        cls.artifacts = os.environ.get("COMPARE_ARTIFACTS") or cls._scratch.name
        cls.reports, cls.stdout = {}, {}
        # One run at a time: each measures throughput on a machine of two cores.
        for name, options, baseline in (("plain-a", (), None), ("plain-b", (), None),
                                        ("delayed", ("--slow-route", f"{SLOWED}={DELAY_MS}"), "plain-b")):
            folder = os.path.join(cls.artifacts, f"report-{name}")
            shutil.rmtree(folder, ignore_errors=True)  # a compare.html of an earlier test run must not count
            env = {"BENCH_BASELINE": cls.reports[baseline]} if baseline else {}
            outcome = run_benchmarker(options, report_dir=folder, env=env)
            if outcome.status != 0 or outcome.record.get("pass") is not True:
                raise AssertionError(f"{name} run: status {outcome.status}, record {outcome.record}\n"
                                     + outcome.stdout[-3000:])
            cls.reports[name], cls.stdout[name] = folder, outcome.stdout

    @classmethod
    def tearDownClass(cls):
        cls._scratch.cleanup()

    def compare(self, base, new):
        out = os.path.join(self.artifacts, f"compare-{base}-{new}")
        os.makedirs(out, exist_ok=True)
        done = subprocess.run([BENCH_COMPARE, self.reports[base], self.reports[new], "--out", out],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, (done.stdout + done.stderr).decode("utf-8", "replace"))
        with open(os.path.join(out, "compare.json"), encoding="utf-8") as f:
            return json.load(f)

    def assertComparedAtEqualLoad(self, doc):
        # A run's report carries its answer times per level; a reader that misses them falls back to whole runs.
        self.assertEqual([(r["schema"], r["histograms"]) for side in ("base", "new") for r in doc[side]["runs"]],
                         [(3, True), (3, True)], doc["notes"])

    def test_two_plain_runs_show_no_change(self):
        doc = self.compare("plain-a", "plain-b")
        operations = doc["operations"]
        show("plain-a vs plain-b", doc)
        self.assertComparedAtEqualLoad(doc)
        self.assertGreaterEqual(len(operations), 10, [op["name"] for op in operations])
        changed = [against_line(op) for op in operations if op["verdict"] in CHANGES]
        self.assertEqual(changed, [])
        # Most operations are pinned within their margin, each with the smallest change it could show.
        judged = [op for op in operations if op["verdict"] == "within noise"]
        self.assertGreaterEqual(len(judged), 6, [against_line(op) for op in operations])
        for op in judged:
            self.assertIsNotNone(op["against_rest"]["smallest_detectable"], against_line(op))
        self.assertNotEqual(doc["whole_target"]["verdict"], "faster")

    def test_delayed_route_is_the_first_regression(self):
        folder = self.reports["delayed"]
        page = os.path.join(folder, "compare.html")
        self.assertIn(f"run report: {folder}/report.html, comparison: {page}\n", self.stdout["delayed"])
        with open(os.path.join(folder, "compare.json"), encoding="utf-8") as f:
            doc = json.load(f)
        show("plain-b vs delayed", doc)
        self.assertComparedAtEqualLoad(doc)
        regressions = doc["look_here_first"]["regressions"]
        self.assertTrue(regressions, doc["verdict"]["text"])
        self.assertEqual(regressions[0]["name"], SLOWED, regressions)
        op = next(op for op in doc["operations"] if op["name"] == SLOWED)
        self.assertEqual(op["verdict"], "slower", against_line(op))
        low, high = DELAY_SEEN_MS
        self.assertTrue(low <= op["against_rest"]["estimate"] <= high, against_line(op))


if __name__ == "__main__":
    unittest.main()
