import datetime
import unittest
from unittest import mock
import urllib.parse

from target.tests.support import RunningTarget, day, python_only

HOME_KEYS = ["id", "name", "address", "location", "max_people_num", "description", "catch_phrase", "attribute",
             "style", "price", "photo_1", "photo_2", "photo_3", "photo_4", "photo_5", "rate", "owner_id"]


def homes_query(**params):
    return "/api/v1/homes" + ("?" + urllib.parse.urlencode(params) if params else "")


class HomeEndpointsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = RunningTarget().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.target.__exit__(None, None, None)

    def setUp(self):
        self.client = self.target.client()
        status, answer = self.client.json("POST", "/api/v1/initialize", {"reservable_days": 30})
        self.assertEqual((status, answer), (200, {"language": self.target.language}))

    def tearDown(self):
        self.client.close()

    def names(self, target):
        status, answer = self.client.json("GET", target)
        self.assertEqual(status, 200, target)
        self.assertEqual(answer["count"], len(answer["homes"]), target)
        return [home["name"] for home in answer["homes"]]

    def reserve(self, home_id, first, end, user="1", people=1):
        status, answer = self.client.json("POST", "/api/v1/reservation_home", {
            "home_id": home_id, "user_id": user, "start_date": first, "end_date": end, "number_of_people": people})
        self.assertEqual(status, 200)
        return answer["result"]

    def test_home_record_carries_every_field_with_its_json_type(self):
        status, answer = self.client.json("GET", homes_query(style="洋風"))
        self.assertEqual(status, 200)
        home = answer["homes"][0]
        self.assertEqual(list(home), HOME_KEYS)
        self.assertEqual(home["id"], "2")
        self.assertEqual(home["address"], "東京都渋谷区4-5-6")
        self.assertEqual(home["description"], '広い庭、"露天風呂"付き。\n2階建て。')
        self.assertEqual(home["attribute"], "駐車場, 禁煙")
        self.assertEqual((home["max_people_num"], home["price"]), (2, 8000))
        self.assertIsInstance(home["rate"], float)
        self.assertEqual(home["owner_id"], "8")

    def test_search_filters_combine(self):
        cases = [
            ({}, ["海辺の宿", "森の庵", "湖畔のロッジ"]),
            ({"location": "東京都"}, ["海辺の宿", "森の庵"]),
            ({"style": "和風"}, ["海辺の宿", "湖畔のロッジ"]),
            ({"number_of_people": "3"}, ["海辺の宿", "湖畔のロッジ"]),
            ({"number_of_people": "10", "location": "神奈川県"}, ["湖畔のロッジ"]),
            ({"location": "大阪府"}, []),
            ({"start_date": day(0), "end_date": day(2), "number_of_people": "2", "location": "東京都"},
             ["海辺の宿", "森の庵"]),
        ]
        for params, expected in cases:
            self.assertEqual(self.names(homes_query(**params)), expected, params)

    def test_reserved_nights_hide_the_home_from_date_searches_only(self):
        self.assertTrue(self.reserve("1", day(3), day(5)))
        cases = [
            ({"start_date": day(3), "end_date": day(4)}, False),
            ({"start_date": day(4), "end_date": day(6)}, False),   # second night overlaps
            ({"start_date": day(1), "end_date": day(4)}, False),   # last night overlaps
            ({"start_date": day(5), "end_date": day(6)}, True),    # the check-out day is free
            ({"start_date": day(1), "end_date": day(3)}, True),    # leaves on the arrival day
            ({"start_date": day(4)}, False),                       # start date alone: that night
            ({"start_date": day(5)}, True),
            ({"style": "和風"}, True),                              # no dates, no filter
        ]
        for params, offered in cases:
            self.assertEqual("海辺の宿" in self.names(homes_query(**params)), offered, params)

    def test_reservation_is_listed_then_cancelled(self):
        self.assertTrue(self.reserve("3", day(2), day(4), user="5", people=6))
        status, answer = self.client.json("GET", "/api/v1/user/5/reservation_home")
        self.assertEqual(status, 200)
        [reservation] = answer["reservations"]
        self.assertEqual({k: reservation[k] for k in ("start_date", "end_date", "number_of_people")},
                         {"start_date": day(2), "end_date": day(4), "number_of_people": 6})
        self.assertEqual(reservation["reserve_home"]["name"], "湖畔のロッジ")
        self.assertEqual(self.client.json("GET", "/api/v1/user/6/reservation_home")[1], {"reservations": []})

        target = "/api/v1/reservation_home/" + reservation["reserve_id"]
        self.assertEqual(self.client.json("DELETE", target), (200, {"result": True}))
        self.assertEqual(self.client.json("DELETE", target), (200, {"result": False}))
        self.assertEqual(self.client.json("GET", "/api/v1/user/5/reservation_home")[1], {"reservations": []})
        self.assertIn("湖畔のロッジ", self.names(homes_query(start_date=day(2), end_date=day(4))))
        self.assertTrue(self.reserve("3", day(2), day(4)))

    def test_list_keeps_the_others_in_order_as_reservations_are_cancelled(self):
        stays = [("1", 1), ("2", 1), ("3", 1), ("1", 5), ("2", 5)]
        for home, first in stays:
            self.assertTrue(self.reserve(home, day(first), day(first + 2), user="8"))

        def listed():
            status, answer = self.client.json("GET", "/api/v1/user/8/reservation_home")
            self.assertEqual(status, 200)
            return [(r["reserve_home"]["id"], r["start_date"], r["reserve_id"]) for r in answer["reservations"]]

        remaining = listed()
        self.assertEqual([(home, start) for home, start, _ in remaining], [(h, day(f)) for h, f in stays])
        self.assertEqual(sorted(remaining, key=lambda r: int(r[2])), remaining)
        for index in (2, 0, 2, 1, 0):  # the middle one, the first, the last, ... down to none
            gone = remaining.pop(index)
            self.assertEqual(self.client.json("DELETE", "/api/v1/reservation_home/" + gone[2]),
                             (200, {"result": True}))
            self.assertEqual(listed(), remaining, gone)

    def test_reservation_refusals(self):
        self.assertTrue(self.reserve("2", day(10), day(13)))
        self.assertFalse(self.reserve("2", day(12), day(14)))
        self.assertFalse(self.reserve("2", day(9), day(11), user="2"))
        self.assertFalse(self.reserve("99", day(1), day(2)))
        self.assertTrue(self.reserve("2", day(13), day(14)))  # starts on the other stay's check-out day

    def test_malformed_requests_get_400(self):
        good = {"home_id": "1", "user_id": "1", "start_date": day(1), "end_date": day(2), "number_of_people": 1}
        bodies = [
            b"not json", b"[1]",
            {**good, "start_date": "2021/10/01"},
            {**good, "end_date": day(1)},                     # no night
            {**good, "number_of_people": 0},
            {**good, "number_of_people": "2"},
            {k: v for k, v in good.items() if k != "home_id"},
        ]
        for body in bodies:
            self.assertEqual(self.client.call("POST", "/api/v1/reservation_home", body)[0], 400, body)
        for params in ({"start_date": "tomorrow"}, {"start_date": day(3), "end_date": day(2)},
                       {"number_of_people": "two"}):
            self.assertEqual(self.client.call("GET", homes_query(**params))[0], 400, params)
        self.assertEqual(self.client.call("DELETE", "/api/v1/reservation_home/x1")[2], b'{"result":false}')

    def test_calendar_shows_the_window_with_booked_nights(self):
        self.assertTrue(self.reserve("1", day(0), day(2)))
        status, answer = self.client.json("GET", "/api/v1/home/1/calendar")
        self.assertEqual(status, 200)
        self.assertEqual([item["date"] for item in answer["items"]], [day(i) for i in range(30)])
        self.assertEqual([item["date"] for item in answer["items"] if not item["available"]], [day(0), day(1)])
        self.assertEqual(self.client.call("GET", "/api/v1/home/404/calendar")[0], 404)

    @python_only("it moves the Python target's clock past midnight")
    def test_calendar_keeps_the_window_that_initialize_began(self):
        self.client.json("POST", "/api/v1/initialize", {"reservable_days": 30})
        expected = [day(i) for i in range(30)]

        class AfterMidnight(datetime.date):
            @classmethod
            def today(cls):
                return datetime.date.fromordinal(real_date.today().toordinal() + 1)

        real_date = datetime.date
        with mock.patch.object(datetime, "date", AfterMidnight):
            answer = self.client.json("GET", "/api/v1/home/1/calendar")[1]
        self.assertEqual([item["date"] for item in answer["items"]], expected)

    def test_initialize_drops_reservations_and_uploaded_homes(self):
        self.assertTrue(self.reserve("1", day(1), day(2)))
        upload = ('9,追加の宿,東京都,東京都,2,d,c,a,和風,100,/p1,/p2,/p3,/p4,/p5,4.0,1\n').encode()
        boundary = "b0undary"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"homes.csv\"; filename=\"homes.csv\"\r\n"
                f"Content-Type: application/octet-stream\r\n\r\n").encode() + upload + f"\r\n--{boundary}--\r\n".encode()
        self.assertEqual(self.client.json("POST", "/api/v1/homes", body, {
            "Content-Type": f"multipart/form-data; boundary={boundary}"}), (200, {"count": 1}))
        self.assertIn("追加の宿", self.names(homes_query()))
        self.client.json("POST", "/api/v1/initialize", {"reservable_days": 30})
        self.assertEqual(self.client.json("GET", "/api/v1/user/1/reservation_home")[1], {"reservations": []})
        self.assertNotIn("追加の宿", self.names(homes_query()))


if __name__ == "__main__":
    unittest.main()
