"""The full 120 s run against the reference target: it must pass cleanly and reach the later levels. Its report
page is opened twice in headless Chromium while the run goes, then once more after it. The target stops answering
just before the run's end, so visits still wait for answers when the record is printed: nothing may reach the
target after the record, and the process must end at once."""

import os
import pathlib
import re
import sys
import tempfile
import threading
import unittest

from e2e_support import ROOT, run_benchmarker

sys.path.insert(0, os.path.join(ROOT, "tests", "report"))
import check_live_report  # noqa: E402
import check_report_html  # noqa: E402


def look_twice(page, looks, problems):
    """The live page a few levels into the run, then again once it shows more: the answers each shows."""
    try:
        chromium = check_report_html.chromium_binary(None)
        looks += check_live_report.look_twice(chromium, page, problems, within_s=60, settle_s=10)
    except BaseException as e:  # noqa: B036 - a missing browser exits; the test says so instead
        problems.append(f"looking at the live page failed: {e!r}")


class NormalRunTest(unittest.TestCase):
    def test_full_run_passes_without_failures_and_its_page_is_live(self):
        with tempfile.TemporaryDirectory(prefix="e2e-normal-") as report_dir:
            page = pathlib.Path(report_dir) / "report.html"
            looks, problems = [], []
            watcher = threading.Thread(target=look_twice, args=(page, looks, problems))
            watcher.start()
            try:
                # From 118 s after initialize on: about 116 s into the load run, whose 120 s start after the check.
                outcome = run_benchmarker(["--hold-after", "118"], report_dir=report_dir)
            finally:
                watcher.join()
            record = outcome.record
            self.assertEqual(outcome.status, 0, outcome.stdout[-3000:])
            self.assertIs(record["pass"], True, record)
            self.assertEqual((record["failure_count"], outcome.errors), (0, {}), record)
            self.assertEqual(record["language"], "python")
            self.assertGreater(record["score"], 0)
            self.assertIn("Compatibiliry Check Complete!!", outcome.stdout)
            self.assertEqual(outcome.stdout.count("DATA ADDED!!"), 3)
            self.assertGreaterEqual(outcome.max_level(), 5, f"successes: {record['success_count']}")

            held = [float(t) for t in re.findall(r"^held \S+ \S+ at ([\d.]+)$", outcome.target_log, re.M)]
            self.assertTrue(held, "no visit was waiting at the run's end")
            self.assertIsNotNone(outcome.record_at)
            self.assertEqual([t for t in held if t > outcome.record_at], [], "requests after the record")
            self.assertLess(outcome.ended_at - outcome.record_at, 2.0, "the process outlived its record")

            self.assertEqual(problems, [])
            self.assertEqual(len(looks), 2)
            self.assertTrue(0 <= looks[0] < looks[1], f"answers shown: {looks}, want more the second time")
            final = page.read_text(encoding="utf-8")
            self.assertNotRegex(final, check_live_report.REFRESH)
            self.assertNotIn('id="live"', final)
            self.assertEqual(check_report_html.check(page, outcome.report), [])
            # The wait before the score is marked, and the bots' visits take their share of the run's time.
            self.assertIn("end", [e["kind"] for e in outcome.report["events"]])
            for sc in outcome.report["scenarios"]:
                self.assertEqual(sc["duration"]["count"], sc["visits"] + sc["bot_visits"], sc["name"])


if __name__ == "__main__":
    unittest.main()
