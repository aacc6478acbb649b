import time
import unittest

from target import slow_routes
from target.tests.support import FAST, RunningTarget, python_only, usage_error

CALENDAR = "GET /api/v1/home/{id}/calendar"


class ParseTest(unittest.TestCase):
    @python_only("it calls the switch parser and matcher directly")
    def test_which_requests_a_switch_slows(self):
        cases = [  # switch, method, request target, seconds it waits
            (CALENDAR + "=20", "GET", "/api/v1/home/7/calendar", 0.020),
            (CALENDAR + "=20", "GET", "/api/v1/home/7/calendar?from=1&to=2", 0.020),
            (CALENDAR + "=20", "GET", "/api/v1/home/%E6%B5%B7/calendar", 0.020),
            (CALENDAR + "=20", "POST", "/api/v1/home/7/calendar", 0.0),
            (CALENDAR + "=20", "GET", "/api/v1/home//calendar", 0.0),
            (CALENDAR + "=20", "GET", "/api/v1/home/7/8/calendar", 0.0),
            (CALENDAR + "=20", "GET", "/api/v1/home/7/calendar/", 0.0),
            (CALENDAR + "=20", "GET", "/api/v1/home/7", 0.0),
            ("GET /api/v1/homes=0.5", "GET", "/api/v1/homes?location=x", 0.0005),
            ("GET /api/v1/homes=7", "GET", "/api/v1/homesx", 0.0),
            ("DELETE /api/v1/reservation_home/{reserve_id}=1500", "DELETE", "/api/v1/reservation_home/3", 1.5),
            ("GET /api/v1/{kind}/{id}/image/{n}=0", "GET", "/api/v1/home/1/image/2", 0.0),
            ("GET /api/v1/{kind}/{id}/image/{n}=3", "GET", "/api/v1/activity/1/image/2", 0.003),
            ("*=10", "GET", "/api/v1/homes?location=x", 0.010),
            ("*=10", "POST", "/api/v1/initialize", 0.010),
            ("*=10", "GET", "/api/v1/home/1/image/2", 0.010),
            ("*=10", "DELETE", "/no/such/route?x=1", 0.010),
            ("*=2.5", "GET", "/", 0.0025),
        ]
        for switch, method, target, seconds in cases:
            with self.subTest(switch=switch, method=method, target=target):
                route = slow_routes.parse(switch)
                self.assertAlmostEqual(slow_routes.delay_of([route], method, target), seconds)

    @python_only("it calls the switch parser and matcher directly")
    def test_the_delays_of_every_matching_switch_add_up(self):
        routes = [slow_routes.parse(CALENDAR + "=20"), slow_routes.parse("GET /api/v1/home/1/calendar=5"),
                  slow_routes.parse("GET /api/v1/homes=100")]
        self.assertAlmostEqual(slow_routes.delay_of(routes, "GET", "/api/v1/home/1/calendar"), 0.025)
        self.assertAlmostEqual(slow_routes.delay_of(routes, "GET", "/api/v1/home/2/calendar"), 0.020)
        routes += [slow_routes.parse("*=10"), slow_routes.parse("*=1")]
        self.assertAlmostEqual(slow_routes.delay_of(routes, "GET", "/api/v1/home/1/calendar"), 0.036)
        self.assertAlmostEqual(slow_routes.delay_of(routes, "POST", "/api/v1/homes"), 0.011)

    def test_a_bad_switch_is_a_usage_error_that_names_it(self):
        cases = [
            ("GET /api/v1/homes", "METHOD /route=MILLISECONDS"),  # no delay
            ("GET /api/v1/homes=", "milliseconds"),
            ("GET /api/v1/homes=-5", "milliseconds"),
            ("GET /api/v1/homes=5ms", "milliseconds"),
            ("GET /api/v1/homes=1e3", "milliseconds"),
            ("/api/v1/homes=5", "method"),
            ("get /api/v1/homes=5", "method"),
            ("GET  /api/v1/homes=5", "path starting with '/'"),
            ("GET api/v1/homes=5", "path starting with '/'"),
            ("GET /api/v1/homes?x=1=5", "without a query"),
            ("GET /api/v1/home/x{id}/calendar=5", "whole path segment"),
            ("GET /api/v1/home/{}/calendar=5", "whole path segment"),
            ("GET /api/v1/home/{id/calendar=5", "whole path segment"),
            ("*", "'*=MILLISECONDS'"),
            ("*=", "milliseconds"),
            ("*=x", "milliseconds"),
            ("GET *=5", "'*' stands alone"),
            ("* /api/v1/homes=5", "'*' stands alone"),
            ("**=5", "'*' stands alone"),
            (" *=5", "'*' stands alone"),
            ("GET /api/v1/*=5", "no wildcards"),
        ]
        for switch, complaint in cases:
            with self.subTest(switch=switch):
                if not FAST:
                    with self.assertRaises(ValueError) as raised:
                        slow_routes.parse(switch)
                    self.assertIn(complaint, str(raised.exception))
                status, said = usage_error(["--data", "/nonexistent", "--port", "0", "--slow-route", switch])
                self.assertEqual(status, 2)
                self.assertIn("--slow-route", said)
                self.assertIn(complaint, said)


class SlowRouteTest(unittest.TestCase):
    def test_only_the_slowed_route_waits(self):
        with RunningTarget(slow_routes=[CALENDAR + "=200"]) as target:
            client = target.client()
            try:
                def seconds(path):
                    started = time.monotonic()
                    status, _, _ = client.call("GET", path)
                    self.assertEqual(status, 200, path)
                    return time.monotonic() - started

                seconds("/api/v1/homes")  # the connection is open before anything is timed
                self.assertGreaterEqual(seconds("/api/v1/home/1/calendar?x=1"), 0.18)
                self.assertLess(seconds("/api/v1/home/1/image/1"), 0.15)
            finally:
                client.close()


if __name__ == "__main__":
    unittest.main()
