#!/usr/bin/env python3
"""Drives a target with "reserve a home by dates" visits and reports visits per second and the target's CPU.

One visit: search by dates, five photos, reserve, list the user's reservations, search again; each visit gets
its own (home, night), so every reservation must succeed and every check must hold. Several processes with a
few keep-alive connections each keep the probe's own interpreter lock out of the way.
"""

import argparse
import csv
import datetime
import http.client
import json
import multiprocessing
import os
import sys
import time
import urllib.parse


def _cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _get(conn, target):
    conn.request("GET", target, headers={"Connection": "keep-alive"})
    response = conn.getresponse()
    return response.status, response.read()


def _visit(conn, home_id, user, night):
    first = night.isoformat()
    end = (night + datetime.timedelta(days=1)).isoformat()
    search = "/api/v1/homes?" + urllib.parse.urlencode({"end_date": end, "number_of_people": 1, "start_date": first})
    marker = b'"id":"%s"' % home_id.encode()
    status, body = _get(conn, search)
    if status != 200 or marker not in body:
        return "home not offered"
    for n in range(1, 6):
        if _get(conn, f"/api/v1/home/{home_id}/image/{n}")[0] != 200:
            return "photo"
    request = json.dumps({"home_id": home_id, "user_id": user, "start_date": first, "end_date": end,
                          "number_of_people": 1})
    conn.request("POST", "/api/v1/reservation_home", body=request, headers={"Content-Type": "application/json"})
    response = conn.getresponse()
    if response.read() != b'{"result":true}':
        return "reservation refused"
    status, body = _get(conn, f"/api/v1/user/{user}/reservation_home")
    if status != 200 or b'"start_date":"%s"' % first.encode() not in body:
        return "reservation not listed"
    status, body = _get(conn, search)
    if status != 200 or marker in body:
        return "reserved home still offered"
    return None


def _worker(host, port, slots, results):
    conn = http.client.HTTPConnection(host, port, timeout=30)
    failures = {}
    for home_id, user, night in slots:
        try:
            failure = _visit(conn, home_id, user, night)
        except (OSError, http.client.HTTPException) as err:
            failure = f"transport: {err}"
            conn.close()
            conn = http.client.HTTPConnection(host, port, timeout=30)
        if failure:
            failures[failure] = failures.get(failure, 0) + 1
    results.put(failures)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--data", required=True, help="catalogue directory (home1.csv gives the home ids)")
    parser.add_argument("--visits", type=int, default=2000)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--pid", type=int, help="target process, to report its CPU time per visit")
    args = parser.parse_args(argv)

    with open(os.path.join(args.data, "home1.csv"), encoding="utf-8", newline="") as source:
        home_ids = [row[0] for row in csv.reader(source)]
    today = datetime.date.today()
    slots = [(home_ids[i % len(home_ids)], str(i % 10 + 1), today + datetime.timedelta(days=i // len(home_ids)))
             for i in range(args.visits)]
    if args.visits > len(home_ids) * 30:
        print("more visits than free (home, night) pairs in the window", file=sys.stderr)
        return 2

    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=_worker, args=("127.0.0.1", args.port, slots[i::args.connections],
                                                             results)) for i in range(args.connections)]
    cpu_before = _cpu_seconds(args.pid) if args.pid else 0.0
    started = time.monotonic()
    for worker in workers:
        worker.start()
    failures = {}
    for _ in workers:
        for text, count in results.get().items():
            failures[text] = failures.get(text, 0) + count
    for worker in workers:
        worker.join()
    elapsed = time.monotonic() - started
    print(f"{args.visits} visits in {elapsed:.1f} s: {args.visits / elapsed:.0f} visits/s, failures {failures}")
    if args.pid:
        cpu = _cpu_seconds(args.pid) - cpu_before
        print(f"target CPU {cpu:.1f} s, {1000 * cpu / args.visits:.2f} ms per visit")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
