#!/usr/bin/env python3
"""Opens a report.html in headless Chromium from disk and checks what the browser rendered.

  check_report_html.py REPORT.html [--json REPORT.json] [--screenshot OUT.png] [--expect TABLE:ROW:COL=TEXT ...]
  check_report_html.py --self-test

Checks: the page logs nothing to the console (it has no script, so any message is a blocked fetch, a policy
violation or an error); no injected markup ran; with --json, the verdict, the headline figures, the rows of the
operation, scenario, level and failure tables and the data of every chart agree with the document, and a run
with failures leads with them; each --expect names one more cell that must show TEXT. The page is then opened a
second time under the DevTools protocol in a window 1,280 px wide: no table may be wider than the page or cut
by its scrolling box, no label of a chart may overlap another, leave the chart or have a marker line drawn
across it, and no text of a chart may be drawn smaller than 9 px. When the document holds
exhibits, they must be closed, and once opened their check, curl lines and bodies must show the document's
texts as text, within the page's width, still without console output (a PNG of the opened page goes beside
the screenshot). Exit status 0 when all hold, 1 otherwise (each problem is printed), 2 when Chromium cannot be
run.
"""
import argparse
import base64
import fcntl
import html.parser
import json
import math
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 40
MAX_FAILURE_ROWS = 100  # the page's cap on failure texts
WIDTH = 1280
CONSOLE = re.compile(r":CONSOLE[:(]")


def chromium_binary(given):
    for name in [given, os.environ.get("CHROMIUM"), "chromium", "chromium-browser"]:
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("check_report_html: chromium not found (./scripts/install-deps.sh installs it)")


def browser_args(chromium, profile):
    args = [chromium, "--headless", "--disable-gpu", f"--user-data-dir={profile}",
            "--enable-logging=stderr", "--v=0",
            # Nothing leaves the machine: names resolve nowhere, connections go to a closed loopback port.
            "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--no-first-run", "--no-default-browser-check",
            "--disable-dev-shm-usage",  # containers often give /dev/shm too little room
            "--hide-scrollbars", f"--window-size={WIDTH},4000"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    return args


def open_in_browser(chromium, page, screenshot=None):
    """Returns (DOM after rendering, Chromium's log)."""
    with tempfile.TemporaryDirectory(prefix="report-browser-") as profile:
        args = browser_args(chromium, profile) + ["--dump-dom"]
        if screenshot:
            pathlib.Path(screenshot).parent.mkdir(parents=True, exist_ok=True)
            args.append(f"--screenshot={screenshot}")
        args.append(pathlib.Path(page).resolve().as_uri())
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            sys.exit(f"check_report_html: chromium did not finish within {TIMEOUT_S} s")
        if proc.returncode != 0 or not out:
            sys.stderr.write(err.decode("utf-8", "replace"))
            sys.exit(f"check_report_html: chromium ended with status {proc.returncode}")
        return out.decode("utf-8"), err.decode("utf-8", "replace")


class DevTools:
    """Chromium driven over --remote-debugging-pipe: commands go as NUL-terminated JSON on its fd 3, answers and
    events come on its fd 4. Only the standard library is needed, and the page's policy does not apply to what
    is evaluated here."""

    def __init__(self, chromium, profile):
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        # Numbers above 4, so that moving one to 3 or 4 cannot overwrite the other.
        child_r, child_w = fcntl.fcntl(to_r, fcntl.F_DUPFD, 10), fcntl.fcntl(from_w, fcntl.F_DUPFD, 10)
        os.close(to_r)
        os.close(from_w)
        args = browser_args(chromium, profile) + ["--remote-debugging-pipe", "about:blank"]
        place = "import os,sys; r,w=int(sys.argv[1]),int(sys.argv[2]); os.dup2(r,3); os.dup2(w,4); " \
                "os.close(r); os.close(w); os.execv(sys.argv[3], sys.argv[3:])"
        self.proc = subprocess.Popen([sys.executable, "-c", place, str(child_r), str(child_w)] + args,
                                     pass_fds=(child_r, child_w), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(child_r)
        os.close(child_w)
        self.out, self.inp = to_w, from_r
        self.buf, self.next_id, self.events = b"", 0, []
        self.deadline = time.monotonic() + TIMEOUT_S

    def _message(self):
        while b"\0" not in self.buf:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise TimeoutError(f"chromium did not answer within {TIMEOUT_S} s")
            chunk = os.read(self.inp, 1 << 16)
            if not chunk:
                raise EOFError("chromium closed the DevTools pipe")
            self.buf += chunk
        text, _, self.buf = self.buf.partition(b"\0")
        return json.loads(text)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        while True:
            m = self._message()
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            self.events.append(m)

    def wait_for(self, method):
        while True:
            m = self._message()
            self.events.append(m)
            if m.get("method") == method:
                return m

    def close(self):
        for fd in (self.out, self.inp):
            os.close(fd)
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.communicate()


# Read in the page once every <details> is open: what each exhibit shows, by its data-name.
SHOWN_EXHIBITS = """(() => {
  const text = (root, field) => [...root.querySelectorAll(`[data-field="${field}"]`)].map(e => e.innerText);
  const right = document.documentElement.clientWidth;
  const out = {};
  for (const ex of document.querySelectorAll("details.exhibit")) {
    out[ex.dataset.name] = {
      what: text(ex, "what"), expected: text(ex, "expected"), found: text(ex, "found"),
      curl: text(ex, "curl"), request_body: text(ex, "request_body"), response_body: text(ex, "response_body"),
      failing: [...ex.querySelectorAll("details.exchange.failing")].map(e => Number(e.dataset.step)),
      wider: [...ex.querySelectorAll("pre, summary, dd")].filter(e => e.getBoundingClientRect().right > right + 1)
                 .map(e => e.outerHTML.slice(0, 80)),
    };
  }
  return JSON.stringify(out);
})()"""


# Read in the page as it opens: what is wider than the window or cut by its scrolling box, and which texts of
# a chart overlap one another (boxes as drawn, after the SVG is scaled to the page), leave the chart, lie under
# a marker line drawn after them, or are drawn too small to read.
LAYOUT = """(() => {
  const right = document.documentElement.clientWidth;
  const out = {width: right, page: document.documentElement.scrollWidth, wide: [], cut: [], overlaps: [], outside: [],
               crossed: [], small: []};
  const name = e => (e.id ? "#" + e.id : e.tagName.toLowerCase()) + (e.dataset.name ? `[${e.dataset.name}]` : "");
  for (const t of document.querySelectorAll("table")) {
    const r = t.getBoundingClientRect();
    if (r.right > right + 1) out.wide.push(`${name(t)} ends at ${Math.round(r.right)} px`);
    const box = t.closest(".scroll");
    if (box && box.scrollWidth > box.clientWidth + 1)
      out.cut.push(`${name(t)} is ${box.scrollWidth} px in a box of ${box.clientWidth} px`);
  }
  for (const svg of document.querySelectorAll("svg[id^=chart-]")) {
    const frame = svg.getBoundingClientRect();
    const labels = [...svg.querySelectorAll("text")].map(e => ({text: e.textContent, r: e.getBoundingClientRect()}));
    for (const a of labels)
      if (a.r.left < frame.left - 0.5 || a.r.right > frame.right + 0.5 || a.r.top < frame.top - 0.5 ||
          a.r.bottom > frame.bottom + 0.5)
        out.outside.push(`${svg.id}: ${a.text}`);
    for (let i = 0; i < labels.length; ++i)
      for (let k = i + 1; k < labels.length; ++k) {
        const a = labels[i].r, b = labels[k].r;
        const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (x > 0.5 && y > 0.5) out.overlaps.push(`${svg.id}: ${labels[i].text} / ${labels[k].text}`);
      }
    // A marker line painted after a label runs across its letters.
    const lines = [...svg.querySelectorAll("line.marker")];
    for (const t of svg.querySelectorAll("text.mlab")) {
      const r = t.getBoundingClientRect();
      for (const l of lines) {
        const x = l.getBoundingClientRect().left;
        if (t.compareDocumentPosition(l) & Node.DOCUMENT_POSITION_FOLLOWING && x > r.left + 0.5 && x < r.right - 0.5)
          out.crossed.push(`${svg.id}: ${t.textContent}`);
      }
    }
    const scale = svg.viewBox.baseVal && svg.viewBox.baseVal.width ? frame.width / svg.viewBox.baseVal.width : 1;
    for (const t of svg.querySelectorAll("text")) {
      const px = parseFloat(getComputedStyle(t).fontSize) * scale;
      if (px < 9) out.small.push(`${svg.id}: ${t.textContent} at ${px.toFixed(1)} px`);
    }
  }
  return JSON.stringify(out);
})()"""


def layout_problems(shown):
    problems = []
    if shown["width"] != WIDTH:
        problems.append(f"layout: the window is {shown['width']} px wide, want {WIDTH}")
    if shown["page"] > shown["width"]:
        problems.append(f"layout: the page is {shown['page']} px wide in a window of {shown['width']} px")
    problems += [f"layout: wider than the page: {w}" for w in shown["wide"]]
    problems += [f"layout: cut by its box: {c}" for c in shown["cut"]]
    return problems + chart_problems(shown)


def chart_problems(shown):
    """What LAYOUT found wrong with the charts' texts."""
    problems = [f"chart labels overlap: {o}" for o in shown["overlaps"]]
    problems += [f"chart label outside its chart: {o}" for o in shown["outside"]]
    problems += [f"chart label crossed by a marker line: {o}" for o in shown["crossed"]]
    problems += [f"chart text too small to read: {o}" for o in shown["small"][:10]]
    return problems


def exhibits_in(doc):
    """{data-name: exhibit} of the exhibits the page shows (under the failure texts it lists)."""
    out = {}
    for i, f in enumerate((doc.get("failures") or [])[:MAX_FAILURE_ROWS]):
        for k, e in enumerate(f.get("exhibits") or []):
            out[f"f{i}-e{k}"] = e
    return out


def open_page(dt, page, width=WIDTH, height=4000):
    """Opens `page` in the browser's tab at `width` px and waits for it to load; returns the session and a
    function that evaluates an expression there and returns its value."""
    target = next(t for t in dt.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
    session = dt.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log"):
        dt.call(f"{domain}.enable", session=session)
    dt.call("Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session=session)
    dt.call("Page.navigate", {"url": pathlib.Path(page).resolve().as_uri()}, session=session)
    dt.wait_for("Page.loadEventFired")

    def evaluate(expr):
        r = dt.call("Runtime.evaluate", {"expression": expr, "returnByValue": True}, session=session)
        if "exceptionDetails" in r:
            raise RuntimeError(f"evaluation failed: {r['exceptionDetails']}")
        return r["result"].get("value")

    return session, evaluate


def check_live(chromium, page, doc, screenshot, problems):
    """The checks that need the page laid out (and, for exhibits, opened): over the DevTools pipe."""
    wanted = exhibits_in(doc) if doc else {}
    title, injected, shown = "Benchmark report", False, {}
    with tempfile.TemporaryDirectory(prefix="report-devtools-") as profile:
        dt = DevTools(chromium, profile)
        try:
            session, evaluate = open_page(dt, page)
            problems += layout_problems(json.loads(evaluate(LAYOUT)))
            if wanted:
                title, injected, shown = open_exhibits(dt, evaluate, session, wanted, screenshot, problems)
        except (TimeoutError, EOFError, RuntimeError, StopIteration) as e:
            problems.append(f"DevTools session failed: {e}")
            return
        finally:
            dt.close()
    for m in dt.events:
        if m.get("method") in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown", "Log.entryAdded"):
            problems.append(f"console under DevTools: {json.dumps(m.get('params'))[:200]}")
    if not title.startswith("Benchmark report"):
        problems.append(f"title changed with the exhibits open: {title!r}")
    if injected:
        problems.append("markup from an exhibit ran (data-injected was set)")
    compare_exhibits(wanted, shown, problems)


def open_exhibits(dt, evaluate, session, wanted, screenshot, problems):
    """Checks that the exhibits start closed, opens every one; returns (title, injected, what each shows)."""
    closed = json.loads(evaluate('JSON.stringify([...document.querySelectorAll("details.exhibit")]'
                                 '.map(d => [d.dataset.name, d.open]))'))
    if sorted(n for n, _ in closed) != sorted(wanted):
        problems.append(f"exhibits: the page shows {[n for n, _ in closed]}, want {sorted(wanted)}")
    opened = [n for n, is_open in closed if is_open]
    if opened:
        problems.append(f"exhibits open before anyone opened them: {opened}")
    evaluate('document.querySelectorAll("details").forEach(d => d.open = true)')
    problems += [f"{p} (exhibits open)" for p in layout_problems(json.loads(evaluate(LAYOUT)))]
    shown = json.loads(evaluate(SHOWN_EXHIBITS))
    title = evaluate("document.title")
    injected = evaluate('document.documentElement.hasAttribute("data-injected")')
    if screenshot:
        # A long page only from its top, within the window: Chromium refuses pictures taller than
        # 16,384 px, and laying out a long page whole for one takes many seconds.
        whole = evaluate("document.documentElement.scrollHeight") <= 16000
        shot = {"captureBeyondViewport": True} if whole else {
            "clip": {"x": 0, "y": 0, "width": WIDTH, "height": 4000, "scale": 1}}
        png = dt.call("Page.captureScreenshot", shot, session=session)["data"]
        pathlib.Path(screenshot).with_name(pathlib.Path(screenshot).stem + "-exhibits-open.png").write_bytes(
            base64.b64decode(png))
    return title, injected, shown


def compare_exhibits(wanted, shown, problems):
    for name, e in wanted.items():
        got = shown.get(name)
        if got is None:
            continue
        check = e.get("check") or {}
        exchanges = e.get("exchanges") or []
        want = {"curl": [x["curl"] for x in exchanges if x.get("curl")],
                "request_body": [x["request_body"] for x in exchanges if "request_body" in x],
                "response_body": [x["response_body"] for x in exchanges
                                  if "response_body" in x and not x.get("response_body_binary")]}
        if check.get("what") or check.get("expected") or check.get("found"):
            want.update({k: [check.get(k, "")] for k in ("what", "expected", "found")})
        for field, texts in want.items():
            if got[field] != texts:
                problems.append(f"exhibit {name}: {field} shows {got[field]!r:.300}, want {texts!r:.300}")
        step = check.get("step", -1)
        failing = {i for i, x in enumerate(exchanges) if x.get("failure")}
        if isinstance(step, int) and 0 <= step < len(exchanges):
            failing.add(step)
        failing = sorted(failing)
        if got["failing"] != failing:
            problems.append(f"exhibit {name}: failing steps {got['failing']}, want {failing}")
        if got["wider"]:
            problems.append(f"exhibit {name}: wider than the page: {got['wider']}")


class Dom(html.parser.HTMLParser):
    """What the checks read: tables by id → rows by data-name → cells by data-col; data-figure texts; charts."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.figures, self.charts, self.more = {}, {}, {}, []
        self.injected, self.title, self.scripts = False, "", 0
        self.verdict_class, self.lead_link, self.ids = [], None, set()
        self._table = self._row = self._col = self._figure = self._chart = self._label = None
        self._text = []
        self.knee = None  # the load curve's sentence
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "data-injected" in a:
            self.injected = True
        if tag == "script":
            self.scripts += 1
        if tag == "title" and self._chart is None:
            self._in_title = True
        if tag == "table" and a.get("id"):
            self._table = self.tables.setdefault(a["id"], {})
        elif tag == "tr" and self._table is not None and "data-name" in a:
            self._row = self._table.setdefault(a["data-name"], {})
        elif tag == "td" and self._row is not None and "data-col" in a:
            self._col, self._text = a["data-col"], []
        if "data-figure" in a:
            self._figure, self._text = a["data-figure"], []
        if "data-more" in a:
            self.more.append(int(a["data-more"]))
        if tag == "svg" and a.get("id", "").startswith("chart-"):
            self._chart = self.charts.setdefault(a["id"][len("chart-"):],
                                                 {"lines": {}, "dots": {}, "marks": 0, "values": {}, "labels": []})
        elif self._chart is not None:
            if tag in ("polyline", "circle") and "data-values" in a:
                self._chart["values"][a.get("data-series", "")] = [
                    tuple(float(v) for v in p.split(",")) for p in a["data-values"].split()]
            if tag == "polyline":
                self._chart["lines"][a.get("data-series", "")] = len(a.get("points", "").split())
            elif tag == "circle":
                self._chart["dots"][a.get("data-series", "")] = 1
            elif tag == "path" and "fail" in a.get("class", "").split():
                self._chart["marks"] += 1
            elif tag == "text" and "mlab" in a.get("class", "").split():
                self._label = []

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        if tag == "td" and self._col is not None:
            self._row[self._col] = "".join(self._text).strip()
            self._col = None
        elif tag == "tr":
            self._row = None
        elif tag == "table":
            self._table = None
        elif tag == "svg":
            self._chart = None
        elif tag == "text" and self._label is not None:
            self._chart["labels"].append("".join(self._label).strip())
            self._label = None
        if self._figure is not None and tag in ("b", "p", "div"):
            self.figures[self._figure] = "".join(self._text).strip()
            self._figure = None

    def handle_data(self, data):
        self._text.append(data)
        if self._label is not None:
            self._label.append(data)
        if self._in_title:
            self.title += data


def count(n):
    return f"{round(n):,}"


def close(shown, want, scale=1.0):
    """True when the figure shown rounds `want` (times scale) to the decimals shown."""
    text = shown.replace(",", "").replace("%", "").strip()
    try:
        got = float(text)
    except ValueError:
        return False
    decimals = len(text.split(".")[1]) if "." in text else 0
    return abs(got - want * scale) <= 0.5 * 10 ** -decimals + 1e-9


def check_failures_first(doc, dom, expect):
    """A run with failures says so beside its verdict, not in the all-clear colour, and leads with its most
    frequent failure text, linked to an element of the page (its first exhibit when it has one). A run that
    ended on a fatal failure leads with that text and what lay under it, whatever the counts."""
    result = doc.get("result") or {}
    failures = doc.get("failures") or []
    if failures and failures[0].get("kind") == "fatal":
        lead = dom.figures.get("first_failure") or ""
        head = failures[0].get("text", "")[:100].strip()
        expect(lead.startswith(head), f"look here first: leads with {lead[:80]!r}, want the fatal {head[:80]!r}")
        cause = failures[0].get("cause", "")[:100].strip()
        shown = dom.figures.get("fatal_cause") or ""
        expect(shown.startswith(cause) and bool(cause) == bool(shown),
               f"look here first: shows the cause {shown[:80]!r}, want {cause[:80]!r}")
    total = result.get("failure_count")
    if not isinstance(total, (int, float)):
        total = sum(max(f.get("count", 0), 0) for f in failures)
    shown = dom.figures.get("verdict_failures")
    if total <= 0:
        expect(shown is None, f"verdict: shows {shown!r} beside it, but the run has no failures")
        return
    want = f"with {count(total)} failure{'' if total == 1 else 's'}"
    expect(shown == want, f"verdict: shows {shown!r} beside it, want {want!r}")
    if result.get("pass") is True:
        expect("failures" in dom.verdict_class, f"verdict: a pass with failures drawn as {dom.verdict_class}")
    texts = [(f.get("count", 0), f.get("text", "")) for f in failures]
    if not texts:
        texts = [(n, t) for t, n in (result.get("errors_dict") or {}).items()]
    if not texts:
        return
    top = 0 if failures and failures[0].get("kind") == "fatal" else max(range(len(texts)), key=lambda i: texts[i][0])
    head = texts[top][1][:100].strip()
    lead = dom.figures.get("first_failure") or ""
    expect(lead.startswith(head), f"look here first: leads with {lead[:80]!r}, want {head[:80]!r}")
    link = dom.lead_link or ""
    expect(link.startswith("#") and link[1:] in dom.ids, f"look here first: its link {link!r} leads nowhere")
    if failures and top < MAX_FAILURE_ROWS and failures[top].get("exhibits"):
        expect(link == f"#exhibit-f{top}-e0", f"look here first: links {link!r}, want its first exhibit")


def check_against(doc, dom, problems):
    def cell(table, row, col):
        return dom.tables.get(table, {}).get(row, {}).get(col)

    def expect(cond, what):
        if not cond:
            problems.append(what)

    result = doc.get("result") or {}
    if isinstance(result.get("pass"), bool):
        want = "PASS" if result["pass"] else "FAIL"
        expect(dom.figures.get("verdict") == want, f"verdict: shows {dom.figures.get('verdict')!r}, want {want}")
    for key in ("score", "success_count", "failure_count"):
        if isinstance(result.get(key), (int, float)):
            expect(dom.figures.get(key) == count(result[key]),
                   f"{key}: shows {dom.figures.get(key)!r}, want {count(result[key])}")
    check_failures_first(doc, dom, expect)

    for op in doc.get("operations") or []:
        name = op.get("name", "")
        shown = dom.tables.get("operations", {}).get(name)
        if shown is None:
            problems.append(f"operations: no row for {name!r}")
            continue
        expect(shown.get("count") == count(op.get("count", 0)), f"operations {name}: count {shown.get('count')!r}")
        failures = sum((op.get("failures") or {}).values())
        expect(shown.get("failures") == count(failures), f"operations {name}: failures {shown.get('failures')!r}")
        last = op.get("last_byte") or {}
        for q in ("p50", "p90", "p99", "max", "mean"):
            if last.get("count", 0) > 0:
                expect(close(shown.get(q, ""), last.get(q, 0)),
                       f"operations {name}: {q} {shown.get(q)!r}, want {last.get(q)}")
        if "share_of_time" in op:
            expect(close(shown.get("share", ""), op["share_of_time"], 100),
                   f"operations {name}: share {shown.get('share')!r}, want {op['share_of_time']}")

    bots = any((s.get("bot_visits") or 0) > 0 for s in doc.get("scenarios") or [])
    for s in doc.get("scenarios") or []:
        name = s.get("name", "")
        # Failed bot visits are among the visits, passed ones only among the bot visits: the share is over both.
        every = s.get("visits", 0) + max(s.get("bot_visits") or 0, 0)
        if every > 0:
            got = cell("scenarios", name, "failed") or ""
            share, _, over = got.partition(" of ")
            expect(close(share, s.get("failures", 0) / every, 100) and over == (count(every) if bots else ""),
                   f"scenarios {name}: failed {got!r}, want {s.get('failures', 0)} of {every}")
        for key in ("visits", "failures") + (("bot_visits",) if s.get("bot_visits") else ()):
            got = cell("scenarios", name, key)
            expect(got == count(s.get(key, 0)), f"scenarios {name}: {key} {got!r}, want {count(s.get(key, 0))}")
        d = s.get("duration") or {}
        if d.get("count", 0) > 0:
            got = cell("scenarios", name, "p99") or ""
            expect(close(got, d.get("p99", 0)), f"scenarios {name}: p99 {got!r}, want {d.get('p99')}")

    for lv in doc.get("levels") or []:
        name = count(lv.get("level", 0))
        for key in ("pool_size", "visits", "failures"):
            got = cell("levels", name, key)
            expect(got == count(lv.get(key, 0)), f"levels {name}: {key} {got!r}, want {count(lv.get(key, 0))}")
        for key, q in (("p99", lv.get("duration") or {}), ("answer_p99", lv.get("exchange") or {})):
            if q.get("count", 0) > 0:
                got = cell("levels", name, key) or ""
                expect(close(got, q.get("p99", 0)), f"levels {name}: {key} {got!r}, want {q.get('p99')}")

    failures = doc.get("failures") or []
    for i, f in enumerate(failures[:MAX_FAILURE_ROWS]):
        text = cell("failures", f"f{i}", "text")
        head = f.get("text", "")[:200].strip()
        expect(text is not None and text.startswith(head),
               f"failures f{i}: text {str(text)[:80]!r}, want {head[:80]!r}")
        got = cell("failures", f"f{i}", "count")
        expect(got == count(f.get("count", 0)), f"failures f{i}: count {got!r}, want {count(f.get('count', 0))}")
    if len(failures) > MAX_FAILURE_ROWS:
        left = len(failures) - MAX_FAILURE_ROWS
        expect(left in dom.more, f"failures: no 'and {left} more'")

    timeline = doc.get("timeline") or []
    wanted = {}
    if timeline:
        wanted["answers"] = {"answers": len(timeline)}
        sizes = [s["pool_size"] for s in timeline if isinstance(s.get("pool_size"), (int, float))]
        if any(n > 0 for n in sizes):  # no chart when nothing ran in parallel
            wanted["pool"] = {"pool size": len(sizes)}
        groups = {}
        for s in timeline:
            for g, v in (s.get("groups") or {}).items():
                if isinstance(v.get("p99"), (int, float)) and v["p99"] > 0:
                    groups[g + " p99"] = groups.get(g + " p99", 0) + 1
        wanted["latency"] = groups
        marks = sum(1 for s in timeline if (s.get("failures") or 0) > 0)
        got = dom.charts.get("answers", {}).get("marks")
        expect(got == marks, f"chart answers: {got} failure marks, want {marks}")
    # The load curve: one point per pool size, from the levels with answers that lasted a second or more, up to
    # the last answer.
    # The last row also holds the levels before it that share its slot: it starts where the row before ended.
    answered = [s.get("t", 0) + 1 for s in timeline if (s.get("answers") or 0) > 0]
    last_answer = max(answered) if answered else float("inf")
    levels, previous_end, counted = {}, None, {}
    for lv in doc.get("levels") or []:
        start = lv.get("start_s", 0) if previous_end is None else min(previous_end, lv.get("start_s", 0))
        previous_end = lv.get("end_s", 0)
        if ((lv.get("exchange") or {}).get("count") or 0) > 0 and min(previous_end, last_answer) - start >= 1:
            levels[lv.get("level")] = lv.get("pool_size")
            counted[lv.get("pool_size")] = counted.get(lv.get("pool_size"), True) and "bytes_raw" in lv
    if levels:
        wanted["curve-rate"] = {"answers per second": len(set(levels.values()))}
        # The work per answer at each pool size whose levels all counted their bytes.
        wanted["curve-work"] = {"KB per answer": sum(counted.values())}
        groups = {}
        for op in doc.get("operations") or []:
            for b in op.get("by_level") or []:
                if b.get("level") in levels and (b.get("count") or 0) > 0:
                    groups.setdefault(op.get("group", ""), set()).add(levels[b["level"]])
        wanted["curve-time"] = {f"{g} {q}": len(ls) for g, ls in groups.items() for q in ("p50", "p99")}
        expect("knee" in dom.ids, "load curve: no sentence naming the knee or why there is none")
        if dom.knee is not None:
            check_knee(dom.charts, dom.knee, problems)
    samples = (doc.get("saturation") or {}).get("samples") or []
    if samples:
        wanted["cpu"] = {"benchmarker CPU of its cores": len(samples), "machine busy": len(samples)}
        wanted["tick"] = {"tick lateness": len(samples)}
    for chart, series in wanted.items():
        series = {k: n for k, n in series.items() if n > 0}
        if not series:
            continue
        drawn = dom.charts.get(chart)
        if drawn is None:
            problems.append(f"chart {chart}: missing")
            continue
        for name, n in series.items():
            got = drawn["lines"].get(name, drawn["dots"].get(name, 0))
            # A step line draws two points per value after the first.
            expect(got in (n, 2 * n - 1), f"chart {chart}: series {name!r} has {got} points, want {n}")


FIGURE = r"(\d[\d,]*(?:\.\d+)?)"


def shows(text, value, rate=False):
    """True when the figure `text` of the knee's sentence is `value` as the sentence rounds it: rates of 100 and
    more to tens, other figures to the decimals shown."""
    got = float(text.replace(",", ""))
    decimals = len(text.split(".")[1]) if "." in text else 0
    slack = 5 if rate and value >= 100 else 0.5 * 10 ** -decimals
    return abs(got - value) <= slack + 1e-9 * abs(value)


def check_knee(charts, sentence, problems, rule=None, side=""):
    """The load curve's sentence must say what its charts draw: the knee where the charts mark it, the answers per
    second as the rate chart has them from there to the last point, the p99 as the time chart has it, and the work
    per answer as its own chart has it, named whenever it grew enough. The rule's figures come from the rule
    printed beside the sentence (`rule`, else the sentence's own text). `side`: "BASE" or "NEW" for one side's
    sentence under compare.html's overlay, whose charts and series are named by side."""
    def expect(cond, what):
        if not cond:
            problems.append(f"knee sentence{' of ' + side if side else ''}: {what}: {sentence!r}")

    terms = re.search(r"answers (\d+)% more per second.*?is (\d+)% or more above.*?grew (\d+)% or more",
                      rule or sentence)
    if not terms:
        expect(False, "the rule is not stated beside it")
        return
    gain, rise, growth = (1 + int(g) / 100 for g in terms.groups())
    prefix = side + " " if side else ""

    def values(chart, series):
        return dict((charts.get(chart) or {}).get("values", {}).get(prefix + series) or [])

    rate = values("load-rate" if side else "curve-rate", "answers per second")
    work = values("load-work" if side else "curve-work", "KB per answer")
    if len(rate) < 2:
        expect(sentence.startswith("Too few load levels"), "fewer than two points, but a sentence about them")
        return
    xs = sorted(rate)
    last = xs[-1]
    labels = (charts.get("load-rate" if side else "curve-rate") or {}).get("labels", [])
    knees = [l for l in labels if l.startswith(f"{side} knee" if side else "knee: ")]

    def course(m, start):
        """The answers per second from point `start` on, as the sentence words them in match `m`."""
        later = [rate[x] for x in xs if x >= start]
        expect(all(y < rate[start] * gain for y in later[1:]), "a later point answers more per second")
        if m.group("near"):
            mean = sum(later) / len(later)
            expect(shows(m.group("near"), mean, rate=True), "not the mean answers per second")
            expect(max(later) <= mean * gain + 5 and min(later) * gain + 5 >= mean, "the rate is not near its mean")
        elif m.group("a"):
            expect(shows(m.group("a"), rate[start], rate=True) and shows(m.group("b"), rate[last], rate=True)
                   and shows(m.group("at"), last), "the fall is not the chart's")
            expect(rate[last] * gain <= rate[start], "the chart does not fall that much")
        else:
            expect(shows(m.group("lo"), min(later), rate=True) and shows(m.group("hi"), max(later), rate=True),
                   "the range is not the chart's")

    span = (r"(?:(?:stay near|near) (?P<near>{f})|(?:fall|falling) from (?P<a>{f}) to (?P<b>{f}) at "
            r"(?P<at>{f}) parallel visits|(?:stay between|between) (?P<lo>{f}) and (?P<hi>{f}))").format(f=FIGURE)
    knee = re.match(r"From {f} parallel visits on, answers per second {s} while the p99 of (?P<group>.+?) rises from "
                    r"(?P<p_from>{f}) to (?P<p_to>{f}) ms\.".format(f=FIGURE, s=span), sentence)
    flat = re.match(r"Answers per second stopped growing from {f} parallel visits on \({s}\) but answer times did "
                    r"not rise with the load \(p99 {f} to {f} ms\), so no knee".format(f=FIGURE, s=span), sentence)
    kept = re.match(r"The target kept up: answers per second grew with the load up to {f} parallel visits \({f} per "
                    r"second\), so no knee\.".format(f=FIGURE), sentence)
    if knee or flat:
        m = knee or flat
        start = float(m.group(1).replace(",", ""))
        if start not in rate:
            expect(False, f"{start:g} parallel visits is no point of the chart")
            return
        course(m, start)
        # The overlay's markers name the side, not the point.
        expect(knees == ([f"{side} knee" if side else f"knee: {m.group(1)}"] if knee else []),
               f"the chart marks the knee at {knees}")
        # The report's time chart draws each group; the overlay's, all operations.
        group = m.group("group") if knee else None
        p99 = values("load-p99", "p99") if side and group == "all operations" else \
            values("curve-time", group + " p99") if not side and group and group != "all operations" else None
        if p99 is not None:
            expect(start in p99 and last in p99 and shows(m.group("p_from"), p99[start])
                   and shows(m.group("p_to"), p99[last]), "the p99 is not the time chart's")
    elif kept:
        start = xs[0]
        expect(shows(kept.group(1), last) and shows(kept.group(2), rate[last], rate=True), "not the last point")
        expect(not knees and rate[last] > rate[xs[0]], "the chart does not grow")
    else:
        expect(False, "a sentence this check does not know")
        return
    said = re.search(r"Each answer carried more bytes meanwhile \({f} to {f} KB on average\)(?P<rest>[^.]*)".format(
        f=FIGURE), sentence)
    grew = start in work and last in work and work[last] >= work[start] * growth
    expect(bool(said) == grew, f"the work per answer went from {work.get(start)} to {work.get(last)} KB")
    if said and grew:
        expect(shows(said.group(1), work[start]) and shows(said.group(2), work[last]), "the KB are not the chart's")
        mb = [rate[x] * work[x] / 1000 for x in (start, last)]
        for text, want in zip(re.findall(FIGURE + " (?:to|MB)", said.group("rest")), mb):
            expect(abs(float(text.split()[0].replace(",", "")) - want) <= max(0.5, want * 0.01),
                   f"bytes per second {text}, want {want:.1f} MB")
        rest = said.group("rest")
        if "went from" in rest:
            expect(mb[1] * gain >= mb[0], "the bytes per second fell")
        elif "fell less" in rest or "fell too" in rest:
            # The fall of the answers per second is the work's growth times the bytes per second's fall.
            expect(mb[1] * gain < mb[0] and ("fell less" in rest) == (work[last] / work[start] >= mb[0] / mb[1]),
                   "the bytes per second fell otherwise")


def check(page, doc=None, screenshot=None, expects=(), chromium=None):
    dom_text, log = open_in_browser(chromium_binary(chromium), page, screenshot)
    problems = [f"console: {line.strip()}" for line in log.splitlines() if CONSOLE.search(line)]
    dom = Dom()
    dom.feed(dom_text)
    dom.close()
    verdict = re.search(r'id="verdict"[^>]*>([^<]*)<', dom_text)
    dom.figures["verdict"] = verdict.group(1) if verdict else None
    verdict_class = re.search(r'id="verdict" class="([^"]*)"', dom_text)
    dom.verdict_class = verdict_class.group(1).split() if verdict_class else []
    lead_link = re.search(r'id="first-failure".*?href="([^"]*)"', dom_text, re.S)
    dom.lead_link = lead_link.group(1) if lead_link else None
    dom.ids = set(re.findall(r'\sid="([^"]*)"', dom_text))
    knee = re.search(r'<p id="knee" class="note">(.*?)</p>', dom_text, re.S)
    dom.knee = html.unescape(re.sub(r"<[^>]*>", "", knee.group(1))) if knee else None
    if dom.injected:
        problems.append("markup from the document ran (data-injected was set)")
    if dom.scripts:
        problems.append(f"{dom.scripts} script elements in the page")
    if not dom.title.startswith("Benchmark report"):
        problems.append(f"title changed: {dom.title!r}")
    if doc is not None:
        check_against(doc, dom, problems)
    check_live(chromium_binary(chromium), page, doc, screenshot, problems)
    for e in expects:
        where, _, want = e.partition("=")
        table, row, col = (where.split(":", 2) + ["", ""])[:3]
        got = dom.tables.get(table, {}).get(row, {}).get(col)
        if got != want:
            problems.append(f"{where}: shows {got!r}, want {want!r}")
    if screenshot and not pathlib.Path(screenshot).is_file():
        problems.append(f"no screenshot at {screenshot}")
    return problems


def self_test(chromium):
    """The checks must see a console error, markup that ran and an exhibit shown wrong; pages that hold them
    must fail them."""
    with tempfile.TemporaryDirectory(prefix="report-selftest-") as tmp:
        page = pathlib.Path(tmp) / "bad.html"
        page.write_text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Benchmark report</title></head>"
                        "<body><script>console.error('self-test error');"
                        "document.documentElement.setAttribute('data-injected','1')</script></body></html>")
        problems = check(page, chromium=chromium)
        # An exhibit open from the start whose curl line differs from the document's.
        page = pathlib.Path(tmp) / "open.html"
        page.write_text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Benchmark report</title></head>"
                        "<body><details class=\"exhibit\" data-name=\"f0-e0\" open><summary>e</summary>"
                        "<pre data-field=\"curl\">curl -i &amp;amp;</pre></details></body></html>")
        doc = {"failures": [{"text": "t", "count": 1, "exhibits": [{"exchanges": [{"curl": "curl -i &"}]}]}]}
        problems += check(page, doc, chromium=chromium)
        # A table cut by its scrolling box, one wider than the page, chart labels on top of one another, one
        # past the chart's edge, one under a later marker line, and axis text shrunk with its chart.
        page = pathlib.Path(tmp) / "crowded.html"
        page.write_text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Benchmark report</title></head>"
                        "<body><div class=\"scroll\" style=\"overflow-x:auto\"><table id=\"cut\" style=\"width:1500px\">"
                        "<tr><td>x</td></tr></table></div><table id=\"wide\" style=\"width:1400px\"><tr><td>y</td></tr>"
                        "</table><svg id=\"chart-x\" viewBox=\"0 0 960 240\" "
                        "style=\"width:960px;font-size:11px\"><text x=\"100\" y=\"20\">level 1</text>"
                        "<text x=\"104\" y=\"22\">level 2</text><text x=\"940\" y=\"50\">home4.csv</text>"
                        "<text class=\"mlab\" x=\"300\" y=\"20\">level 0</text>"
                        "<line class=\"marker\" x1=\"310\" x2=\"310\" y1=\"0\" y2=\"200\" stroke=\"#000\"/></svg>"
                        "<svg id=\"chart-y\" viewBox=\"0 0 960 240\" style=\"width:320px;font-size:11px\">"
                        "<text x=\"100\" y=\"200\">axis</text></svg></body></html>")
        problems += check(page, chromium=chromium)
    # The sentence the load curve once had against a slow target: its rate "near" a mean it fell through, and
    # nothing said of the bytes per answer that grew sevenfold.
    dom = Dom()
    dom.feed('<svg id="chart-curve-rate"><polyline data-series="answers per second" data-values="6,3900 20,2400 '
             '53,1300" points="0,0 1,1 2,2"></polyline><text class="mlab level">knee: 6</text></svg>'
             '<svg id="chart-curve-work"><polyline data-series="KB per answer" data-values="6,40 20,130 53,300" '
             'points="0,0 1,1 2,2"></polyline></svg>')
    check_knee(dom.charts, "From 6 parallel visits on, answers per second stay near 2,510 while the p99 of all "
               "operations rises from 20 to 300 ms. The knee is the first point from which no later point answers "
               "10% more per second, when the p99 of all answers at the last point is 25% or more above that "
               "point's. The sentence names the bytes per answer when they grew 25% or more over the points it "
               "speaks of.", problems)
    missing = [want for want in ("self-test error", "data-injected", "open before", "curl shows",
                                 "cut by its box: #cut", "wider than the page: #wide", "overlap: chart-x: level 1",
                                 "outside its chart: chart-x: home4.csv", "crossed by a marker line: chart-x: level 0",
                                 "too small to read: chart-y: axis", "the rate is not near its mean",
                                 "the work per answer went from 40.0 to 300.0 KB")
               if not any(want in p for p in problems)]
    if missing:
        print(f"self-test: the checks missed {missing}; they reported {problems}")
        return 1
    print("self-test: console errors, injected markup, exhibits shown wrong, tables past the page, chart labels "
          "overlapping, crossed by a marker line or too small, and a knee sentence that the chart contradicts are "
          "detected")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("html", nargs="?")
    ap.add_argument("--json", help="the report document the page was drawn from")
    ap.add_argument("--screenshot", help="where to keep a PNG of the rendered page")
    ap.add_argument("--expect", action="append", default=[], metavar="TABLE:ROW:COL=TEXT")
    ap.add_argument("--chromium", help="the browser binary (default: chromium on PATH, or $CHROMIUM)")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test(args.chromium)
    if not args.html:
        ap.error("REPORT.html is needed")
    doc = json.loads(pathlib.Path(args.json).read_text(encoding="utf-8")) if args.json else None
    problems = check(args.html, doc, args.screenshot, args.expect, args.chromium)
    for p in problems:
        print(f"{args.html}: {p}")
    if not problems:
        print(f"{args.html}: rendered without console output; tables and charts agree"
              + (f"; screenshot {args.screenshot}" if args.screenshot else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
