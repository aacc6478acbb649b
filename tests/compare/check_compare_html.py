#!/usr/bin/env python3
"""Opens a compare.html in headless Chromium from disk and checks what the browser rendered.

  check_compare_html.py COMPARE.html --json COMPARE.json [--screenshot OUT.png]
  check_compare_html.py --self-test

Checks: the page logs nothing to the console, holds no script and runs no markup from the documents; its
verdict, cards, tables (operations, scenarios, levels, failure texts, the noise of each p50) and charts hold
compare.json's figures and words, each verdict is painted by its word's class and no whole-run figure by one,
and each side's knee sentence says what the load curves draw; and, driven over
Chromium's DevTools pipe in a 1,280 px window, nothing is wider than the page, no table needs scrolling sideways,
and the charts' texts neither overlap nor leave their chart nor lie under a marker line nor are drawn smaller than
9 px. Exit status 0 when all hold, 1 otherwise (each problem is printed), 2 when Chromium cannot be run. The
browser helpers are the report check's (tests/report).
"""
import argparse
import html
import json
import pathlib
import re
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "report"))
import check_report_html as report  # noqa: E402

MAX_TEXTS = 100  # the page's cap per list of failure texts

# What sticks out at 1,280 px: the page itself, any element past its right edge, any table wider than its box.
OVERFLOW = """(() => {
  const width = document.documentElement.clientWidth, out = [];
  if (document.documentElement.scrollWidth > width)
    out.push(`page ${document.documentElement.scrollWidth} px wide in a ${width} px window`);
  const past = el => { const r = el.getBoundingClientRect(); return r.width > 0 && r.right > width + 0.5; };
  for (const el of document.body.querySelectorAll("*"))
    if (past(el) && !(el.parentElement && past(el.parentElement)))  // the outermost only
      out.push(`${el.tagName.toLowerCase()}${el.id ? "#" + el.id : ""} ends at ${Math.round(el.getBoundingClientRect().right)} px`);
  for (const el of document.querySelectorAll(".scroll"))
    if (el.scrollWidth > el.clientWidth + 1)
      out.push(`table ${el.firstElementChild && el.firstElementChild.id} needs ${el.scrollWidth} px of ${el.clientWidth}`);
  return JSON.stringify(out.slice(0, 20));
})()"""


def visible(text):
    """A text as the page shows it: control characters as their visible symbols."""
    return "".join(chr(0x2421) if c == "\x7f" else chr(0x2400 + ord(c)) if ord(c) < 0x20 and c not in "\n\t" else c
                   for c in text)


def ms(v):
    """The page's figure of a time (report.formatMs): three significant digits or so."""
    a = abs(v)
    return f"{v:.2f}" if a < 9.995 else f"{v:.1f}" if a < 999.95 else f"{round(v):,}"


def check_against(doc, dom, problems):
    def expect(cond, what):
        if not cond:
            problems.append(what)

    verdict = (doc.get("verdict") or {}).get("text", "")
    expect(dom.figures.get("verdict") == verdict, f"verdict: shows {dom.figures.get('verdict')!r}, want {verdict!r}")
    result = doc.get("result") or {}
    for key in ("score", "success_count", "failure_count"):
        f = result.get(key)
        if f and f.get("base") is not None and f.get("new") is not None:
            want = f"{report.count(f['base'])} \u2192 {report.count(f['new'])}"
            expect(dom.figures.get(key) == want, f"card {key}: shows {dom.figures.get(key)!r}, want {want!r}")

    def time_row(table, name, figure, key, f):
        row = dom.tables.get(table, {}).get(visible(name))
        if row is None:
            problems.append(f"{table}: no row for {name[:80]!r}")
            return
        for side in ("base", "new"):
            got = row.get(f"{key}_{side}")
            if f.get(side) is None:
                expect(got == "\u2013", f"{table} {name[:60]}: {key}_{side} {got!r}, want a dash")
            else:
                expect(report.close(got or "", f[side]), f"{table} {name[:60]}: {key}_{side} {got!r}, want {f[side]}")
        if f.get("change") is not None:
            got = (row.get(f"{key}_change") or "").replace("\u2212", "-")
            expect(report.close(got, f["change"]), f"{table} {name[:60]}: {key}_change {got!r}, want {f['change']}")
            got = row.get(f"{key}_noise")
            want = "open" if f.get("noise") is None else "\u00b1" + ms(f["noise"])
            expect(got == want, f"{table} {name[:60]}: {key}_noise {got!r}, want {want!r}")

    def verdict_of(table, name, want):
        got = dom.tables.get(table, {}).get(visible(name), {}).get("verdict")
        expect(got == want, f"{table} {name[:60]}: verdict {got!r}, want {want!r}")

    for op in doc.get("operations") or []:
        name = op.get("name", "")
        verdict_of("operations-times", name, op.get("verdict"))
        if op.get("p50"):
            time_row("operations-times", name, op["p50"], "p50", op["p50"])
        for key in ("p90", "p99", "mean", "first_byte_p50"):
            f = op.get(key)
            got = dom.tables.get("operations-times", {}).get(visible(name), {}).get(key, "")
            if f and f.get("relative") is not None:
                expect(report.close(got.replace("\u2212", "-").replace(" %", ""), f["relative"], 100),
                       f"operations-times {name[:60]}: {key} {got!r}, want {f['relative']}")
        failures = op.get("failures") or {}
        for side in ("base", "new"):
            want = report.count(sum((f.get(side) or 0) for f in failures.values()))
            got = dom.tables.get("operations-volume", {}).get(visible(name), {}).get(f"failures_{side}")
            expect(got == want, f"operations-volume {name[:60]}: failures_{side} {got!r}, want {want}")

    # The first question: each operation against the rest of the target, the called ones leading the page.
    for op in doc.get("operations") or []:
        against = op.get("against_rest")
        if not against:
            continue
        name = op.get("name", "")
        verdict_of("against-rest", name, against.get("verdict"))
        row = dom.tables.get("against-rest", {}).get(visible(name), {})
        if against.get("estimate") is not None:
            want = ms(abs(against["estimate"]))
            expect(row.get("change", "").lstrip("+\u2212") == want,
                   f"against-rest {name[:60]}: change {row.get('change')!r}, want {want}")
    lead = [op.get("name", "") for op in doc.get("operations") or [] if op.get("verdict") in ("slower", "faster")]
    expect(sorted(dom.lead) == sorted(visible(n) for n in lead), f"lead: shows {dom.lead}, want {lead}")
    target = doc.get("whole_target")
    if target:
        got = dom.figures.get("whole_target") or ""
        expect(got.startswith(f"Whole target: {target['verdict']}"),
               f"whole target: shows {got[:60]!r}, want {target['verdict']!r}")

    for m in (target or {}).get("measures") or []:
        verdict_of("target-measures", m["key"], m.get("verdict"))
    # Whole-run tables hold figures and their noise, no verdict of their own.
    for s in doc.get("scenarios") or []:
        verdict_of("scenarios-table", s["name"], None)
        if s.get("p50"):
            time_row("scenarios-table", s["name"], s["p50"], "p50", s["p50"])
    for lv in doc.get("levels") or []:
        name = report.count(lv["level"])
        verdict_of("levels-table", name, None)
        if lv.get("answer_p50"):
            time_row("levels-table", name, lv["answer_p50"], "answer_p50", lv["answer_p50"])

    texts = doc.get("failures") or {}
    for key in ("new", "gone", "changed"):
        rows = texts.get(key) or []
        shown = dom.tables.get(f"failures-{key}", {})
        expect(len(shown) == min(len(rows), MAX_TEXTS), f"failures {key}: {len(shown)} rows, want {len(rows)}")
        for i, f in enumerate(rows[:MAX_TEXTS]):
            got = shown.get(f"f{i}", {})
            head = visible(f["text"])[:200].strip()
            expect((got.get("text") or "").startswith(head), f"failures {key} f{i}: {got.get('text', '')[:60]!r}")
            for side in ("base", "new"):
                want = "\u2013" if f.get(side) is None else report.count(f[side])
                expect(got.get(side) == want, f"failures {key} f{i}: {side} {got.get(side)!r}, want {want}")
        if len(rows) > MAX_TEXTS:
            expect(len(rows) - MAX_TEXTS in dom.more, f"failures {key}: no 'and {len(rows) - MAX_TEXTS} more'")

    timeline = doc.get("timeline") or {}
    for side, label in (("base", "BASE"), ("new", "NEW")):
        seconds = timeline.get(side) or []
        if not seconds:
            continue
        drawn = dom.charts.get("answers", {}).get("lines", {}).get(f"{label} answers")
        expect(drawn == len(seconds), f"chart answers: {label} has {drawn} points, want {len(seconds)}")
        drawn = dom.charts.get("pool", {}).get("lines", {}).get(f"{label} pool size")
        expect(drawn == 2 * len(seconds) - 1, f"chart pool: {label} has {drawn} points, want a step of {len(seconds)}")
        groups = {g for s in seconds for g in (s.get("p99") or {})}
        for g in groups:
            expect(f"{g} {label}" in dom.charts.get("latency", {}).get("lines", {}), f"chart latency: no {g} {label}")


def verdict_class(word, good="lower"):
    """The page's class of a verdict word (the one map, in the comparison's verdict header)."""
    if word in ("new", "gone"):
        return word
    if word == "within noise":
        return "noise"
    if word == "can't tell":
        return "unsure"
    up, down = word in ("slower", "higher"), word in ("faster", "lower")
    if not (up or down):
        return ""
    return "changed" if good == "neither" else "worse" if up == (good == "lower") else "better"


PAINTS = {"worse", "better", "changed", "noise", "unsure"}
WHOLE_RUN = {"operations-times", "operations-volume", "scenarios-table", "levels-table", "p50-noise"}


def check_colours(doc, dom_text, problems):
    """No colour disagrees with a word: a verdict cell is painted by its word's class, an operation's row by its
    verdict in compare.json, and the whole-run tables' other rows and cells not at all."""
    verdicts = {visible(op.get("name", "")): op.get("verdict", "") for op in doc.get("operations") or []}
    for table, body in re.findall(r'<table id="([^"]+)"[^>]*>(.*?)</table>', dom_text, re.S):
        for attrs, row in re.findall(r"<tr([^>]*)>(.*?)</tr>", body, re.S):
            name = re.search(r'data-name="([^"]*)"', attrs)
            name = html.unescape(name.group(1)) if name else ""
            row_class = re.search(r'class="([^"]*)"', attrs)
            painted = set(row_class.group(1).split() if row_class else ()) & PAINTS
            if table == "operations-times":
                want = verdict_class(verdicts.get(name, ""))
                if painted != ({want} & PAINTS):
                    problems.append(f"{table} {name[:60]}: row painted {sorted(painted)}, its verdict is "
                                    f"{verdicts.get(name)!r}")
            elif table in WHOLE_RUN and painted:
                problems.append(f"{table} {name[:60]}: a whole-run row painted {sorted(painted)}")
            for cls, col, content in re.findall(r'<td class="([^"]*)" data-col="([^"]*)"[^>]*>(.*?)</td>', row, re.S):
                classes = set(cls.split()) & (PAINTS | {"new", "gone"})
                word = html.unescape(re.sub(r"<[^>]+>", "", content)).strip()
                if col == "verdict":
                    good = "higher" if table == "target-measures" and name != "common_change" else "lower"
                    want = {verdict_class(word, good)} - {""}
                    if classes != want:
                        problems.append(f"{table} {name[:60]}: verdict {word!r} painted {sorted(classes)}")
                elif table in WHOLE_RUN and classes & PAINTS:
                    problems.append(f"{table} {name[:60]}: {col} painted {sorted(classes & PAINTS)} without a verdict")


def check_layout(chromium, page, screenshot, problems):
    with tempfile.TemporaryDirectory(prefix="compare-devtools-") as profile:
        dt = report.DevTools(chromium, profile)
        try:
            session, evaluate = report.open_page(dt, page, 1280, 900)
            for p in json.loads(evaluate(OVERFLOW)):
                problems.append(f"wider than 1,280 px: {p}")
            problems += report.chart_problems(json.loads(evaluate(report.LAYOUT)))
            if screenshot:
                png = dt.call("Page.captureScreenshot", {"clip": {"x": 0, "y": 0, "width": 1280, "height": 4000,
                                                                   "scale": 1}, "captureBeyondViewport": True},
                              session=session)["data"]
                pathlib.Path(screenshot).parent.mkdir(parents=True, exist_ok=True)
                pathlib.Path(screenshot).write_bytes(report.base64.b64decode(png))
        except (TimeoutError, EOFError, RuntimeError, StopIteration) as e:
            problems.append(f"layout: DevTools session failed: {e}")
            return
        finally:
            dt.close()
    for m in dt.events:
        if m.get("method") in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown", "Log.entryAdded"):
            problems.append(f"console: {json.dumps(m.get('params'))[:200]}")


def check(page, doc, screenshot=None, chromium=None):
    binary = report.chromium_binary(chromium)
    dom_text, log = report.open_in_browser(binary, page)
    problems = [f"console: {line.strip()}" for line in log.splitlines() if report.CONSOLE.search(line)]
    dom = report.Dom()
    dom.feed(dom_text)
    dom.close()
    lead = re.search(r'<ul class="lead" id="lead">(.*?)</ul>', dom_text, re.S)
    dom.lead = [html.unescape(n) for n in re.findall(r'<li class="(?:worse|better)" data-name="([^"]*)"',
                                                       lead.group(1) if lead else "")]
    if dom.injected:
        problems.append("markup from a document ran (data-injected was set)")
    if dom.scripts:
        problems.append(f"{dom.scripts} script elements in the page")
    if not dom.title.startswith("Benchmark comparison"):
        problems.append(f"title changed: {dom.title!r}")
    check_against(doc, dom, problems)
    check_colours(doc, dom_text, problems)
    # Each side's knee sentence against the overlay's charts, by the rule stated above them.
    curve = re.search(r"<h3>Load curve</h3><p class=\"note\">(.*?)</p>", dom_text, re.S)
    for side in ("base", "new"):
        sentence = re.search(rf'<li data-side="{side}"><b>[A-Z]+</b>: (.*?)</li>', dom_text, re.S)
        if curve and sentence:
            report.check_knee(dom.charts, html.unescape(sentence.group(1)), problems, html.unescape(curve.group(1)),
                              side.upper())
    check_layout(binary, page, screenshot, problems)
    return problems


def self_test(chromium):
    """The checks must see a console error, markup that ran, a table wider than the page and a figure that
    differs from the document."""
    with tempfile.TemporaryDirectory(prefix="compare-selftest-") as tmp:
        page = pathlib.Path(tmp) / "bad.html"
        page.write_text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Benchmark comparison</title></head>"
                        "<body><script>console.error('self-test error');"
                        "document.documentElement.setAttribute('data-injected','1')</script>"
                        "<p id=\"verdict\" data-figure=\"verdict\">NEW is slower on 2 operations</p>"
                        "<table id=\"levels-table\"><tr class=\"worse\" data-name=\"0\"><td class=\"num worse\" "
                        "data-col=\"answer_p50_change\">+1</td></tr></table>"
                        "<div class=\"scroll\" style=\"overflow-x:auto\"><table id=\"wide\"><tr><td>"
                        + "x" * 3000 + "</td></tr></table></div></body></html>")
        problems = check(page, {"verdict": {"text": "NEW is slower on 1 operation"}}, chromium=chromium)
    wanted = ("self-test error", "data-injected", "needs", "verdict: shows", "whole-run row painted",
              "without a verdict")
    missing = [w for w in wanted if not any(w in p for p in problems)]
    if missing:
        print(f"self-test: the checks missed {missing}; they reported {problems}")
        return 1
    print("self-test: console errors, injected markup, overflow and figures unlike the document are detected")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("html", nargs="?")
    ap.add_argument("--json", help="the compare.json the page was drawn from")
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--screenshot", help="where to keep a PNG of the page's top at 1,280 px")
    ap.add_argument("--chromium", help="the browser binary (default: chromium on PATH, or $CHROMIUM)")
    args = ap.parse_args()
    if args.self_test:
        return self_test(args.chromium)
    if not args.html or not args.json:
        ap.error("COMPARE.html and --json are needed")
    doc = json.loads(pathlib.Path(args.json).read_text(encoding="utf-8"))
    problems = check(args.html, doc, args.screenshot, args.chromium)
    for p in problems:
        print(f"{args.html}: {p}")
    if not problems:
        print(f"{args.html}: rendered without console output, within 1,280 px; tables and charts agree"
              + (f"; screenshot {args.screenshot}" if args.screenshot else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
