#!/usr/bin/env python3
"""The pages page_pages writes, parsed as XML (the page is XHTML-clean) and
checked for what a browser would load or run from them: the boards' names as
text, the alarm of the board in alarm, nothing but the page's own script, no inline style or handler, links to
the reader only, each trace one path, the away board's state in the reader's
zone (TZ=UTC here)."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
HOSTILE = '<script>alert(1)</script>&"'
PORTS = ["/dev/ttyACM0", HOSTILE, "COM7"]
TRACE = "#0072b2"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def text_of(element):
    return "".join(element.itertext())


def check_markup(name, root, page):
    scripts = [e for e in root.iter() if e.tag == XHTML + "script"]
    if page:
        check(len(scripts) == 1 and scripts[0].get("src") == "/-/page.js"
              and not text_of(scripts[0]).strip(), f"{name}: only the page's own script")
    else:
        check(not scripts, f"{name}: a part with a script")
    for element in root.iter():
        check(element.tag not in (XHTML + "style", SVG + "style", SVG + "script"),
              f"{name}: a {element.tag}")
        for attribute, value in element.attrib.items():
            check(attribute != "style" and not attribute.startswith("on"),
                  f"{name}: attribute {attribute} on {element.tag}")
            if attribute in ("href", "src"):
                check(value.startswith("/") and not value.startswith("//"),
                      f"{name}: {attribute}={value} leaves the reader")


def check_boards(name, main, span):
    sections = [s for s in main if s.tag == XHTML + "section"]
    ports = [text_of(s.find(XHTML + "h2")) for s in sections]
    check(ports == PORTS, f"{name}: the boards' names {ports}")
    states = [text_of(s.find(XHTML + "p")) for s in sections]
    check(states == ["Reading", "Reading", "Away since 2027-01-14 11:25:00"],
          f"{name}: states {states}")
    alarms = [[text_of(p) for p in s.findall(XHTML + "p") if p.get("class") == "alarm"]
              for s in sections]
    check(alarms == [["In alarm: above the high limit -5.0000 \u00b0C"], [], []],
          f"{name}: alarms {alarms}")
    limits = [text_of(d.find(XHTML + "dd")) for d in sections[0].find(XHTML + "dl")
              if text_of(d.find(XHTML + "dt")) == "Limits"]
    check(limits == ["below -5.0000 \u00b0C"], f"{name}: the limits {limits}")
    away = sections[2]
    check(away.get("class") == "board away", f"{name}: the away board's class")
    latest = {text_of(d.find(XHTML + "dt")): text_of(d.find(XHTML + "dd"))
              for d in away.find(XHTML + "dl")}
    check(latest.get("Time") == "2027-01-14 11:24:59",
          f"{name}: the away board's last reading {latest}")
    check(set(latest) == {"Code", "Voltage", "Celsius", "Fahrenheit", "Time"},
          f"{name}: the latest reading's fields {latest}")
    check(latest.get("Voltage", "").endswith(" V") and len(latest["Voltage"]) == 8,
          f"{name}: volts with four decimals {latest}")
    for section, port in zip(sections, PORTS):
        svgs = section.findall(SVG + "svg")
        check(len(svgs) == 1, f"{name}: {port} has {len(svgs)} plots")
        if not svgs:
            continue
        check(svgs[0].get("aria-label") == f"\u00b0C of {port} over the last {span}",
              f"{name}: the plot's label {svgs[0].get('aria-label')}")
        traces = [p for p in svgs[0].iter(SVG + "path") if p.get("stroke") == TRACE]
        check(len(traces) == 1, f"{name}: {port}'s trace in {len(traces)} paths")
        statistics = text_of(section.find(XHTML + "pre"))
        check(statistics.startswith("Readings in view: "), f"{name}: {statistics[:40]}")


def main():
    program = sys.argv[1]
    spans = {"index": "10 minutes", "1h": "1 hour", "1d": "1 day"}
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True, env=dict(os.environ, TZ="UTC"))
        names = sorted(os.listdir(folder))
        check(len(names) == 9, f"three pages and six parts: {names}")
        for file in names:
            name = file[:-len(".html")]
            with open(os.path.join(folder, file), "rb") as f:
                body = f.read()
            try:
                root = ET.fromstring(body)
            except ET.ParseError as error:
                failures.append(f"{name}: not well formed: {error}")
                continue
            page = name in spans
            span = spans[name] if page else spans[name.split("_")[2].replace("10m", "index")]
            check_markup(name, root, page)
            main_element = root if root.tag == XHTML + "main" else root.find(
                f"{XHTML}body/{XHTML}main")
            check(main_element is not None and main_element.get("id") == "boards",
                  f"{name}: the boards' part")
            if main_element is not None:
                check_boards(name, main_element, span)
            if page:
                footer = text_of(root.find(f"{XHTML}body/{XHTML}footer"))
                check('1.0 <beta> & "x"' in footer, f"{name}: the version {footer}")
                current = [a.get("href") for a in root.iter(XHTML + "a")
                           if a.get("aria-current") == "page"]
                check(current == [{"index": "/", "1h": "/1h", "1d": "/1d"}[name]],
                      f"{name}: the span shown {current}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
