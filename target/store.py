"""The target's data: homes, activities and reservations in SQLite, with each record's JSON kept ready."""

import contextlib
import os
import sqlite3
import threading

from . import catalogue

_SCHEMA = """
DROP TABLE IF EXISTS homes;
DROP TABLE IF EXISTS activities;
DROP TABLE IF EXISTS home_reservations;
DROP TABLE IF EXISTS home_nights;
DROP TABLE IF EXISTS activity_reservations;
CREATE TABLE homes (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, location TEXT, style TEXT,
                    max_people_num INTEGER);
CREATE INDEX homes_location ON homes(location);
CREATE INDEX homes_style ON homes(style);
CREATE TABLE activities (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, location TEXT, category TEXT,
                         max_people_num INTEGER);
CREATE INDEX activities_location ON activities(location);
CREATE TABLE home_reservations (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,
                                home_id TEXT NOT NULL, start_date TEXT NOT NULL, end_date TEXT NOT NULL,
                                number_of_people INTEGER NOT NULL, listed INTEGER NOT NULL);
CREATE INDEX home_reservations_user ON home_reservations(user_id, id);
-- One row per booked night: the primary key is what keeps two reservations off the same night.
CREATE TABLE home_nights (home_id TEXT NOT NULL, night TEXT NOT NULL, reservation_id INTEGER NOT NULL,
                          PRIMARY KEY (home_id, night)) WITHOUT ROWID;
CREATE INDEX home_nights_reservation ON home_nights(reservation_id);
CREATE TABLE activity_reservations (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,
                                    activity_id TEXT NOT NULL, date TEXT NOT NULL,
                                    number_of_people INTEGER NOT NULL);
CREATE INDEX activity_reservations_user ON activity_reservations(user_id, id);
"""


class Store:
    """All reads and writes go through one connection under one lock, so a reservation's check and insert
    are never interleaved with another's; sqlite releases the GIL while it works, so JSON assembly in other
    threads goes on meanwhile."""

    def __init__(self, data_dir, faults=frozenset()):
        self._data_dir = data_dir
        self._faults = frozenset(faults)
        self._lock = threading.Lock()
        self._db = sqlite3.connect(":memory:", check_same_thread=False, isolation_level=None)
        self._db.executescript(_SCHEMA)
        # id → ready JSON bytes of the record; replaced as a whole on reset, extended by uploads.
        self._home_json = {}
        self._activity_json = {}

    # --- catalogue -----------------------------------------------------------------------------------

    def reset(self):
        """Empties every table and loads home1.csv and activity1.csv; raises OSError/ValueError on a bad file."""
        homes = catalogue.read_rows(os.path.join(self._data_dir, "home1.csv"), catalogue.HOME_KEYS)
        activities = catalogue.read_rows(os.path.join(self._data_dir, "activity1.csv"), catalogue.ACTIVITY_KEYS)
        with self._lock:
            self._db.executescript(_SCHEMA)
            home_json, activity_json = {}, {}
            self._insert(homes, "homes", "style", home_json)
            self._insert(activities, "activities", "category", activity_json)
            self._home_json, self._activity_json = home_json, activity_json

    def add_homes(self, rows):
        with self._lock:
            home_json = dict(self._home_json)
            self._insert(rows, "homes", "style", home_json)
            self._home_json = home_json
        return len(rows)

    @contextlib.contextmanager
    def _transaction(self, mode=""):
        self._db.execute(f"BEGIN {mode}")
        try:
            yield
        except BaseException:
            self._db.execute("ROLLBACK")
            raise
        self._db.execute("COMMIT")

    def _insert(self, rows, table, kind_key, json_by_id):
        with self._transaction():
            self._insert_rows(rows, table, kind_key, json_by_id)

    def _insert_rows(self, rows, table, kind_key, json_by_id):
        for row in rows:
            if not row["id"]:
                row["id"] = f"{table[0]}{len(json_by_id) + 1}"
            # An upload that repeats an id replaces that record.
            self._db.execute(f"DELETE FROM {table} WHERE id = ?", (row["id"],))
            self._db.execute(f"INSERT INTO {table} (id, location, {kind_key}, max_people_num) VALUES (?, ?, ?, ?)",
                             (row["id"], row["location"], row[kind_key], row["max_people_num"]))
            json_by_id[row["id"]] = catalogue.to_json(row)

    def has_home(self, home_id):
        return home_id in self._home_json

    def has_activity(self, activity_id):
        return activity_id in self._activity_json

    # --- searches ------------------------------------------------------------------------------------

    def search_homes(self, location="", style="", people=0, first_night="", end_night=""):
        """JSON of the homes that match; with nights given, only homes free on every night in
        [first_night, end_night)."""
        clauses, params = [], []
        if location:
            clauses.append("location = ?")
            params.append(location)
        if style:
            clauses.append("style = ?")
            params.append(style)
        if people:
            clauses.append("max_people_num >= ?")
            params.append(people)
        if first_night and "reserved-still-offered" not in self._faults:
            clauses.append("NOT EXISTS (SELECT 1 FROM home_nights n WHERE n.home_id = homes.id"
                           " AND n.night >= ? AND n.night < ?)")
            params += [first_night, end_night]
        where = " WHERE " + " AND ".join(clauses) if clauses else ""
        with self._lock:
            ids = self._db.execute(f"SELECT id FROM homes{where} ORDER BY seq", params).fetchall()
            home_json = self._home_json
        return b'{"count":%d,"homes":[%s]}' % (len(ids), b",".join(home_json[i] for (i,) in ids))

    def search_activities(self, location="", people=0):
        clauses, params = [], []
        if location:
            clauses.append("location = ?")
            params.append(location)
        if people:
            clauses.append("max_people_num >= ?")
            params.append(people)
        where = " WHERE " + " AND ".join(clauses) if clauses else ""
        with self._lock:
            ids = self._db.execute(f"SELECT id FROM activities{where} ORDER BY seq", params).fetchall()
            activity_json = self._activity_json
        return b'{"count":%d,"activities":[%s]}' % (len(ids), b",".join(activity_json[i] for (i,) in ids))

    def calendar(self, home_id, dates):
        """JSON of the home's availability on each of `dates` (ascending date texts)."""
        with self._lock:
            taken = {n for (n,) in self._db.execute(
                "SELECT night FROM home_nights WHERE home_id = ? AND night >= ? AND night <= ?",
                (home_id, dates[0], dates[-1]))}
        if "calendar-ignores" in self._faults:
            taken = set()
        items = b",".join(b'{"date":"%s","available":%s}' % (d.encode(), b"false" if d in taken else b"true")
                          for d in dates)
        return b'{"items":[%s]}' % items

    # --- reservations --------------------------------------------------------------------------------

    def reserve_home(self, home_id, user_id, start_date, end_date, people, nights):
        """True when every night was free and is now booked; false when one is taken or the home unknown."""
        if home_id not in self._home_json:
            return False
        listed = 0 if "unlisted-reservation" in self._faults else 1
        try:
            with self._lock, self._transaction("IMMEDIATE"):
                reservation = self._db.execute(
                    "INSERT INTO home_reservations (user_id, home_id, start_date, end_date, number_of_people,"
                    " listed) VALUES (?, ?, ?, ?, ?, ?)",
                    (user_id, home_id, start_date, end_date, people, listed)).lastrowid
                self._db.executemany("INSERT INTO home_nights (home_id, night, reservation_id) VALUES (?, ?, ?)",
                                     [(home_id, night, reservation) for night in nights])
        except sqlite3.IntegrityError:
            return False  # a night is taken
        return True

    def reserve_activity(self, activity_id, user_id, date, people):
        if activity_id not in self._activity_json:
            return False
        with self._lock:
            self._db.execute("INSERT INTO activity_reservations (user_id, activity_id, date, number_of_people)"
                             " VALUES (?, ?, ?, ?)", (user_id, activity_id, date, people))
        return True

    def cancel_home(self, reserve_id):
        if not (reserve_id.isascii() and reserve_id.isdigit()):
            return False
        with self._lock:
            if "cancel-keeps" in self._faults:
                return self._db.execute("SELECT 1 FROM home_reservations WHERE id = ?",
                                        (int(reserve_id),)).fetchone() is not None
            with self._transaction():
                self._db.execute("DELETE FROM home_nights WHERE reservation_id = ?", (int(reserve_id),))
                gone = self._db.execute("DELETE FROM home_reservations WHERE id = ?", (int(reserve_id),)).rowcount
        return gone > 0

    def cancel_activity(self, reserve_id):
        if not (reserve_id.isascii() and reserve_id.isdigit()):
            return False
        with self._lock:
            if "cancel-keeps" in self._faults:
                return self._db.execute("SELECT 1 FROM activity_reservations WHERE id = ?",
                                        (int(reserve_id),)).fetchone() is not None
            gone = self._db.execute("DELETE FROM activity_reservations WHERE id = ?", (int(reserve_id),)).rowcount
        return gone > 0

    def home_reservations(self, user_id):
        with self._lock:
            rows = self._db.execute(
                "SELECT id, home_id, start_date, end_date, number_of_people FROM home_reservations"
                " WHERE user_id = ? AND listed = 1 ORDER BY id", (user_id,)).fetchall()
            home_json = self._home_json
        items = b",".join(
            b'{"reserve_id":"%d","start_date":"%s","end_date":"%s","number_of_people":%d,"reserve_home":%s}'
            % (rid, start.encode(), end.encode(), people, home_json[home]) for rid, home, start, end, people in rows)
        return b'{"reservations":[%s]}' % items

    def activity_reservations(self, user_id):
        with self._lock:
            rows = self._db.execute(
                "SELECT id, activity_id, date, number_of_people FROM activity_reservations"
                " WHERE user_id = ? ORDER BY id", (user_id,)).fetchall()
            activity_json = self._activity_json
        items = b",".join(
            b'{"reserve_id":"%d","reserve_date":"%s","number_of_people":%d,"reserve_activity":%s}'
            % (rid, date.encode(), people, activity_json[activity]) for rid, activity, date, people in rows)
        return b'{"reservations":[%s]}' % items
