"""Development runs against a target that breaks one promise each: the benchmarker must say which."""

import unittest

from e2e_support import MISSING, STILL_PRESENT, VALIDATION, run_benchmarker


def validation(qualifier):
    return lambda text: text.startswith(VALIDATION) and text.endswith(qualifier)


class FaultRunTest(unittest.TestCase):
    def test_each_fault_is_reported_with_its_text(self):
        cases = [
            (["--fault", "unlisted-reservation"], ["-i", "-s11"], validation(MISSING)),
            (["--fault", "reserved-still-offered"], ["-i", "-s12"], validation(STILL_PRESENT)),
            (["--fault", "cancel-keeps"], ["-i", "-s11", "-s14"], validation(STILL_PRESENT)),
            (["--fault", "calendar-ignores"], ["-i", "-s13"], validation(STILL_PRESENT)),
            (["--fault", "photo-404"], ["-i", "-s21"],
             lambda text: text.startswith("HTTP Status Error (404):/api/v1/activity/")),
            (["--fault", "bot-403"], ["-i", "-s41"], lambda text: text.startswith("BotError: ")),
        ]
        for target_options, switches, expected in cases:
            with self.subTest(fault=target_options[1]):
                outcome = run_benchmarker(target_options, switches, timeout=120)
                self.assertEqual(outcome.status, 0, outcome.stdout[-2000:])
                self.assertEqual(outcome.record["failure_count"], 1, outcome.record)
                [text] = outcome.errors
                self.assertTrue(expected(text), text)

    def test_healthy_target_passes_every_scenario_and_refused_bots_are_not_failures(self):
        every = ["-i", "-c", "-s11", "-s12", "-s13", "-s14", "-s21", "-s22", "-s23", "-s41", "-s42"]
        for target_options in ([], ["--bots", "refuse"]):
            with self.subTest(target=target_options):
                outcome = run_benchmarker(target_options, every, timeout=120)
                self.assertEqual(outcome.status, 0, outcome.stdout[-2000:])
                self.assertEqual((outcome.record["failure_count"], outcome.errors), (0, {}), outcome.record)
                self.assertEqual(outcome.record["success_count"], 7)

    def test_answers_slower_than_the_time_limit_are_time_outs(self):
        # 31 s passes the 60 s limit of the reset call but not the 30 s limit of each scenario request.
        outcome = run_benchmarker(["--fault", "slow", "--delay", "31"], ["-i", "-s21"], timeout=180)
        [text] = outcome.errors
        self.assertIn("context deadline exceeded", text)


if __name__ == "__main__":
    unittest.main()
