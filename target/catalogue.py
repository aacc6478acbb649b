"""Catalogue rows: reading them from CSV text and writing them as JSON objects."""

import csv
import io
import json
import math

HOME_KEYS = ("id", "name", "address", "location", "max_people_num", "description", "catch_phrase", "attribute",
             "style", "price", "photo_1", "photo_2", "photo_3", "photo_4", "photo_5", "rate", "owner_id")
ACTIVITY_KEYS = HOME_KEYS[:8] + ("category",) + HOME_KEYS[9:]

_INT_COLUMNS = (4, 9)
_RATE_COLUMN = 15


def parse_rows(text, keys):
    """Turns CSV text (no header) into dicts keyed by `keys`; raises ValueError naming the bad line."""
    rows = []
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    try:
        for record in reader:
            if record:
                rows.append(_row(record, keys))
    except (csv.Error, ValueError) as err:
        raise ValueError(f"line {reader.line_num}: {err}") from None
    return rows


def _row(record, keys):
    if len(record) < len(keys) - 1:
        raise ValueError(f"{len(record)} fields, at least {len(keys) - 1} needed")
    values = list(record[:len(keys)])
    if len(values) < len(keys):
        values.append("")  # the owner column is optional
    for column in _INT_COLUMNS:
        values[column] = int(values[column])
    values[_RATE_COLUMN] = float(values[_RATE_COLUMN])
    if not math.isfinite(values[_RATE_COLUMN]):
        raise ValueError(f"rate {record[_RATE_COLUMN]!r} is not a finite number")
    return dict(zip(keys, values))


def read_rows(path, keys):
    with open(path, encoding="utf-8-sig", newline="") as source:
        return parse_rows(source.read(), keys)


def to_json(row):
    """The compact JSON object of one row, as UTF-8 bytes; the key order is that of the row."""
    return json.dumps(row, ensure_ascii=False, separators=(",", ":")).encode()
