#!/usr/bin/python3
"""Run the conformance program linked against the do-nothing library (every operation returns
E_FUNC_NOT_IMPL; tools/gen_interface_stub.py --library) in both modes.

Usage: check_stub_audit.py PROGRAM WORK_DIR

In audit mode (ZEMO_AUDIT=1) every test must fail. The plain run must report no audit finding
and fail fewer tests than the audit: its checks are the specified ones, some of which a library
that does nothing passes. Prints the tests each mode lets pass. Run from the repository root.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# How the audit's findings begin.
AUDIT_PREFIXES = ("audit: ", "trajectory audit: ", "path preview: ")


def run(program, work, audit):
    report = os.path.join(work, "stub_%s.xml" % ("audit" if audit else "plain"))
    env = dict(os.environ)
    env.pop("ZEMO_AUDIT", None)
    if audit:
        env["ZEMO_AUDIT"] = "1"
    done = subprocess.run([program, "--junit", report], capture_output=True, text=True,
                          errors="replace", env=env, timeout=1200)
    if "Success:" not in done.stdout and "FAILURE:" not in done.stdout:
        sys.stdout.write(done.stdout[-4000:] + done.stderr[-4000:])
        sys.exit("the %s run did not finish (exit status %d)" % ("audit" if audit else "plain",
                                                                  done.returncode))
    passed, failed = [], {}
    for case in ET.parse(report).getroot().iter("testcase"):
        name = "%s::%s" % (case.get("classname"), case.get("name"))
        messages = [f.get("message") or f.text or "" for f in case.iter("failure")]
        if messages:
            failed[name] = messages
        else:
            passed.append(name)
    return passed, failed


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    bad = 0
    audit_passed, audit_failed = run(program, work, True)
    plain_passed, plain_failed = run(program, work, False)
    print("plain run: %d of %d tests pass against the do-nothing library"
          % (len(plain_passed), len(plain_passed) + len(plain_failed)))
    print("audit run: %d of %d tests pass" % (len(audit_passed), len(audit_passed) + len(audit_failed)))
    for name in audit_passed:
        print("PASSES THE AUDIT: %s" % name)
        bad += 1
    for name, messages in plain_failed.items():
        for m in messages:
            if m.startswith(AUDIT_PREFIXES):
                print("AUDIT FINDING IN THE PLAIN RUN: %s: %s" % (name, m))
                bad += 1
    missing = set(plain_passed) | set(plain_failed)
    missing -= set(audit_passed) | set(audit_failed)
    for name in sorted(missing):
        print("NOT RUN IN AUDIT MODE: %s" % name)
        bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
