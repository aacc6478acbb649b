"""The full 120 s run against the reference target: it must pass cleanly and reach the later levels."""

import unittest

from e2e_support import run_benchmarker


class NormalRunTest(unittest.TestCase):
    def test_full_run_passes_without_failures(self):
        outcome = run_benchmarker()
        record = outcome.record
        self.assertEqual(outcome.status, 0, outcome.stdout[-3000:])
        self.assertIs(record["pass"], True, record)
        self.assertEqual((record["failure_count"], outcome.errors), (0, {}), record)
        self.assertEqual(record["language"], "python")
        self.assertGreater(record["score"], 0)
        self.assertIn("Compatibiliry Check Complete!!", outcome.stdout)
        self.assertEqual(outcome.stdout.count("DATA ADDED!!"), 3)
        self.assertGreaterEqual(outcome.max_level(), 5, f"successes: {record['success_count']}")


if __name__ == "__main__":
    unittest.main()
