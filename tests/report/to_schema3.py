#!/usr/bin/env python3
"""to_schema3.py FILE...: rewrites report documents written by hand for an older schema in the shape the
benchmarker writes now (schema 3), in place; documents already at schema 3 are left as they are.

Each set of answer-time figures gains the histogram the recorder would have filled (answers placed along the
figures' own p50, p90, p99 and max), and its percentiles are read back from it as the recorder reads them
(nearest rank, the bucket's midpoint, never past the maximum); the bucket scheme is stated once; each
operation gains its answers per load level, shared among the levels as their exchanges are, each level as much
slower as its own exchanges were."""
import json
import math
import pathlib
import sys

# The recorder's bucket scheme (report/recording/log_histogram.h).
SCHEME = {"kind": "log-linear", "unit": "ns", "sub_bucket_bits": 6, "min_exponent": 10, "max_exponent": 36,
          "buckets": 26 * 64 + 2, "value": "midpoint"}


def index_of(ns):
    sub, lo, hi = SCHEME["sub_bucket_bits"], SCHEME["min_exponent"], SCHEME["max_exponent"]
    if ns < (1 << lo):
        return 0
    e = ns.bit_length() - 1
    if e >= hi:
        return SCHEME["buckets"] - 1
    return 1 + (e - lo) * (1 << sub) + ((ns >> (e - sub)) & ((1 << sub) - 1))


def midpoint_ms(index):
    sub, lo, hi = SCHEME["sub_bucket_bits"], SCHEME["min_exponent"], SCHEME["max_exponent"]
    if index == 0:
        return (1 << (lo - 1)) / 1e6
    if index >= SCHEME["buckets"] - 1:
        return (1 << hi) / 1e6
    i = index - 1
    width = 1 << (lo + (i >> sub) - sub)
    return (((1 << sub) + (i & ((1 << sub) - 1))) * width + width / 2) / 1e6


# The shares of answers at which a set of figures places its answers: the answers up to each share take the
# value at that share, so that the percentiles the figures name are read back and a histogram has a
# dozen buckets rather than hundreds.
SHARES = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99, 1.0]


def answers_along(q, n, scale=1.0):
    """[(ms, answers)] of n answers along the figures of `q` (times `scale`), ascending."""
    if n == 1:
        return [(scale * q["p50"], 1)]
    knots = [(0.0, q["p50"] * 0.4), (0.5, q["p50"]), (0.9, q["p90"]), (0.99, q["p99"]), (1.0, q["max"])]

    def at(p):
        for (p0, v0), (p1, v1) in zip(knots, knots[1:]):
            if p <= p1:
                return scale * (v0 + (p - p0) / (p1 - p0) * (v1 - v0))

    def upto(share):
        return math.ceil(share * n - 1e-9)

    out, below = [], 0
    for k, share in enumerate(SHARES):
        # Of the shares that end at one answer, the last names its value.
        if k + 1 < len(SHARES) and upto(SHARES[k + 1]) == upto(share):
            continue
        out.append((at(share), upto(share) - below))
        below = upto(share)
    return out


def histogram_of(answers):
    counts = {}
    for v, c in answers:
        i = index_of(int(v * 1e6))
        counts[i] = counts.get(i, 0) + c
    return sorted(counts.items())


def percentile(hist, n, top, p):
    rank = max(1, math.ceil(p * n - 1e-9))
    seen = 0
    for i, c in hist:
        seen += c
        if seen >= rank:
            return round(min(midpoint_ms(i), top), 3)
    return 0


def with_histogram(q):
    """The figures of `q` as the recorder writes them: its count, the histogram of answers placed along its
    figures, the percentiles and maximum read from that histogram, and its mean while the answers allow it."""
    n = int(q.get("count", 0))
    if n <= 0:
        return {"count": 0, "mean": 0, "p50": 0, "p90": 0, "p99": 0, "max": 0, "histogram": []}
    answers = answers_along(q, n)
    hist, low, top = histogram_of(answers), answers[0][0], answers[-1][0]
    mean = q["mean"] if low <= q["mean"] <= top else sum(v * c for v, c in answers) / n
    return {"count": n, "mean": round(mean, 3), "p50": percentile(hist, n, top, 0.5),
            "p90": percentile(hist, n, top, 0.9), "p99": percentile(hist, n, top, 0.99), "max": round(top, 3),
            "histogram": [[i, c] for i, c in hist]}


def by_level(op, levels):
    """The operation's answers level by level, levels without answers left out."""
    q = op["last_byte"]
    answered = [lv for lv in levels if lv.get("exchange", {}).get("count", 0) > 0]
    exchanges = sum(lv["exchange"]["count"] for lv in answered)
    if q["count"] <= 0 or exchanges == 0:
        return []
    typical = sum(lv["exchange"]["count"] * lv["exchange"]["p50"] for lv in answered) / exchanges
    out, seen, given = [], 0, 0
    for lv in answered:
        # Shared by running totals, so that the levels' answers add up to the operation's.
        seen += lv["exchange"]["count"]
        n = round(q["count"] * seen / exchanges) - given
        given += n
        if n == 0:
            continue
        answers = answers_along(q, n, lv["exchange"]["p50"] / typical if typical > 0 else 1.0)
        hist = histogram_of(answers)
        out.append({"level": lv["level"], "pool_size": lv["pool_size"], "count": n,
                    "p50": percentile(hist, n, answers[-1][0], 0.5), "histogram": [[i, c] for i, c in hist]})
    return out


def upgrade(doc):
    doc["schema"] = 3
    doc["histogram_scheme"] = SCHEME
    for op in doc.get("operations", []):
        op["first_byte"] = with_histogram(op["first_byte"])
        op["last_byte"] = with_histogram(op["last_byte"])
    for sc in doc.get("scenarios", []):
        sc["duration"] = with_histogram(sc["duration"])
    for lv in doc.get("levels", []):
        lv["duration"] = with_histogram(lv["duration"])
        lv["exchange"] = with_histogram(lv["exchange"])
    for op in doc.get("operations", []):
        op["by_level"] = by_level(op, doc.get("levels", []))
    return doc


def written(doc):
    """One member a line and a list's entries one a line, as the fixtures were written."""
    def value(v):
        if isinstance(v, list) and v:
            return "[\n" + ",\n".join("  " + json.dumps(e, ensure_ascii=False) for e in v) + "\n ]"
        return json.dumps(v, ensure_ascii=False)
    return "{\n" + ",\n".join(f" {json.dumps(k)}: {value(v)}" for k, v in doc.items()) + "\n}\n"


def main():
    for name in sys.argv[1:]:
        path = pathlib.Path(name)
        doc = json.loads(path.read_text(encoding="utf-8"))
        if doc.get("schema", 1) >= 3:
            continue
        path.write_text(written(upgrade(doc)), encoding="utf-8")


if __name__ == "__main__":
    main()
