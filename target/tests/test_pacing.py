import threading
import time
import unittest

from target.pacing import Pacer
from target.tests.support import RunningTarget, python_only, usage_error


class PacerTest(unittest.TestCase):
    @python_only("it drives the pacer's own clock")
    def test_each_answer_waits_for_its_slot(self):
        cases = [  # what happens, when answers are ready (s), how long each waits (s), at 10 answers a second
            ("ready together: a slot each", [0, 0, 0], [0, 0.1, 0.2]),
            ("ready further apart than a slot: none waits", [0, 0.15, 0.4], [0, 0, 0]),
            ("ready within a slot: waits the rest of it", [0, 0.04], [0, 0.06]),
            ("an idle spell earns no burst", [0, 0, 5, 5, 5], [0, 0.1, 0, 0.1, 0.2]),
            ("a queue drains at the rate", [0, 0, 0.05, 0.35], [0, 0.1, 0.15, 0]),
        ]
        for what, ready, waits in cases:
            with self.subTest(what):
                now = [0.0]
                slept = []
                pacer = Pacer(10, clock=lambda: now[0], sleep=slept.append)
                got = []
                for at in ready:
                    now[0] = at
                    got.append(pacer.wait())
                for g, w in zip(got, waits):
                    self.assertAlmostEqual(g, w)
                self.assertEqual(len(slept), sum(1 for w in waits if w > 0))

    def test_a_bad_rate_is_a_usage_error(self):
        for text in ("-1", "fast", "nan", "inf", ""):
            with self.subTest(rate=text):
                status, complaint = usage_error(["--data", "/nonexistent", "--port", "0", "--rate", text])
                self.assertEqual(status, 2)
                self.assertIn("--rate", complaint)


class PacedTargetTest(unittest.TestCase):
    RATE, CLIENTS, EACH = 40, 4, 10

    def test_answers_to_many_clients_leave_at_the_rate(self):
        with RunningTarget(rate=self.RATE) as target:
            clients = [target.client() for _ in range(self.CLIENTS)]
            answered, errors = [], []
            lock = threading.Lock()
            start_together = threading.Barrier(self.CLIENTS)

            def ask(client):
                try:
                    start_together.wait(timeout=10)
                    for _ in range(self.EACH):
                        status, _, _ = client.call("GET", "/api/v1/activities")
                        with lock:
                            if status == 200:
                                answered.append(time.monotonic())
                            else:
                                errors.append(status)
                except Exception as err:  # noqa: BLE001 - reported below, from the test's own thread
                    with lock:
                        errors.append(repr(err))
                finally:
                    client.close()

            threads = [threading.Thread(target=ask, args=(c,)) for c in clients]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=30)
            self.assertEqual(errors, [])
            self.assertEqual(len(answered), self.CLIENTS * self.EACH)
            # n answers span at least n - 1 slots; a loaded machine may stretch them, never shrink them.
            slots = (len(answered) - 1) / self.RATE
            span = max(answered) - min(answered)
            self.assertGreaterEqual(span, slots * 0.95, "answers left faster than the rate")
            self.assertLess(span, slots * 2, "the pacing held answers back far beyond their slots")


if __name__ == "__main__":
    unittest.main()
