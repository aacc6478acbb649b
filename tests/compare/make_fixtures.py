#!/usr/bin/env python3
"""make_fixtures.py FULL.json OUT_DIR: two schema-3 report documents for the browser check of compare.html,
drawn from the report fixture FULL.json (schema 1): OUT_DIR/base/report.json gains histograms and answer times
per load level (each level a few % slower than the one before); OUT_DIR/new.json
has one operation slower, one faster, one gone and one new under a hostile name, hostile settings texts, and
3,000 failure texts of markup, control characters and long unbroken runs."""
import json
import math
import pathlib
import sys

SCHEME = {"kind": "log-linear", "unit": "ns", "sub_bucket_bits": 6, "min_exponent": 10, "max_exponent": 36,
          "buckets": 26 * 64 + 2, "value": "midpoint"}


def index_of(ns):
    """The bucket of a time in ns, as the scheme states it."""
    sub, lo, hi = SCHEME["sub_bucket_bits"], SCHEME["min_exponent"], SCHEME["max_exponent"]
    if ns < (1 << lo):
        return 0
    e = ns.bit_length() - 1
    if e >= hi:
        return SCHEME["buckets"] - 1
    return 1 + (e - lo) * (1 << sub) + ((ns >> (e - sub)) & ((1 << sub) - 1))


def midpoint_ms(index):
    sub, lo = SCHEME["sub_bucket_bits"], SCHEME["min_exponent"]
    if index == 0:
        return (1 << (lo - 1)) / 1e6
    i = index - 1
    e = lo + (i >> sub)
    width = 1 << (e - sub)
    return (((1 << sub) + (i & ((1 << sub) - 1))) * width + width / 2) / 1e6


def with_histogram(q, scale=1.0):
    """The quantiles object redrawn from answers spread along its own figures (times `scale`), with the
    histogram they fill and the percentiles read from it."""
    n = int(q.get("count", 0))
    if n <= 0:
        return {"count": 0, "mean": 0, "p50": 0, "p90": 0, "p99": 0, "max": 0, "histogram": []}
    knots = [(0.0, q["p50"] * 0.4), (0.5, q["p50"]), (0.9, q["p90"]), (0.99, q["p99"]), (1.0, q["max"])]
    values = []
    for r in range(n):
        p = (r + 0.5) / n
        for (p0, v0), (p1, v1) in zip(knots, knots[1:]):
            if p <= p1:
                values.append(scale * (v0 + (p - p0) / (p1 - p0) * (v1 - v0)))
                break
    counts = {}
    for v in values:
        i = index_of(int(v * 1e6))
        counts[i] = counts.get(i, 0) + 1
    hist = sorted(counts.items())
    top = max(values)

    def at(p):
        rank = max(1, math.ceil(p * n - 1e-9))
        seen = 0
        for i, c in hist:
            seen += c
            if seen >= rank:
                return round(min(midpoint_ms(i), top), 3)

    return {"count": n, "mean": round(sum(values) / n, 3), "p50": at(0.5), "p90": at(0.9), "p99": at(0.99),
            "max": round(top, 3), "histogram": [[i, c] for i, c in hist]}


def schema2(doc, scale_of=lambda name: 1.0):
    doc = json.loads(json.dumps(doc))
    doc["schema"] = 2
    doc["histogram_scheme"] = SCHEME
    for op in doc["operations"]:
        s = scale_of(op["name"])
        op["first_byte"] = with_histogram(op["first_byte"], s)
        op["last_byte"] = with_histogram(op["last_byte"], s)
    for sc in doc["scenarios"]:
        sc["duration"] = with_histogram(sc["duration"])
    for lv in doc["levels"]:
        lv["duration"] = with_histogram(lv["duration"])
        lv["exchange"] = with_histogram(lv["exchange"])
    return doc


def schema3(doc, scale_of=lambda name: 1.0):
    doc = schema2(doc, scale_of)
    doc["schema"] = 3
    levels = [(lv["level"], lv["pool_size"]) for lv in doc["levels"]] or [(0, 3)]
    for op in doc["operations"]:
        q = op["last_byte"]
        per_level = max(12, int(q["count"]) // len(levels))
        op["by_level"] = []
        if q["count"] <= 0:
            continue
        for level, pool in levels:
            grown = {k: q[k] * (1 + 0.04 * level) for k in ("p50", "p90", "p99", "max")}
            entry = with_histogram(dict(grown, count=per_level), scale_of(op["name"]))
            op["by_level"].append({"level": level, "pool_size": pool, "count": entry["count"], "p50": entry["p50"],
                                   "histogram": entry["histogram"]})
    return doc


def main():
    full = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    out = pathlib.Path(sys.argv[2])
    (out / "base").mkdir(parents=True, exist_ok=True)
    base = schema3(full)
    (out / "base" / "report.json").write_text(json.dumps(base, ensure_ascii=False), encoding="utf-8")

    scale = {"GET /api/v1/home/{id}/calendar": 2.2, "GET photo": 0.5}
    new = schema3(full, lambda name: scale.get(name, 1.0))
    hostile = "GET /api/v1/<script>document.documentElement.setAttribute('data-injected','op')</script>\x1b[31m\x00"
    for op in new["operations"]:
        if op["name"] == "GET /api/v1/activities":
            op["name"] = hostile + "x" * 300
    new["settings"]["bench_id"] = "<img src=x onerror=\"document.documentElement.setAttribute('data-injected','id')\">"
    for t in new["timeline"]:
        t["answers"] = round(t["answers"] * 1.1)
        if "calendar" in t.get("groups", {}):
            t["groups"]["calendar"] = {k: v * 2.2 for k, v in t["groups"]["calendar"].items()}
    new["result"]["score"] = round(full["result"]["score"] * 1.12)
    failures = [dict(f, count=f["count"] * 10) if i == 1 else f for i, f in enumerate(new["failures"])]
    for i in range(3000):
        text = (f"GET /api/v1/homes: <b data-injected=\"{i}\">検索結果が一致しません</b> #{i} \x07\x1b[0m "
                + ("予約済みの宿 " * 30 if i % 2 else "y" * 2500))
        failures.append({"text": text, "kind": "check", "count": 1 + i % 7, "first_s": 1.0, "last_s": 2.0,
                         "where": []})
    new["failures"] = failures
    new["result"]["errors_dict"] = {f["text"]: f["count"] for f in failures}
    (out / "new.json").write_text(json.dumps(new, ensure_ascii=False), encoding="utf-8")


if __name__ == "__main__":
    main()
