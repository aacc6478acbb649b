import unittest
import urllib.parse

from target.tests.support import FAST, RunningTarget, day


class ActivityEndpointsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = RunningTarget().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.target.__exit__(None, None, None)

    def setUp(self):
        self.client = self.target.client()
        self.client.json("POST", "/api/v1/initialize", {"reservable_days": 30})

    def tearDown(self):
        self.client.close()

    def reserve(self, activity_id, user, date, people=1):
        return self.client.json("POST", "/api/v1/reservation_activity", {
            "activity_id": activity_id, "user_id": user, "date": date, "number_of_people": people})

    def test_search_filters(self):
        cases = [
            ({"date": day(1), "number_of_people": "0"}, ["陶芸体験", "カヤック体験"]),
            ({"date": day(1), "location": "神奈川県", "number_of_people": "1"}, ["カヤック体験"]),
            ({"location": "東京都", "number_of_people": "0"}, ["陶芸体験"]),
            ({"date": day(1), "number_of_people": "3"}, ["陶芸体験"]),
        ]
        for params, expected in cases:
            status, answer = self.client.json("GET", "/api/v1/activities?" + urllib.parse.urlencode(params))
            self.assertEqual(status, 200, params)
            self.assertEqual([a["name"] for a in answer["activities"]], expected, params)
            self.assertEqual(answer["count"], len(expected), params)
        status, answer = self.client.json("GET", "/api/v1/activities?date=" + day(0))
        self.assertEqual(list(answer["activities"][0])[8], "category")
        self.assertEqual(self.client.call("GET", "/api/v1/activities?date=2021-13-01")[0], 400)

    def test_same_activity_and_date_for_many_users_then_cancel(self):
        for user in ("1", "2", "2"):
            self.assertEqual(self.reserve("2", user, day(4), people=2), (200, {"result": True}))
        self.assertEqual(self.reserve("77", "1", day(4)), (200, {"result": False}))
        status, answer = self.client.json("GET", "/api/v1/user/2/reservation_activity")
        self.assertEqual(status, 200)
        self.assertEqual([(r["reserve_date"], r["number_of_people"], r["reserve_activity"]["name"])
                          for r in answer["reservations"]], [(day(4), 2, "カヤック体験")] * 2)
        first = answer["reservations"][0]["reserve_id"]
        self.assertEqual(self.client.json("DELETE", f"/api/v1/reservation_activity/{first}"), (200, {"result": True}))
        self.assertEqual(self.client.json("DELETE", f"/api/v1/reservation_activity/{first}"), (200, {"result": False}))
        remaining = self.client.json("GET", "/api/v1/user/2/reservation_activity")[1]["reservations"]
        self.assertEqual([r["reserve_id"] for r in remaining], [answer["reservations"][1]["reserve_id"]])
        self.assertEqual(len(self.client.json("GET", "/api/v1/user/1/reservation_activity")[1]["reservations"]), 1)


class PhotoTest(unittest.TestCase):
    def test_photos_are_cacheable_and_never_304(self):
        with RunningTarget() as target:
            client = target.client()
            status, response, image = client.call("GET", "/api/v1/home/1/image/3")
            self.assertEqual(status, 200)
            self.assertTrue(image.startswith(b"\x89PNG"))
            self.assertEqual(response.getheader("Cache-Control"), "max-age=60")
            tag = response.getheader("ETag")
            self.assertTrue(tag.startswith('"'))
            # The benchmarker treats 304 as a failed fetch, so a conditional request still gets the image.
            status, _, again = client.call("GET", "/api/v1/home/1/image/3", headers={"If-None-Match": tag})
            self.assertEqual((status, again), (200, image))
            self.assertNotEqual(client.call("GET", "/api/v1/home/1/image/4")[2], image)
            self.assertEqual(client.call("GET", "/api/v1/activity/2/image/5")[0], 200)
            for missing in ("/api/v1/home/99/image/1", "/api/v1/home/1/image/6", "/api/v1/activity/1/image/x"):
                self.assertEqual(client.call("GET", missing)[0], 404, missing)
            client.close()


class BotTest(unittest.TestCase):
    BOTS = ["TRELLIS-BOT", "heron-Crawler", "AI-Pomelo", "Quill-scraper", "Marble-Spider", "sleepy-agent",
            "scraping-lantern", "relayingMachine"]
    NOT_BOTS = ["ORB-Agent", "trellis-bot", "loadwright", ""]
    # Go's HTTP server drops the white space around a header's value, as HTTP says a parser should; the
    # Python one keeps it, so a name with a trailing space is no bot's there.
    TRAILING_SPACE = {"TRELLIS-BOT ": 503 if FAST else 200}

    def statuses(self, bots, agents):
        with RunningTarget(bots=bots) as target:
            result = {}
            for agent in agents:
                client = target.client(agent)
                result[agent] = client.call("GET", "/api/v1/homes?location=%E6%9D%B1%E4%BA%AC%E9%83%BD")[0]
                client.close()
            return result

    def test_refused_bots_get_503_and_others_are_served(self):
        expected = {**{bot: 503 for bot in self.BOTS}, **{agent: 200 for agent in self.NOT_BOTS},
                    **self.TRAILING_SPACE}
        self.assertEqual(self.statuses("refuse", [*self.BOTS, *self.NOT_BOTS, *self.TRAILING_SPACE]), expected)

    def test_bots_are_served_by_default(self):
        self.assertEqual(self.statuses("serve", self.BOTS), {bot: 200 for bot in self.BOTS})


if __name__ == "__main__":
    unittest.main()
