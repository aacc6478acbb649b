import time
import unittest

from target.tests.support import RunningTarget, day

STAY = {"home_id": "1", "user_id": "4", "start_date": day(1), "end_date": day(3), "number_of_people": 1}
SEARCH = f"/api/v1/homes?end_date={day(3)}&start_date={day(1)}"


def booked(client):
    return client.json("POST", "/api/v1/reservation_home", STAY) == (200, {"result": True})


def listed(client):
    return [r["reserve_id"] for r in client.json("GET", "/api/v1/user/4/reservation_home")[1]["reservations"]]


def offered(client):
    return any(h["id"] == "1" for h in client.json("GET", SEARCH)[1]["homes"])


def calendar_free(client):
    items = client.json("GET", "/api/v1/home/1/calendar")[1]["items"]
    return all(item["available"] for item in items)


class FaultTest(unittest.TestCase):
    """Each switch breaks one promise that a scenario checks, and only that one."""

    def run_with(self, fault, check):
        with RunningTarget(faults=[fault], delay=0.3) as target:
            client = target.client()
            try:
                check(client)
            finally:
                client.close()

    def test_unlisted_reservation(self):
        def check(client):
            self.assertTrue(booked(client))
            self.assertEqual(listed(client), [])
            self.assertFalse(offered(client))
        self.run_with("unlisted-reservation", check)

    def test_reserved_still_offered(self):
        def check(client):
            self.assertTrue(booked(client))
            self.assertTrue(offered(client))
            self.assertFalse(calendar_free(client))
        self.run_with("reserved-still-offered", check)

    def test_cancel_keeps(self):
        def check(client):
            self.assertTrue(booked(client))
            [reserve_id] = listed(client)
            self.assertEqual(client.json("DELETE", f"/api/v1/reservation_home/{reserve_id}"), (200, {"result": True}))
            self.assertEqual(listed(client), [reserve_id])
            self.assertFalse(offered(client))
        self.run_with("cancel-keeps", check)

    def test_calendar_ignores(self):
        def check(client):
            self.assertTrue(booked(client))
            self.assertTrue(calendar_free(client))
            self.assertFalse(offered(client))
        self.run_with("calendar-ignores", check)

    def test_photo_404(self):
        def check(client):
            self.assertEqual(client.call("GET", "/api/v1/home/1/image/1")[0], 404)
            self.assertEqual(client.call("GET", "/api/v1/activity/1/image/1")[0], 404)
            self.assertTrue(offered(client))
        self.run_with("photo-404", check)

    def test_slow(self):
        def check(client):
            started = time.monotonic()
            self.assertTrue(offered(client))
            self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.run_with("slow", check)

    def test_bot_403(self):
        with RunningTarget(faults=["bot-403"]) as target:
            bot, user = target.client("Marble-Spider"), target.client("moss-Agent")
            self.assertEqual(bot.call("GET", SEARCH)[0], 403)
            self.assertEqual(user.call("GET", SEARCH)[0], 200)
            bot.close()
            user.close()


if __name__ == "__main__":
    unittest.main()
