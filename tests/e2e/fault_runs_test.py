"""Development runs against a target that breaks one promise each: the benchmarker must say which, and its
report must hold the evidence: the failing visit's exchanges, the check with what it expected and found."""

import datetime
import subprocess
import unittest

from e2e_support import MISSING, STILL_PRESENT, VALIDATION, run_benchmarker


def validation(qualifier):
    return lambda text: text.startswith(VALIDATION) and text.endswith(qualifier)


def nights(item):
    start = datetime.date.fromisoformat(item["start_date"])
    end = datetime.date.fromisoformat(item["end_date"])
    return [(start + datetime.timedelta(days=k)).isoformat() for k in range((end - start).days)]


# For each fault: the path in the failing step's URL, and the check's expected and found as the item gives them.
EVIDENCE = {
    "unlisted-reservation": lambda item: (
        f"/user/{item['user']}/reservation_home",
        f'a reservation of home "{item["home"]}" starting {item["start_date"]}',
        lambda found: found == f"the listing of user {item['user']} held 0 reservations"),
    "reserved-still-offered": lambda item: (
        "/api/v1/homes",
        f'no home named "{item["home"]}" (reserved from {item["start_date"]} to {item["end_date"]})',
        lambda found: found.startswith(f'home "{item["home"]}" (id ')),
    "cancel-keeps": lambda item: (
        f"/user/{item['user']}/reservation_home",
        f'no reservation of home "{item["home"]}" starting {item["start_date"]}',
        lambda found: found.startswith(f'the listing still held "{item["home"]}" from {item["start_date"]} to ')),
    "calendar-ignores": lambda item: (
        "/calendar",
        f"not every night from {item['start_date']} up to {item['end_date']} available",
        lambda found: found == ", ".join(night + " available" for night in nights(item))),
    "photo-404": lambda item: ("/image/", "status 200", lambda found: found == "status 404"),
    "bot-403": lambda item: ("/api/v1/", "status 200, or 503 to turn the bot away", lambda found: found == "status 403"),
}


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
            fault = target_options[1]
            with self.subTest(fault=fault):
                replayed = []
                outcome = run_benchmarker(target_options, switches, timeout=120, report=True,
                                          while_running=lambda report: replayed.append(self.replay(report)))
                self.assertEqual(outcome.status, 0, outcome.stdout[-2000:])
                self.assertEqual(outcome.record["failure_count"], 1, outcome.record)
                [text] = outcome.errors
                self.assertTrue(expected(text), text)

                [failure] = outcome.report["failures"]
                [exhibit] = failure["exhibits"]
                path, expected_text, found_ok = EVIDENCE[fault](exhibit["item"])
                check = exhibit["check"]
                self.assertEqual(check["expected"], expected_text)
                self.assertTrue(found_ok(check["found"]), check["found"])
                step = exhibit["exchanges"][check["step"]]
                self.assertIn(path, step["url"])
                self.assertEqual(check["step"], len(exhibit["exchanges"]) - 1, "the failing step is the last one")
                # Replayed with curl against the still-running target, the step gets the answer it got then,
                # reservations made since aside.
                status, body = replayed[0]
                self.assertEqual(status, step["status"], step["curl"])
                if fault == "unlisted-reservation":
                    self.assertEqual(body, step["response_body"])

    def test_a_failed_compatibility_check_leaves_the_exhibit_of_its_fatal_text(self):
        replayed = []
        outcome = run_benchmarker(["--fault", "unlisted-reservation"], ["-i", "-c"], timeout=120, report=True,
                                  while_running=lambda report: replayed.append(self.replay(report)))
        self.assertEqual(outcome.status, 1, outcome.stdout[-2000:])
        [failure] = outcome.report["failures"]
        self.assertEqual(failure["kind"], "fatal")
        [exhibit] = failure["exhibits"]
        self.assertEqual(exhibit["scenario"], "compatibility")
        check = exhibit["check"]
        self.assertRegex(check["expected"], r'^a reservation of home ".+" \(id \d+\) starting \d{4}-\d\d-\d\d for user 1$')
        self.assertEqual(check["found"], "the listing held 0 reservations")
        step = exhibit["exchanges"][check["step"]]
        self.assertTrue(step["url"].endswith("/api/v1/user/1/reservation_home"), step["url"])
        self.assertEqual(replayed, [(200, step["response_body"])])

    def replay(self, report):
        """Runs the curl line of the failing step of the first exhibit; returns its status and body."""
        exhibit = report["failures"][0]["exhibits"][0]
        step = exhibit["exchanges"][exhibit["check"]["step"]]
        done = subprocess.run(["bash", "-c", step["curl"] + " -s"], capture_output=True, timeout=30)
        head, _, body = done.stdout.decode("utf-8", "replace").partition("\r\n\r\n")
        return int(head.split(" ")[1]), body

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
