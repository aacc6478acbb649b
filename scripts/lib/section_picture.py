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
            target = next(t for t in dt.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
            session = dt.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})["sessionId"]
            dt.call("Page.enable", session=session)
            dt.call("Emulation.setDeviceMetricsOverride",
                    {"width": width, "height": 4000, "deviceScaleFactor": 1, "mobile": False}, session=session)
            dt.call("Page.navigate", {"url": pathlib.Path(page).resolve().as_uri()}, session=session)
            dt.wait_for("Page.loadEventFired")
            rect = dt.call("Runtime.evaluate", {"returnByValue": True, "expression": f"""(() => {{
                const e = document.getElementById({json.dumps(element)});
                if (!e) return null;
                const r = e.getBoundingClientRect();
                return {{x: 0, y: r.top + window.scrollY, width: {width}, height: r.height, scale: 1}};
            }})()"""}, session=session)["result"].get("value")
            if not rect:
                sys.exit(f"section_picture: no element #{element} in {page}")
            png = dt.call("Page.captureScreenshot", {"clip": rect, "captureBeyondViewport": True}, session=session)
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(base64.b64decode(png["data"]))
        finally:
            dt.close()


if __name__ == "__main__":
    main()
