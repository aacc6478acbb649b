"""Three full runs against the reference target, two plain and one with the calendar route 20 ms slower: the plain
runs, compared by bench-compare, differ by noise only on nearly every operation; the delayed run, with the second
plain run as its BENCH_BASELINE, finds the delay as its first regression, about 20 ms. The reports and comparisons
stay in $COMPARE_ARTIFACTS (default: a temporary folder)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from e2e_support import ROOT, run_benchmarker

BENCH_COMPARE = os.environ.get("BENCH_COMPARE", os.path.join(ROOT, "build", "release", "bench-compare"))
SLOWED = "GET /api/v1/home/{id}/calendar"
DELAY_MS = 20
# More than the delay: after its sleep the target's thread waits for the interpreter lock again, up to Python's
# 5 ms switch interval while other threads run (a 20 ms sleep beside one busy thread takes 25 ms), and a busy
# machine adds a few ms more. Less than it by the base run's own noise: plain runs' calendar p50 differ by up to
# 8 ms, so the change is held to the delay within the noise the comparison states for it, never less than 5 ms.
DELAY_SEEN_MS = (15, 32)
DELAY_FLOOR_MS = 5
CHANGES = ("faster", "slower")
# The rule calls a difference a change at about 95 % confidence per operation, and a plain run's operations move
# together (the same machine, the same level trajectory): now and then two plain runs differ just beyond the noise
# on an operation or two. "Nearly every operation within noise": at most this many crossings, each within half
# the noise again beyond it. A noise that understated the runs' spread would put several far beyond.
MOST_CROSSINGS = 2
CROSSING_FACTOR = 1.5


def p50_line(op):
    p50 = op["p50"]
    return f"{op['name']}: {op['verdict']}, p50 {p50['base']} -> {p50['new']} ms (noise {p50['noise']})"


def show(title, doc):
    """The figures a failure is judged by: a busy machine shows as levels slower on one side throughout."""
    lines = [f"{title}: {doc['verdict']['text']}"]
    lines += [f"  {p50_line(op)}" for op in doc["operations"]]
    lines += [f"  level {level['level']}: {level['verdict']}, answer p50 {level['answer_p50']['base']} -> "
              f"{level['answer_p50']['new']} ms" for level in doc["levels"]]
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

    def assertComparedOnHistograms(self, doc):
        # A run's report carries its histograms; a reader that misses them falls back to summary figures.
        self.assertEqual([(r["schema"], r["histograms"]) for side in ("base", "new") for r in doc[side]["runs"]],
                         [(2, True), (2, True)], doc["notes"])

    def test_two_plain_runs_differ_by_noise_only(self):
        doc = self.compare("plain-a", "plain-b")
        operations = doc["operations"]
        show("plain-a vs plain-b", doc)
        self.assertComparedOnHistograms(doc)
        self.assertGreaterEqual(len(operations), 10, [op["name"] for op in operations])
        changed = [op for op in operations if op["verdict"] in CHANGES]
        lines = [p50_line(op) for op in changed]
        self.assertLessEqual(len(changed), MOST_CROSSINGS, lines)
        for op in changed:
            self.assertLessEqual(abs(op["p50"]["change"]), CROSSING_FACTOR * op["p50"]["noise"], p50_line(op))

    def test_delayed_route_is_the_first_regression(self):
        folder = self.reports["delayed"]
        page = os.path.join(folder, "compare.html")
        self.assertIn(f"run report: {folder}/report.html, comparison: {page}\n", self.stdout["delayed"])
        with open(os.path.join(folder, "compare.json"), encoding="utf-8") as f:
            doc = json.load(f)
        show("plain-b vs delayed", doc)
        self.assertComparedOnHistograms(doc)
        regressions = doc["look_here_first"]["regressions"]
        self.assertTrue(regressions, doc["verdict"]["text"])
        self.assertEqual(regressions[0]["name"], SLOWED, regressions)
        op = next(op for op in doc["operations"] if op["name"] == SLOWED)
        self.assertEqual(op["verdict"], "slower", p50_line(op))
        low, high = DELAY_SEEN_MS
        slack = max(DELAY_FLOOR_MS, op["p50"]["noise"] or 0)
        self.assertTrue(min(low, DELAY_MS - slack) <= op["p50"]["change"] <= max(high, DELAY_MS + slack),
                        p50_line(op))


if __name__ == "__main__":
    unittest.main()
