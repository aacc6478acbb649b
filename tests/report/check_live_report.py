#!/usr/bin/env python3
"""check_live_report.py DRIVER FOLDER: report.html while a run goes, in headless Chromium.

DRIVER (live_report_driver) feeds answers into a recorder and rewrites FOLDER/report.html every 2 s. The page is
opened twice, once it shows answers and once a later version shows more: each must render without console output,
fit 1,280 px, carry the refresh and the banner that says the run is going (how far the load is, its level) with a
RUNNING badge, never the badge of a run that ended without its record nor a length, and show the answers its text
holds. Then the run is ended: the final page must have neither refresh nor banner and pass every check of
check_report_html.py against report.json.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_report_html as crh  # noqa: E402

REFRESH = re.compile(r'<meta http-equiv="refresh" content="\d+">')
# The banner's first words: the load going on, or over and waiting for the score.
STATE = re.compile(r"^(The run is under way: \d+ s of its \d+ s of load(, at level \d+)?\."
                   r"|The load is over after \d+ s: the run waits \d+ s before the score)")


# Read in the live page as it opens: the answers it shows, its refresh and its banner.
LIVE = """(() => {
  const all = document.querySelector('#operations tr[data-name="all"] td[data-col="count"]');
  const refresh = document.querySelector('meta[http-equiv="refresh"]');
  const text = sel => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  return JSON.stringify({answers: all ? Number(all.textContent.replace(/,/g, "")) : -1,
                         refresh: refresh ? refresh.content : null, banner: !!document.getElementById("live"),
                         state: text('#live [data-live="state"]'), verdict: text("#verdict"),
                         meta: text("header .meta"), scripts: document.scripts.length});
})()"""


# The answers a version of the page shows, read from its text: the total row's count.
ANSWERS = re.compile(r'data-name="all"><td data-col="name">all operations</td><td class="num" data-col="count">'
                     r'([\d,]+)</td>')


def answers_in(text):
    m = ANSWERS.search(text)
    return int(m.group(1).replace(",", "")) if m else -1


def look(chromium, page, snapshot_text, problems, name):
    """Opens one version of the live page over DevTools (a dump of the DOM would race the page's own reload);
    returns the answers it shows."""
    snapshot = page.with_name(f"{name}.html")
    snapshot.write_text(snapshot_text, encoding="utf-8")
    shown = {}
    with tempfile.TemporaryDirectory(prefix="live-devtools-") as profile:
        dt = crh.DevTools(chromium, profile)
        try:
            _, evaluate = crh.open_page(dt, snapshot)
            shown = json.loads(evaluate(LIVE))
            problems += [f"{name}: {p}" for p in crh.layout_problems(json.loads(evaluate(crh.LAYOUT)))]
        except (TimeoutError, EOFError, RuntimeError, StopIteration) as e:
            problems.append(f"{name}: DevTools session failed: {e}")
        finally:
            dt.close()
    for m in dt.events:
        if m.get("method") in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown", "Log.entryAdded"):
            problems.append(f"{name}: console: {json.dumps(m.get('params'))[:200]}")
    if shown.get("scripts"):
        problems.append(f"{name}: {shown['scripts']} script elements")
    if not shown.get("refresh"):
        problems.append(f"{name}: no refresh")
    if not shown.get("banner"):
        problems.append(f"{name}: no banner")
    if not STATE.match(shown.get("state") or ""):
        problems.append(f"{name}: the banner does not say how far the run is: {shown.get('state')!r}")
    if shown.get("verdict") != "RUNNING":
        problems.append(f"{name}: the badge says {shown.get('verdict')!r}, want RUNNING")
    if "lasted" in (shown.get("meta") or ""):
        problems.append(f"{name}: a run still going has a length: {shown.get('meta')!r}")
    return shown.get("answers", -1)


def wait_for_version(page, more_than, within_s):
    """The first version of the live page, within `within_s`, that shows more than `more_than` answers; None
    when none came. The page is replaced every 2 s, so each version is read whole once."""
    end = time.monotonic() + within_s
    while time.monotonic() < end:
        try:
            text = page.read_text(encoding="utf-8")
        except FileNotFoundError:
            text = ""
        if answers_in(text) > more_than:
            return text
        time.sleep(0.1)
    return None


def look_twice(chromium, page, problems, within_s, settle_s=0):
    """Looks at the live page once it shows answers (and `settle_s` later, to look further into the run), then
    again once a later version shows more: each within `within_s`. Returns the answers each look showed (none
    when no such page came)."""
    looks = []
    for name in ("live-1", "live-2"):
        text = wait_for_version(page, looks[-1] if looks else 0, within_s)
        if text and not looks and settle_s:
            time.sleep(settle_s)
            text = wait_for_version(page, 0, within_s)
        if text is None:
            problems.append(f"no live page with {'more ' if looks else ''}answers within {within_s} s")
            return looks
        looks.append(look(chromium, page, text, problems, name))
    if not 0 < looks[0] < looks[1]:
        problems.append(f"the second look shows {looks[1]} answers, the first {looks[0]}: want more")
    return looks


def main():
    driver, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for old in ("report.html", "report.json", "stop"):
        (folder / old).unlink(missing_ok=True)
    chromium = crh.chromium_binary(None)
    page = folder / "report.html"
    proc = subprocess.Popen([driver, str(folder), "100"])
    problems = []
    try:
        if len(look_twice(chromium, page, problems, within_s=60)) < 2:
            sys.exit(f"check_live_report: {problems[-1]}")
    finally:
        (folder / "stop").touch()
        proc.wait(timeout=30)
    if proc.returncode != 0:
        problems.append(f"the driver ended with status {proc.returncode}")
    else:
        final = page.read_text(encoding="utf-8")
        if REFRESH.search(final) or 'id="live"' in final:
            problems.append("the final page still refreshes or shows the banner")
        doc = json.loads((folder / "report.json").read_text(encoding="utf-8"))
        problems += [f"final: {p}" for p in crh.check(page, doc, folder / "final.png", chromium=chromium)]
    for p in problems:
        print(f"{page}: {p}")
    if not problems:
        print(f"{page}: two live looks rendered with the banner and refresh, more answers the second time; "
              "the final page passes the report checks")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
