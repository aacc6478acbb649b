"""The sampling and the figures of scripts/measure-run.sh.

measure_run.py sample --pid PID --port PORT --out DIR
    Watches the benchmarker (PID, once it has become the benchmarker) until it ends: each second its CPU (from
    /proc/PID/stat), its peak memory (VmHWM) and the bytes it has received from the target (the bytes_received of
    its TCP connections to PORT, as ss reports them); every 10 s the size of the ten users' home reservation lists,
    read from the target; and the lines it prints about levels, uploads and its own saturation, each with when it
    came (read from its standard output's file every few ms). Writes DIR/samples.json.
measure_run.py summarize DIR REPORT_DIR
    Prints the figures of one run from DIR/samples.json and REPORT_DIR/report.json.
"""

import http.client
import json
import os
import re
import subprocess
import sys
import threading
import time

LIST_EVERY_S = 10
USERS = [str(n) for n in range(1, 11)]
LIST_ROUTE = "GET /api/v1/user/{id}/reservation_home"
BOTTLENECK = "the benchmarker itself is the bottleneck"
WATCHED = (BOTTLENECK, "BENCHMARK LEVEL: ", "POSTING ADDTIONAL HOME FILE", "DATA ADDED!!")


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def _cpu_ticks(pid):
    fields = _read(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def _hwm_kb(pid):
    for line in _read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


class ReceivedBytes:
    """Bytes the tool received over its connections to the target; a connection that closes between two looks
    loses what it received since the last one (the tool keeps its connections, so that is little)."""

    def __init__(self, port):
        self.port = port
        self.seen = {}  # local address → bytes_received when last seen
        self.total = 0

    def look(self):
        try:
            out = subprocess.run(["ss", "-Htin", f"dport = :{self.port}"], capture_output=True, text=True,
                                 timeout=5).stdout
        except (OSError, subprocess.TimeoutExpired):
            return self.total
        now, local = {}, None
        for line in out.splitlines():
            if not line.startswith((" ", "\t")):
                parts = line.split()
                local = parts[3] if len(parts) >= 5 else None
                continue
            match = re.search(r"bytes_received:(\d+)", line)
            if match and local:
                now[local] = int(match.group(1))
        for local, received in now.items():
            self.total += max(0, received - self.seen.get(local, 0))
        self.seen = now
        return self.total


def _list_sizes(port, stop, out):
    """Every LIST_EVERY_S s: (t, mean bytes of the users' home reservation lists), read over one connection."""
    started = time.monotonic()
    while not stop.wait(LIST_EVERY_S):
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            sizes = []
            for user in USERS:
                conn.request("GET", f"/api/v1/user/{user}/reservation_home", headers={"User-Agent": "measure-run"})
                response = conn.getresponse()
                sizes.append(len(response.read()))
            conn.close()
            out.append([round(time.monotonic() - started, 1), sum(sizes) / len(sizes)])
        except (OSError, http.client.HTTPException):
            pass


def _watch_console(pid, started, stop, lines):
    """Appends [t, line] for each watched line the tool prints, t when it was seen (within a few ms)."""
    try:
        console = open(f"/proc/{pid}/fd/1", "rb")  # stays readable after the run's folder is removed
    except OSError:
        return
    tail = b""
    while True:
        ended = stop.is_set()
        tail += console.read()
        *complete, tail = tail.split(b"\n")
        now = round(time.monotonic() - started, 4)
        for line in complete:
            text = line.decode("utf-8", "replace")
            if any(w in text for w in WATCHED):
                lines.append([now, text.split("] ", 1)[-1]])
        if ended:
            return
        time.sleep(0.002)


def sample(pid, port, out_dir):
    # Wait for taskset and env to become the benchmarker (they exec it), so that its CPU and memory are the tool's.
    while True:
        try:
            if _read(f"/proc/{pid}/comm").strip() not in ("bash", "taskset", "env"):
                break
        except OSError:
            return
        time.sleep(0.01)
    clock_tick = os.sysconf("SC_CLK_TCK")
    started = time.monotonic()
    lists, lines, stop = [], [], threading.Event()
    threading.Thread(target=_list_sizes, args=(port, stop, lists), daemon=True).start()
    console = threading.Thread(target=_watch_console, args=(pid, started, stop, lines), daemon=True)
    console.start()
    received = ReceivedBytes(port)
    seconds, last_cpu, hwm = [], 0, 0
    next_second = started
    while True:
        try:
            last_cpu = _cpu_ticks(pid)
            hwm = max(hwm, _hwm_kb(pid))
        except OSError:
            break
        if time.monotonic() >= next_second:
            seconds.append([round(time.monotonic() - started, 3), last_cpu / clock_tick, received.look()])
            next_second += 1
        time.sleep(0.1)
    stop.set()
    console.join()
    path = os.path.join(out_dir, "samples.json")
    with open(path + ".partial", "w") as f:
        json.dump({"seconds": seconds, "cpu_s": last_cpu / clock_tick, "hwm_kb": hwm, "lists": lists,
                   "lines": lines}, f)
    os.replace(path + ".partial", path)  # whole, for the script that waits for it


def _fit(rows):
    """Least squares of cpu ≈ a·answers + b·mb over the rows (answers, mb, cpu), neither part below 0 (when one
    would be, the other is fitted alone); returns a, b, r², and which part was held at 0 (or None)."""
    saa = sum(r[0] * r[0] for r in rows)
    sab = sum(r[0] * r[1] for r in rows)
    sbb = sum(r[1] * r[1] for r in rows)
    sac = sum(r[0] * r[2] for r in rows)
    sbc = sum(r[1] * r[2] for r in rows)
    det = saa * sbb - sab * sab
    if not rows or det == 0:
        return None
    a = (sac * sbb - sbc * sab) / det
    b = (saa * sbc - sab * sac) / det
    held = None
    if a < 0:
        a, b, held = 0.0, sbc / sbb, "answers"
    elif b < 0:
        a, b, held = sac / saa, 0.0, "MB"
    mean = sum(r[2] for r in rows) / len(rows)
    total = sum((r[2] - mean) ** 2 for r in rows)
    residual = sum((r[2] - a * r[0] - b * r[1]) ** 2 for r in rows)
    return a, b, (1 - residual / total) if total else float("nan"), held


def _correlation(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) ** 2 for x in xs)
    syy = sum((y - my) ** 2 for y in ys)
    return sxy / (sxx * syy) ** 0.5 if sxx and syy else float("nan")


def _kb(n):
    return f"{n / 1024:,.1f} KB"


def summarize(out_dir, report_dir):
    samples = json.loads(_read(os.path.join(out_dir, "samples.json")))
    report_path = os.path.join(report_dir, "report.json")
    report = json.loads(_read(report_path))
    result = report["result"]
    visits = result["success_count"] + result["failure_count"]
    # A level's event names it, or a window of levels ("level 32–33").
    levels = [n for e in report["events"] if e["kind"] == "level"
              for first, last in [re.search(r"(\d+)(?:\D+(\d+))?$", e["label"]).groups()]
              for n in range(int(first), int(last or first) + 1)]
    cores = report["settings"]["cores"]
    rows = []

    # Per second: the tool's CPU and the MB it received (sampled), and the answers it got (the report's timeline,
    # whose second t starts t s after the run began; the sampler's seconds start when the benchmarker did).
    answers = {s["t"]: s["answers"] for s in report["timeline"] if s.get("level") is not None}
    series = samples["seconds"]
    fit_rows = []
    for (t0, cpu0, bytes0), (_, cpu1, bytes1) in zip(series, series[1:]):
        k = round(t0)
        if answers.get(k):
            fit_rows.append((answers[k], (bytes1 - bytes0) / 1e6, cpu1 - cpu0))
    fitted = _fit(fit_rows)

    operations = {o["name"]: o for o in report["operations"]}
    body_bytes = sum(o["bytes_raw"] for o in report["operations"])
    wire_bytes = series[-1][2] if series else 0
    rows.append(("benchmarker", os.environ.get("MEASURE_BENCHMARKER", "?")))
    rows.append(("visits", f"{visits:,} ({result['success_count']:,} success + {result['failure_count']:,} failure)"))
    rows.append(("levels reached", f"{max(levels) if levels else 'none'}"))
    rows.append(("score", f"{result['score']:,} (pass: {str(result['pass']).lower()}, language {result['language']})"))
    rows.append(("tool CPU", f"{samples['cpu_s']:.2f} CPU-s on {cores} core{'s' if cores != 1 else ''}, "
                             f"{samples['cpu_s'] * 1e3 / visits:.3f} ms per visit" if visits else "n/a"))
    if fitted:
        a, b, r2, held = fitted
        answered = sum(r[0] for r in fit_rows)
        mb = sum(r[1] for r in fit_rows)
        cpu = sum(r[2] for r in fit_rows)
        rows.append(("tool cost split", f"{a * 1e6:.1f} us per answer + {b * 1e3:.3f} ms per MB received "
                                         f"(least squares over {len(fit_rows)} s; r² {r2:.2f}; of those seconds' "
                                         f"{cpu:.1f} CPU-s, answers {a * answered / cpu:.0%}, MB {b * mb / cpu:.0%})"))
        together = _correlation([r[0] for r in fit_rows], [r[1] for r in fit_rows])
        note = f"answers and MB per second correlate at {together:.2f}"
        if held:
            note += f"; the {held} part came out below 0 and is held at 0, the other fitted alone"
        rows.append(("", note))
    else:
        rows.append(("tool cost split", "n/a (no seconds with answers sampled)"))
    if visits:
        rows.append(("bytes per visit", f"{_kb(body_bytes / visits)} of bodies (report.json), "
                                        f"{_kb(wire_bytes / visits)} on the wire (TCP, heads included)"))
    listed = operations.get(LIST_ROUTE)
    if listed and listed["count"]:
        over_time = ", ".join(f"{t:.0f} s {_kb(size)}" for t, size in samples["lists"])
        rows.append(("list route", f"{_kb(listed['bytes_raw'] / listed['count'])} per answer over the run "
                                   f"({listed['count']:,} answers, {listed['bytes_raw'] / max(body_bytes, 1):.0%} of "
                                   f"the bodies' bytes)"))
        rows.append(("list over time", f"mean of the 10 users' lists: {over_time or 'not sampled'}"))
    rows.append(("tool peak RSS", f"{samples['hwm_kb'] / 1024:.1f} MiB (VmHWM)"))
    counters = dict(line.split() for line in _read(os.path.join(out_dir, "counters")).splitlines()
                    if len(line.split()) == 2) if os.path.exists(os.path.join(out_dir, "counters")) else {}
    if "body_budget_peak" in counters:
        rows.append(("body budget peak", f"{int(counters['body_budget_peak']) / 2**20:.1f} MiB of bodies held at once, "
                                         f"of {int(counters['body_budget_limit']) / 2**20:.0f} MiB"))
    else:
        rows.append(("body budget peak", "in bench-run.sh's lines above"))
    rows.append(("report.json", f"{os.path.getsize(report_path) / 1e6:.2f} MB, {len(report['levels'])} level rows "
                                f"for {len(levels)} levels"))

    # The pool's idle slot time: a level's pool size × its time, less its visits × their mean time. It holds the
    # work between levels (the next batch, the uploads) and the drain at each level's end, when the last visits
    # run with slots free; the tool prints nothing when a level's last visit ends, so the two are not told apart.
    # Only rows of one level each: the last row runs to the report's end (and may hold several levels).
    spans = [(row, after["start_s"] - row["start_s"]) for row, after in zip(report["levels"], report["levels"][1:])
             if after["level"] == row["level"] + 1]
    slots = sum(row["pool_size"] * span for row, span in spans)
    busy = sum(row["visits"] * row["duration"]["mean"] / 1e3 for row, _ in spans)
    if slots:
        worst = max(spans, key=lambda rs: 1 - rs[0]["visits"] * rs[0]["duration"]["mean"] / 1e3
                    / max(rs[0]["pool_size"] * rs[1], 1e-9))
        worst_idle = 1 - worst[0]["visits"] * worst[0]["duration"]["mean"] / 1e3 / (worst[0]["pool_size"] * worst[1])
        rows.append(("pool idle", f"{1 - busy / slots:.2%} of the pool's slot time in levels 0-{spans[-1][0]['level']} "
                                  f"(the work between levels and each level's drain); most at level "
                                  f"{worst[0]['level']}: {worst_idle:.1%}"))
    # The gap proper: each row's idle_before_s, from the last visit of a level to the next level's start.
    if report["levels"] and "idle_before_s" in report["levels"][0]:
        idle = sum(row["idle_before_s"] for row in report["levels"])
        # To the end of the load (its event), not to the report's end ten seconds later.
        ended = [e["t_s"] for e in report.get("events", []) if e.get("kind") == "end"]
        load_s = (ended[0] if ended else report["levels"][-1]["end_s"]) - report["levels"][0]["start_s"]
        most = max(report["levels"], key=lambda row: row["idle_before_s"])
        rows.append(("idle between levels", f"{idle:.3f} s, {idle / max(load_s, 1e-9):.2%} of the load run's "
                                            f"{load_s:.0f} s (the next batch and the uploads, the drain left out); "
                                            f"most before level {most['level']}: {most['idle_before_s'] * 1e3:.0f} ms"))
    # An upload's gap is seen on the console: from the line before the upload to the next level's line.
    watched = samples["lines"]
    uploads = []
    for i, (t, text) in enumerate(watched):
        if "POSTING ADDTIONAL HOME FILE" in text:
            following = next((u for u, later in watched[i + 1:] if "BENCHMARK LEVEL: " in later), None)
            if following is not None:
                uploads.append((following - t) * 1e3)
    level_times = [t for t, text in watched if "BENCHMARK LEVEL: " in text]
    if uploads:
        rows.append(("gap between levels", "uploads (upload, model, next batch): " +
                     ", ".join(f"{u:.0f} ms" for u in uploads) +
                     f"; levels start every {(level_times[-1] - level_times[0]) / max(len(level_times) - 1, 1):.2f} s "
                     f"on average"))
    else:
        rows.append(("gap between levels", "no upload seen on the console"))

    saturation = report["saturation"]
    lines = [text[text.index(BOTTLENECK):] for _, text in watched if BOTTLENECK in text]
    tool_cpu = [s["tool_cpu"] for s in saturation["samples"] if s.get("level", -1) >= 0]
    summary = (f"tool CPU {sum(tool_cpu) / len(tool_cpu):.0%} of its cores on average in the load run, at most "
               f"{max(tool_cpu):.0%}; machine ≥ 90 % busy for {saturation['machine_full_s']} s, the tool "
               f"{saturation['tool_share_when_full']:.0%} of it then") if tool_cpu else "no samples"
    if lines:
        rows.append(("saturation watch", f"the tool was the bottleneck ({len(lines)} line"
                                         f"{'s' if len(lines) != 1 else ''}):"))
        rows += [("", line) for line in lines]
    else:
        rows.append(("saturation watch", "no bottleneck line: the tool never held 90 % of its cores for 3 s"))
    rows.append(("", summary))
    width = max(len(k) for k, _ in rows)
    for key, value in rows:
        print(f"{key:<{width}}  {value}")


def main(argv):
    if len(argv) == 8 and argv[1] == "sample" and argv[2::2] == ["--pid", "--port", "--out"]:
        sample(int(argv[3]), int(argv[5]), argv[7])
    elif len(argv) == 4 and argv[1] == "summarize":
        summarize(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
