import socket
import time
import unittest

from target.tests.support import RunningTarget, usage_error


class HeadFirstTest(unittest.TestCase):
    def test_the_body_leaves_the_pause_after_the_head(self):
        with RunningTarget(head_pause=0.1) as target:
            with socket.create_connection(("127.0.0.1", target.port), timeout=10) as conn:
                conn.sendall(b"GET /api/v1/activities HTTP/1.1\r\nHost: x\r\nUser-Agent: ORB-Agent\r\n\r\n")
                received = conn.recv(65536)
                head_at = time.monotonic()
                self.assertTrue(received.startswith(b"HTTP/1.1 200 OK\r\n"), received[:80])
                self.assertTrue(received.endswith(b"\r\n\r\n"), "the first write is the head alone")
                length = int(next(line.split(b":")[1] for line in received.split(b"\r\n")
                                  if line.lower().startswith(b"content-length:")))
                body = b""
                while len(body) < length:
                    body += conn.recv(65536)
                self.assertGreaterEqual(time.monotonic() - head_at, 0.08)
                self.assertEqual(len(body), length)

    def test_a_bad_pause_is_a_usage_error(self):
        for text in ("-1", "soon", "nan", "inf"):
            with self.subTest(pause=text):
                status, complaint = usage_error(["--data", "/nonexistent", "--port", "0", "--head-first", text])
                self.assertEqual(status, 2)
                self.assertIn("--head-first", complaint)


if __name__ == "__main__":
    unittest.main()
