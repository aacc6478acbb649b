import datetime
import random
import threading
import unittest

from target.tests.support import RunningTarget, day

CLIENTS = 53
ATTEMPTS_PER_CLIENT = 12


class DoubleBookingTest(unittest.TestCase):
    def test_concurrent_overlapping_stays_never_share_a_night(self):
        with RunningTarget() as target:
            accepted, errors = [], []
            lock = threading.Lock()
            start_together = threading.Barrier(CLIENTS)

            def guest(number):
                rng = random.Random(number)
                client = target.client()
                try:
                    start_together.wait(timeout=10)
                    for _ in range(ATTEMPTS_PER_CLIENT):
                        first = rng.randrange(0, 28)
                        nights = rng.randint(1, 3)
                        stay = {"home_id": "2", "user_id": str(number % 10 + 1), "start_date": day(first),
                                "end_date": day(first + nights), "number_of_people": 1}
                        status, answer = client.json("POST", "/api/v1/reservation_home", stay)
                        with lock:
                            if status != 200:
                                errors.append(status)
                            elif answer["result"]:
                                accepted.append((first, nights))
                except Exception as err:  # noqa: BLE001 - reported below, from the test's own thread
                    with lock:
                        errors.append(repr(err))
                finally:
                    client.close()

            threads = [threading.Thread(target=guest, args=(n,)) for n in range(CLIENTS)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=60)
            self.assertEqual(errors, [])
            booked_nights = [first + i for first, nights in accepted for i in range(nights)]
            self.assertEqual(len(booked_nights), len(set(booked_nights)), "a night was booked twice")
            self.assertGreater(len(accepted), 0)

            client = target.client()
            items = client.json("GET", "/api/v1/home/2/calendar")[1]["items"]
            today = datetime.date.today()
            self.assertEqual({(datetime.date.fromisoformat(i["date"]) - today).days for i in items
                              if not i["available"]}, set(booked_nights))
            client.close()


if __name__ == "__main__":
    unittest.main()
