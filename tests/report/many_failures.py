#!/usr/bin/env python3
"""many_failures.py IN.json OUT.json: the document with thousands of distinct failure texts, long ones (one
without a single space) and many places each, the first 200 with three exhibits of full-size bodies, for the
browser test of the page's caps and wrapping."""
import json
import os
import sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
T = "http://127.0.0.1:41236"


def exhibit(i, k):
    body = json.dumps({"homes": [{"id": n, "name": f"海辺の宿 {n}", "location": "x" * 60} for n in range(40)]},
                      ensure_ascii=False).encode()[:4096].decode("utf-8", "ignore")
    exchanges = [{"method": "GET", "url": f"{T}/api/v1/homes?page={n}&q={'y' * 300}",
                  "request_headers": [{"name": "User-Agent", "value": "agent/1.0"}], "request_body_bytes": 0,
                  "curl": f"curl -i -X GET '{T}/api/v1/homes?page={n}&q={'y' * 300}' -H 'User-Agent: agent/1.0'",
                  "status": 200, "start_ms": n * 10.0, "first_byte_ms": 2.0, "last_byte_ms": 3.0,
                  "response_headers": [{"name": "Content-Type", "value": "application/json"}],
                  "response_body": body, "response_body_bytes": 48213, "response_body_cut": True} for n in range(3)]
    return {"t_s": i * 0.04 + k, "duration_ms": 40.0, "scenario": "s21", "level": 2, "item": {"user": f"u{i:04}"},
            "check": {"step": 2, "what": "the search answer lists the homes asked for",
                      "expected": "z" * 2000, "found": f"#{i}/{k} " + "一致しません " * 200},
            "exchanges": exchanges}


failures = []
for i in range(3000):
    text = f"GET /api/v1/homes: 検索結果が一致しません #{i} " + ("予約済みの宿 " * 40 if i % 2 else "x" * 2500)
    where = [{"operation": "GET /api/v1/homes", "scenario": f"s{k}", "count": 1} for k in range(12)]
    failures.append({"text": text, "kind": "check", "count": 12, "first_s": i * 0.04, "last_s": 120.0, "where": where})
    if i < 200:
        failures[-1]["exhibits"] = [exhibit(i, k) for k in range(3)]
doc["failures"] = failures
doc["exhibits"] = {"kept": 600, "texts": 200, "texts_without": 2800, "left_out": 0, "bytes": 9_000_000,
                   "limit_texts": 200, "per_text": 3}
doc["result"]["errors_dict"] = {f["text"]: f["count"] for f in failures}
os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)  # may run before any render made it
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(doc, out, ensure_ascii=False)
