#!/usr/bin/env python3
"""many_failures.py IN.json OUT.json: the document with thousands of distinct failure texts, long ones (one
without a single space) and many places each, for the browser test of the page's caps and wrapping."""
import json
import sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
failures = []
for i in range(3000):
    text = f"GET /api/v1/homes: 検索結果が一致しません #{i} " + ("予約済みの宿 " * 40 if i % 2 else "x" * 2500)
    where = [{"operation": "GET /api/v1/homes", "scenario": f"s{k}", "count": 1} for k in range(12)]
    failures.append({"text": text, "kind": "check", "count": 12, "first_s": i * 0.04, "last_s": 120.0, "where": where})
doc["failures"] = failures
doc["result"]["errors_dict"] = {f["text"]: f["count"] for f in failures}
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(doc, out, ensure_ascii=False)
