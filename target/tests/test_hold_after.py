import contextlib
import io
import re
import socket
import time
import unittest

from target.tests.support import FAST, RunningTarget

HOLD_S = 0.05


class HoldAfterTest(unittest.TestCase):
    def test_past_the_hold_nothing_is_answered_but_initialize(self):
        err = io.StringIO()  # the Python target, served from this process, says it here
        with contextlib.redirect_stderr(err), RunningTarget(hold_after=HOLD_S) as target:
            client = target.client()
            self.assertEqual(client.call("GET", "/api/v1/activities")[0], 200, "held before any initialize")
            self.assertEqual(client.call("POST", "/api/v1/initialize", {"reservable_days": 30})[0], 200)
            client.close()
            time.sleep(HOLD_S * 2)  # past the hold: the clock is the rule here
            with socket.create_connection(("127.0.0.1", target.port), timeout=10) as held:
                held.sendall(b"GET /api/v1/homes?style=x HTTP/1.1\r\nHost: x\r\nUser-Agent: ORB-Agent\r\n\r\n")
                said = []
                for _ in range(200):  # the line comes once the request is held
                    said = [line for line in (target.fast_log() if FAST else err.getvalue().splitlines())
                            if line.startswith("held ")]
                    if said:
                        break
                    time.sleep(0.05)
                self.assertEqual(len(said), 1, said)
                self.assertRegex(said[0].strip(), r"^held GET /api/v1/homes\?style=x at \d+\.\d{3}$")
                self.assertAlmostEqual(float(said[0].split()[-1]), time.monotonic(), delta=10)
                # Still unanswered: the connection stays open and quiet.
                held.settimeout(0.3)
                with self.assertRaises(socket.timeout):
                    held.recv(1)
            fresh = target.client()
            self.assertEqual(fresh.call("POST", "/api/v1/initialize", {"reservable_days": 30})[0], 200)
            fresh.close()


if __name__ == "__main__":
    unittest.main()
