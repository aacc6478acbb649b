"""A short development run with BENCH_REPORT: the report it writes opens in headless Chromium and shows the
run's figures. The screenshot stays in $REPORT_ARTIFACTS (default: the working directory)."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from e2e_support import BENCHMARKER, ROOT, Target

sys.path.insert(0, os.path.join(ROOT, "tests", "report"))
import check_report_html  # noqa: E402

SCENARIOS = ["-s11", "-s21", "-s41"]


class ReportBrowserTest(unittest.TestCase):
    def test_report_of_a_development_run_renders_with_its_figures(self):
        artifacts = os.environ.get("REPORT_ARTIFACTS", os.getcwd())
        with tempfile.TemporaryDirectory(prefix="e2e-report-") as scratch:
            target = Target(scratch, ["--fault", "photo-404"])  # one failure text to show
            try:
                work, report = os.path.join(scratch, "run"), os.path.join(scratch, "report")
                os.mkdir(work)
                env = {**os.environ, "TARGET_IP_ADDR": "127.0.0.1", "TARGET_PORT": str(target.port),
                       "DATA_PATH": target.data, "BENCH_ID": "e2e", "BENCH_REPORT": report}
                done = subprocess.run([BENCHMARKER, "-i", *SCENARIOS], cwd=work, env=env, capture_output=True,
                                      timeout=120)
            finally:
                target.stop()
            self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
            page, doc_path = os.path.join(report, "report.html"), os.path.join(report, "report.json")
            stdout = done.stdout.decode("utf-8", "replace")
            self.assertIn(page, stdout.split("---Benchmark Result---")[0])
            with open(doc_path, encoding="utf-8") as f:
                doc = json.load(f)
            with open(os.path.join(scratch, "bench.log"), encoding="utf-8") as log:
                record = json.loads(log.read().strip().splitlines()[-1])
            self.assertEqual(doc["result"], record)
            visits = {s["name"]: s["visits"] for s in doc.get("scenarios", [])}
            self.assertEqual(sum(visits.values()), record["success_count"] + record["failure_count"], visits)
            problems = check_report_html.check(page, doc, os.path.join(artifacts, "report-dev-run.png"))
            self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
