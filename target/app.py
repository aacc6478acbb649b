"""The API: turns one request (method, target, headers, body) into one answer (status, headers, body)."""

import datetime
import json
import re
import sys
import time
import urllib.parse

from . import catalogue, multipart, photos
from .slow_routes import delay_of

BOT_USER_AGENTS = frozenset(["TRELLIS-BOT", "heron-Crawler", "AI-Pomelo", "Quill-scraper", "Marble-Spider",
                             "sleepy-agent", "scraping-lantern", "relayingMachine"])
FAULTS = ("unlisted-reservation", "reserved-still-offered", "cancel-keeps", "calendar-ignores", "photo-404", "slow",
          "bot-403")
JSON_TYPE = "application/json; charset=utf-8"
_DATE = re.compile(r"\d{4}-\d{2}-\d{2}\Z")
_COUNT = re.compile(r"\d{1,9}\Z")
_LONGEST_STAY = 366


class BadRequest(Exception):
    pass


class Answer:
    __slots__ = ("status", "body", "content_type", "headers")

    def __init__(self, status, body, content_type=JSON_TYPE, headers=()):
        self.status, self.body, self.content_type, self.headers = status, body, content_type, headers


def _json(status, value):
    return Answer(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())


def _result(ok):
    return Answer(200, b'{"result":true}' if ok else b'{"result":false}')


def _date(text, what):
    if not isinstance(text, str) or not _DATE.match(text):
        raise BadRequest(f"{what} must be a date written YYYY-MM-DD")
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        raise BadRequest(f"{what} is not a calendar date") from None


def _count(text, what):
    if not _COUNT.match(text):
        raise BadRequest(f"{what} must be a whole number")
    return int(text)


def _nights(first, end):
    """Date texts of the nights from `first` up to the day before `end`."""
    length = (end - first).days
    if length <= 0 or length > _LONGEST_STAY:
        raise BadRequest("the end date must be 1 to 366 days after the start date")
    return [(first + datetime.timedelta(days=i)).isoformat() for i in range(length)]


def _identifier(value, what):
    """Identifiers arrive as JSON strings; plain integers are taken too."""
    if isinstance(value, str) and value:
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    raise BadRequest(f"{what} must be a non-empty string")


def _party(value):
    if not isinstance(value, int) or isinstance(value, bool) or value < 1:
        raise BadRequest("number_of_people must be a positive integer")
    return value


def _object(body):
    try:
        value = json.loads(body)
    except (UnicodeDecodeError, ValueError):
        raise BadRequest("the body is not JSON") from None
    if not isinstance(value, dict):
        raise BadRequest("the body must be a JSON object")
    return value


class App:
    def __init__(self, store, bots="serve", faults=(), delay=2.0, slow_routes=()):
        self.store = store
        self.slow_routes = tuple(slow_routes)
        self.refuse_bots = bots == "refuse"
        self.faults = frozenset(faults)
        self.delay = delay if "slow" in self.faults else 0.0
        self.reservable_days = 30
        self.first_day = None  # the calendar's first date, fixed by initialize
        self._routes = {
            ("initialize",): {"POST": self.initialize},
            ("homes",): {"GET": self.search_homes, "POST": self.upload_homes},
            ("activities",): {"GET": self.search_activities},
            ("reservation_home",): {"POST": self.reserve_home},
            ("reservation_activity",): {"POST": self.reserve_activity},
            ("reservation_home", None): {"DELETE": self.cancel_home},
            ("reservation_activity", None): {"DELETE": self.cancel_activity},
            ("user", None, "reservation_home"): {"GET": self.user_homes},
            ("user", None, "reservation_activity"): {"GET": self.user_activities},
            ("home", None, "calendar"): {"GET": self.calendar},
            ("home", None, "image", None): {"GET": self.home_photo},
            ("activity", None, "image", None): {"GET": self.activity_photo},
        }

    def handle(self, method, target, headers, body):
        """Never raises: a fault in a handler becomes a 500 answer."""
        delay = self.delay + delay_of(self.slow_routes, method, target)
        if delay:
            time.sleep(delay)
        user_agent = headers.get("User-Agent", "")
        if user_agent in BOT_USER_AGENTS:
            if "bot-403" in self.faults:
                return _json(403, {"error": "bots are not welcome"})
            if self.refuse_bots:
                return _json(503, {"error": "bots are turned away"})
        path, _, query = target.partition("?")
        handler, args = self._route(method, path)
        if handler is None:
            return args
        try:
            return handler(*args, query=urllib.parse.parse_qs(query), headers=headers, body=body)
        except BadRequest as err:
            return _json(400, {"error": str(err)})
        except Exception as err:  # noqa: BLE001 - the connection must get an answer whatever went wrong
            print(f"target: {method} {target}: {err!r}", file=sys.stderr)
            return _json(500, {"error": "internal error"})

    def _route(self, method, path):
        segments = [urllib.parse.unquote(s) for s in path.split("/")]
        if segments[:3] == ["", "api", "v1"]:
            rest = segments[3:]
            for pattern, methods in self._routes.items():
                if len(pattern) == len(rest) and all(p is None or p == s for p, s in zip(pattern, rest)):
                    if method not in methods:
                        return None, Answer(405, b'{"error":"method not allowed"}',
                                            headers=(("Allow", ", ".join(methods)),))
                    return methods[method], [s for p, s in zip(pattern, rest) if p is None]
        return None, _json(404, {"error": "not found"})

    # --- handlers: each takes the path's variable segments, then query, headers and body ------------------

    def initialize(self, query, headers, body):
        request = _object(body) if body.strip() else {}
        days = request.get("reservable_days", 30)
        if not isinstance(days, int) or isinstance(days, bool) or not 1 <= days <= 365:
            raise BadRequest("reservable_days must be an integer from 1 to 365")
        try:
            self.store.reset()
        except (OSError, ValueError) as err:
            return _json(500, {"error": f"cannot load the catalogue: {err}"})
        self.reservable_days = days
        # The benchmarker fixes its window of dates when its run starts: a run that crosses midnight must
        # still find the first night in the calendar.
        self.first_day = datetime.date.today()
        return _json(200, {"language": "python"})

    def search_homes(self, query, headers, body):
        first, end = _last(query, "start_date"), _last(query, "end_date")
        first_night = end_night = ""
        if first or end:
            # One date alone asks about a single night: the start night, or the last night before the end.
            first_day = _date(first, "start_date") if first else _date(end, "end_date") - datetime.timedelta(days=1)
            end_day = _date(end, "end_date") if end else first_day + datetime.timedelta(days=1)
            nights = _nights(first_day, end_day)
            first_night, end_night = nights[0], end_day.isoformat()
        people = _last(query, "number_of_people")
        return Answer(200, self.store.search_homes(
            location=_last(query, "location"), style=_last(query, "style"),
            people=_count(people, "number_of_people") if people else 0,
            first_night=first_night, end_night=end_night))

    def search_activities(self, query, headers, body):
        date = _last(query, "date")
        if date:
            _date(date, "date")  # every day is bookable; the date only has to be one
        people = _last(query, "number_of_people")
        return Answer(200, self.store.search_activities(
            location=_last(query, "location"), people=_count(people, "number_of_people") if people else 0))

    def reserve_home(self, query, headers, body):
        request = _object(body)
        first = _date(request.get("start_date"), "start_date")
        end = _date(request.get("end_date"), "end_date")
        nights = _nights(first, end)
        return _result(self.store.reserve_home(
            _identifier(request.get("home_id"), "home_id"), _identifier(request.get("user_id"), "user_id"),
            first.isoformat(), end.isoformat(), _party(request.get("number_of_people")), nights))

    def reserve_activity(self, query, headers, body):
        request = _object(body)
        date = _date(request.get("date"), "date")
        return _result(self.store.reserve_activity(
            _identifier(request.get("activity_id"), "activity_id"), _identifier(request.get("user_id"), "user_id"),
            date.isoformat(), _party(request.get("number_of_people"))))

    def cancel_home(self, reserve_id, query, headers, body):
        return _result(self.store.cancel_home(reserve_id))

    def cancel_activity(self, reserve_id, query, headers, body):
        return _result(self.store.cancel_activity(reserve_id))

    def user_homes(self, user_id, query, headers, body):
        return Answer(200, self.store.home_reservations(user_id))

    def user_activities(self, user_id, query, headers, body):
        return Answer(200, self.store.activity_reservations(user_id))

    def calendar(self, home_id, query, headers, body):
        if not self.store.has_home(home_id):
            return _json(404, {"error": "no such home"})
        first = self.first_day or datetime.date.today()
        dates = [(first + datetime.timedelta(days=i)).isoformat() for i in range(self.reservable_days)]
        return Answer(200, self.store.calendar(home_id, dates))

    def home_photo(self, home_id, number, query, headers, body):
        return self._photo(self.store.has_home(home_id), number)

    def activity_photo(self, activity_id, number, query, headers, body):
        return self._photo(self.store.has_activity(activity_id), number)

    def _photo(self, known, number):
        image = photos.IMAGES.get(number) if known else None
        if image is None or "photo-404" in self.faults:
            return _json(404, {"error": "no such photo"})
        data, tag = image
        # Always the full image: the benchmarker counts a 304 as a failed fetch.
        return Answer(200, data, "image/png", (("ETag", tag), ("Cache-Control", "max-age=60")))

    def upload_homes(self, query, headers, body):
        boundary = multipart.boundary_of(headers.get("Content-Type", ""))
        if boundary is None:
            raise BadRequest("expected multipart/form-data with a boundary")
        try:
            fields = multipart.parts(body, boundary)
        except ValueError as err:
            raise BadRequest(str(err)) from None
        if "homes.csv" not in fields:
            raise BadRequest('no part named "homes.csv"')
        try:
            rows = catalogue.parse_rows(fields["homes.csv"].decode("utf-8-sig"), catalogue.HOME_KEYS)
        except (UnicodeDecodeError, ValueError) as err:
            raise BadRequest(f"homes.csv: {err}") from None
        return _json(200, {"count": self.store.add_homes(rows)})


def _last(query, key):
    values = query.get(key)
    return values[-1] if values else ""
