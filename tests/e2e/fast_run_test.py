"""The full 120 s run against the fast reference target, where the pool grows through dozens of levels and the
users' reservation lists grow to hundreds of KB: it must pass with no failure of the benchmarker's own making, and
its report must keep every level apart (one row each, or a window of levels once they are many), and its page must
pass the browser check, the load curve's sentence included."""

import os
import pathlib
import sys
import tempfile
import unittest

from e2e_support import ROOT, run_benchmarker

sys.path.insert(0, os.path.join(ROOT, "tests", "report"))
import check_report_html  # noqa: E402


class FastRunTest(unittest.TestCase):
    def test_full_run_against_the_fast_target_passes(self):
        with tempfile.TemporaryDirectory(prefix="e2e-fast-") as report_dir:
            outcome = run_benchmarker(report_dir=report_dir, fast=True)
            self.check(outcome)
            # The page, its load curve's sentence held against its charts among the rest.
            self.assertEqual(check_report_html.check(pathlib.Path(report_dir) / "report.html", outcome.report), [])

    def check(self, outcome):
        record = outcome.record
        self.assertEqual(outcome.status, 0, outcome.stdout[-3000:])
        self.assertIs(record["pass"], True, record)
        self.assertEqual((record["failure_count"], outcome.errors), (0, {}), record)
        self.assertEqual(record["language"], "go")
        reached = outcome.max_level()
        # Past the levels the Python target reaches (about 16), so that the level machinery meets many.
        self.assertGreater(reached, 20, f"successes: {record['success_count']}")
        # One row per level, or per window of levels once they are many: every level in exactly one row.
        spans = [(row["level"], row.get("last_level", row["level"])) for row in outcome.report["levels"]]
        covered = [level for first, last in spans for level in range(first, last + 1)]
        self.assertEqual(covered, list(range(reached + 1)), spans)
        self.assertEqual(spans[:20], [(n, n) for n in range(20)], "the first levels have a row each")


if __name__ == "__main__":
    unittest.main()
