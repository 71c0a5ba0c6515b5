#!/usr/bin/env python3
"""The page at --serve's / in a real browser: Debian's chromium, headless, on
127.0.0.1 with a profile folder of its own, driven over its DevTools pipe.
Three simulated boards, one unplugged and plugged back in, one in alarm
above its high limit; the page at a
phone's width and a desk's; its update seen without a reload (the latest time
changes while a mark set in the page stays); no request to any other host and
no error in the browser's console. The screenshots stay in the folder given.

    page_in_browser.py READER SIMULATOR CHROMIUM FOLDER [SECONDS]

SECONDS (default 2) of readings come before the unplug: a few minutes give
the screenshots for the README a trace to show.
"""
import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

reader_program, simulator, chromium, folder = sys.argv[1:5]
reading_seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 2.0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, what, seconds=30):
    # A bound only so that a fault fails the test instead of hanging it.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    failures.append("waited in vain for " + what)
    return False


class Browser:
    """Chromium over --remote-debugging-pipe: JSON messages ended by NUL
    on its descriptors 3 (to it) and 4 (from it)."""

    def __init__(self, profile):
        to_browser, self.send_fd = os.pipe()
        self.read_fd, from_browser = os.pipe()
        arguments = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                     "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")

        def descriptors():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        self.process = subprocess.Popen(arguments, pass_fds=(3, 4), preexec_fn=descriptors,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "chromium.log"), "wb"),
                                        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:",
                                                 # Its crash reports and caches go by these,
                                                 # whatever its profile: into the test's folder.
                                                 HOME=folder,
                                                 XDG_CONFIG_HOME=os.path.join(folder, "config"),
                                                 XDG_CACHE_HOME=os.path.join(folder, "cache")))
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.read_fd, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.send_fd, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.read().decode()


def updated_time(html):
    found = re.search(r'<time id="updated">([^<]*)</time>', html)
    return found.group(1) if found else None


def main():
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    links = [os.path.join(folder, name) for name in ("board-a", "board-b", "board-c")]
    boards = [
        subprocess.Popen([simulator, "--link", links[0], "--profile", "0:22,120:26", "--noise",
                          "2"], stdout=subprocess.PIPE, text=True),
        subprocess.Popen([simulator, "--link", links[1], "--temperature", "31", "--noise", "1"],
                         stdout=subprocess.PIPE, text=True),
        subprocess.Popen([simulator, "--link", links[2], "--fixed-sample", "0x0A63"],
                         stdout=subprocess.PIPE, text=True),
    ]
    processes = list(boards)
    browser = None
    try:
        for board, link in zip(boards, links):
            check(board.stdout.readline().strip() == link, "the board's link " + link)
        port = free_port()
        base = f"http://127.0.0.1:{port}"
        err_path = os.path.join(folder, "reader.err")
        reader = subprocess.Popen(
            [reader_program, "--port", links[0], "--port", links[1], "--port", links[2], "-i",
             "0.25s", "--serve", f"127.0.0.1:{port}", "--format", "csv",
             # The second board, at 31 °C, above its high limit.
             "--limits", links[1] + "=20:30"],
            stdout=subprocess.DEVNULL, stderr=open(err_path, "w"))
        processes.append(reader)

        def said(text, times=1):
            with open(err_path) as f:
                return f.read().count(text) >= times

        wait_for(lambda: said("serving metrics on"), "the reader to serve")
        wait_for(lambda: get(base + "/").count('class="state">Reading<') == 3,
                 "three boards reading")
        time.sleep(reading_seconds)
        # The third board unplugged: the page says since when.
        boards[2].send_signal(signal.SIGUSR1)
        wait_for(lambda: said(links[2] + " was unplugged"), "the unplug")
        wait_for(lambda: "Away since" in get(base + "/"), "the page to say the board is away")

        browser = Browser(os.path.join(folder, "profile"))
        target = browser.call("Target.createTarget", url="about:blank")["targetId"]
        session = browser.call("Target.attachToTarget", targetId=target,
                               flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.call(domain + ".enable", session)

        def evaluate(expression):
            result = browser.call("Runtime.evaluate", session, expression=expression,
                                  returnByValue=True)
            return result.get("result", {}).get("value")

        def page_loaded(url, width, height, mobile):
            browser.call("Emulation.setDeviceMetricsOverride", session, width=width,
                         height=height, deviceScaleFactor=1, mobile=mobile)
            browser.call("Page.navigate", session, url=url)
            wait_for(lambda: evaluate("document.readyState") == "complete", "the page to load")
            # The script has put in the part laid out for this width.
            wait_for(lambda: (evaluate("Number(document.body.dataset.updates || 0)") or 0) >= 1,
                     "the script's first update")

        def screenshot(name, whole=False):
            # The whole page, beyond the window, for the README.
            clip = {}
            if whole:
                size = browser.call("Page.getLayoutMetrics", session)["cssContentSize"]
                clip = {"clip": {"x": 0, "y": 0, "width": size["width"],
                                 "height": size["height"], "scale": 1},
                        "captureBeyondViewport": True}
            shot = browser.call("Page.captureScreenshot", session, format="png", **clip)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        for width, height, mobile, name in ((390, 844, True, "page-phone.png"),
                                            (1280, 800, False, "page-desk.png")):
            page_loaded(base + "/", width, height, mobile)
            check(evaluate("document.querySelectorAll('section.board').length") == 3,
                  f"three boards at {width} px")
            check(evaluate("document.querySelectorAll('section.away').length") == 1,
                  f"one board away at {width} px")
            check(evaluate("[...document.querySelectorAll('.alarm')].map(a => a.textContent)")
                  == ["In alarm: above the high limit 30.0000 \u00b0C"],
                  f"one board in alarm at {width} px")
            widest = evaluate("document.documentElement.scrollWidth")
            check(widest is not None and widest <= width,
                  f"the page fits {width} px: {widest} px wide")
            plot = evaluate("document.querySelector('svg.plot').getAttribute('width')")
            check(plot == ("360" if width < 760 else "1200"), f"the plot laid out for {width}: {plot}")
            screenshot(name)
            screenshot(name.replace(".png", "-whole.png"), whole=True)

        # Back in: the page updates itself without a reload.
        evaluate("window.keptThroughUpdates = true")
        first = evaluate("document.getElementById('updated').textContent")
        updates = evaluate("Number(document.body.dataset.updates)")
        boards[2].send_signal(signal.SIGUSR2)
        wait_for(lambda: said("the board answers on " + links[2] + " again"), "the plug")
        wait_for(lambda: evaluate("document.querySelectorAll('section.away').length") == 0,
                 "the page to show the board back without a reload")
        check(evaluate("document.getElementById('updated').textContent") != first,
              "the latest time changed")
        check(evaluate("Number(document.body.dataset.updates)") > updates, "the script updated")
        check(evaluate("window.keptThroughUpdates") is True, "no reload")
        # The spans' links lead to their pages.
        browser.call("Page.navigate", session, url=base + "/1d")
        wait_for(lambda: evaluate("document.readyState") == "complete", "the day's page")
        check(evaluate("document.querySelector('nav a[aria-current]').textContent") == "1 day",
              "the day's page names its span")
        # An update of the day's page too, before the console is read.
        wait_for(lambda: (evaluate("Number(document.body.dataset.updates || 0)") or 0) >= 1,
                 "the day's page's update")
        screenshot("page-desk-back.png")

        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        check(requests, "the browser's requests were seen")
        for url in requests:
            check(url.startswith(base + "/"), "a request elsewhere: " + url)
        for event in browser.events:
            method = event.get("method")
            if method == "Log.entryAdded" and event["params"]["entry"]["level"] in ("error",
                                                                                   "warning"):
                failures.append("the console: " + json.dumps(event["params"]["entry"]))
            if method == "Runtime.exceptionThrown":
                failures.append("an exception: " + json.dumps(event["params"]))
            if method == "Runtime.consoleAPICalled" and event["params"]["type"] in ("error",
                                                                                   "warning"):
                failures.append("the console: " + json.dumps(event["params"]))
    finally:
        if browser:
            browser.close()
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
    for failure in failures:
        print("FAILED:", failure)
    print("screenshots in", folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
