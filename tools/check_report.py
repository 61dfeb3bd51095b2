#!/usr/bin/python3
"""Checks the run report in a real browser, on a run with a known failure.

Usage: check_report.py --build DIR [--fault NAME] [--suite SUITE [--test TEST]]

Builds a faulty libzemo.so beside the build in DIR (one fault of tools/faults/catalogue.json:
the mutated source compiled with the build's own command, the library linked again with that
object instead of the clean one), runs the conformance program against it in audit mode with
traces, writes the page with tools/report.py, loads it in headless chromium and reads the
rendered page: every image decoded, the failure count and the failing tests' names the page
shows are the program's, and a finding is marked, visible, on a plot of a failing test.
Exit status 0 when all holds.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "tools" / "faults" / "catalogue.json"
DEFAULT_FAULT = "plan.jerk_limit_ignored"
DEFAULT_SUITE = "SUITE_PLAN_BASIC_MOVE"


def fail(message):
    print("check_report: FAILED: " + message)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def faulty_library(build, fault, work):
    """Links build's libzemo.so again with the fault's source mutated; returns its directory."""
    source = (ROOT / fault["file"]).resolve()
    text = source.read_text()
    if text.count(fault["find"]) != 1:
        fail(f"{fault['name']}: its text does not occur exactly once in {fault['file']}")
    entries = json.loads((build / "compile_commands.json").read_text())
    entry = next((e for e in entries if Path(e["file"]).resolve() == source), None)
    if entry is None:
        fail(f"{fault['file']} is not compiled in {build}")
    work.mkdir(parents=True, exist_ok=True)
    mutated = work / source.name
    mutated.write_text(text.replace(fault["find"], fault["replace"]))
    obj = entry["output"] if "output" in entry else None
    args = shlex.split(entry["command"])
    if obj is None:
        obj = args[args.index("-o") + 1]
    fault_obj = work / "fault.o"
    args[args.index("-o") + 1] = str(fault_obj)
    args[args.index(entry["file"])] = str(mutated)
    # The copy lives elsewhere: its own folder first for quoted includes, as for the original.
    args.insert(1, "-iquote" + str(source.parent))
    p = run(args, cwd=entry["directory"])
    if p.returncode:
        fail(f"compiling {fault['name']}:\n{p.stdout}{p.stderr}")
    link = run(["ninja", "-C", str(build), "-t", "commands", "zemo"]).stdout.strip().splitlines()
    if not link:
        fail(f"no link command for zemo in {build}")
    # ": && c++ ... -o lib/libzemo.so objects... && :" (CMake's Ninja rule)
    words = [w for w in shlex.split(link[-1]) if w not in (":", "&&")]
    if obj not in words:
        fail(f"the link of libzemo.so does not use {obj}")
    words[words.index(obj)] = str(fault_obj)
    words[words.index("-o") + 1] = str(work / "libzemo.so")
    p = run(words, cwd=build)
    if p.returncode:
        fail(f"linking the faulty library:\n{p.stdout}{p.stderr}")
    return work


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.body = {}
        self.failing = []
        self.failure_count = None
        self.marked_tests = set()
        self._in = None
        self._details = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.body = a
        elif tag == "details":
            self._details = a.get("data-test")
        elif tag == "img" and int(a.get("data-marks-seen", "0") or 0) > 0:
            self.marked_tests.add(self._details)
        if a.get("id") == "failure-count":
            self._in = "count"
        elif "failing-test" in (a.get("class") or "").split():
            self._in = "name"
            self.failing.append("")

    def handle_endtag(self, tag):
        if tag == "details":
            self._details = None
        if tag in ("span", "td"):
            self._in = None

    def handle_data(self, data):
        if self._in == "count":
            self.failure_count = (self.failure_count or "") + data
        elif self._in == "name":
            self.failing[-1] += data


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="a configured and built build directory")
    ap.add_argument("--fault", default=DEFAULT_FAULT)
    ap.add_argument("--suite", default=DEFAULT_SUITE)
    ap.add_argument("--test")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    work = build / "report-check"
    shutil.rmtree(work, ignore_errors=True)
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        fail("chromium is not installed (tools/setup.sh installs it)")

    faults = {f["name"]: f for f in json.loads(CATALOGUE.read_text())["faults"]}
    if args.fault not in faults:
        fail(f"no fault {args.fault} in the catalogue")
    libdir = faulty_library(build, faults[args.fault], work / "lib")

    env = dict(os.environ, ZEMO_AUDIT="1", ZEMO_TRACE_DIR=str(work / "trace"),
               LD_LIBRARY_PATH=str(libdir))
    selection = [args.suite] + ([args.test] if args.test else [])
    result = work / "result.xml"
    p = run([str(build / "bin" / "zemo_interface_test"), "--junit", str(result)] + selection,
            cwd=ROOT, env=env, timeout=900)
    (work / "run.log").write_text(p.stdout + p.stderr)
    if not result.exists():
        fail(f"the program wrote no result (exit status {p.returncode})")
    failing = []
    for case in ET.parse(result).getroot().iter("testcase"):
        if case.find("failure") is not None:
            failing.append(f"{case.get('classname')}::{case.get('name')}")
    if not failing:
        fail(f"{args.fault} made no test of {' '.join(selection)} fail: nothing to show")

    page = work / "index.html"
    p = run(["/usr/bin/python3", str(ROOT / "tools" / "report.py"), "--junit", str(result),
             "--trace", str(work / "trace"), "--log", str(work / "run.log"), "--out", str(page)])
    if p.returncode:
        fail("report.py failed:\n" + p.stdout + p.stderr)
    print(p.stdout.strip())
    p = run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
             "--virtual-time-budget=20000", page.as_uri()], timeout=300)
    if p.returncode or "<body" not in p.stdout:
        fail(f"chromium could not render the page (status {p.returncode}):\n{p.stderr[-2000:]}")
    dom = Page()
    dom.feed(p.stdout)
    b = dom.body
    images, decoded = int(b.get("data-images", -1)), int(b.get("data-decoded", -2))
    problems = []
    if images <= 0 or decoded != images:
        problems.append(f"{decoded} of {images} images decoded")
    shown = int(re.sub(r"\D", "", dom.failure_count or "") or -1)
    if shown != len(failing):
        problems.append(f"the page shows {shown} failed tests, the program failed {len(failing)}")
    if sorted(set(n.strip() for n in dom.failing)) != sorted(set(failing)):
        problems.append(f"failing tests shown {sorted(set(dom.failing))}, program {failing}")
    marked = {t for t in dom.marked_tests if t}
    if not any(t.replace(".", "::", 1) in failing for t in marked):
        problems.append(f"no finding is visibly marked on a plot of a failing test "
                        f"(marks {b.get('data-marks')}, seen {b.get('data-marks-seen')})")
    if problems:
        fail("; ".join(problems) + f" (page: {page})")
    print(f"check_report: {args.fault} on {' '.join(selection)}: {len(failing)} failing tests "
          f"shown, {decoded} images decoded, {b.get('data-marks-seen')} of {b.get('data-marks')} "
          f"finding marks visible; page {page}")


if __name__ == "__main__":
    main()
