"""section_picture.py PAGE.html ID OUT.png WIDTH: one element of a page (a report's section), as headless
Chromium draws it at WIDTH px, through the report checks' DevTools driver."""
import base64
import json
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "report"))
import check_report_html as crh  # noqa: E402


def main():
    page, element, out, width = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), int(sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="section-picture-") as profile:
        dt = crh.DevTools(crh.chromium_binary(None), profile)
        try:
            session, evaluate = crh.open_page(dt, page, width)
            rect = evaluate(f"""(() => {{
                const e = document.getElementById({json.dumps(element)});
                if (!e) return null;
                const r = e.getBoundingClientRect();
                return {{x: 0, y: r.top + window.scrollY, width: {width}, height: r.height, scale: 1}};
            }})()""")
            if not rect:
                sys.exit(f"section_picture: no element #{element} in {page}")
            png = dt.call("Page.captureScreenshot", {"clip": rect, "captureBeyondViewport": True}, session=session)
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(base64.b64decode(png["data"]))
        finally:
            dt.close()


if __name__ == "__main__":
    main()
