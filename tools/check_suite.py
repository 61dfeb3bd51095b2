#!/usr/bin/python3
"""Run one suite of the conformance program and compare its failures with the known list.

Usage: check_suite.py [--audit] PROGRAM SUITE|@SUITE_LIST DIVERGENCES

The suite passes when the failures it reports are exactly the entries of DIVERGENCES for
that suite: a new failure and a vanished divergence both fail the check. DIVERGENCES holds
lines 'suite|file|line|test|reason'; file is the base name of the failing source file; a suite
written 'audit:SUITE' names a divergence that only the trajectory audit reports.
@SUITE_LIST checks every suite named in that file (one per line, '#' comments). With --audit
the program runs in trajectory audit mode (ZEMO_AUDIT=1), which must announce itself and must
not change what a correct library's suites report; a suite list then also checks the suites that
exist only in audit mode (its probe motions).
"""
import os
import re
import subprocess
import sys

# Error descriptions printed at the end of a run: file:line:1 error: Failure in suite::test: msg
DESCRIPTION = re.compile(r"^(.*?):(\d+):1 error: Failure in ([^:]+)::([^:]+): (.*)$")
# Suites registered only in trajectory audit mode.
AUDIT_ONLY_SUITES = ("SUITE_AUDIT_PROBES",)


def load_divergences(path, suite, audit):
    expected = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split("|")
            if len(fields) < 5:
                sys.exit("malformed divergence line: %r" % line)
            name = fields[0]
            if name.startswith("audit:"):
                if not audit:
                    continue
                name = name[len("audit:"):]
            if name == suite:
                expected[(fields[1], int(fields[2]), fields[3])] = fields[4]
    return expected


def check(program, suite, divergences, audit):
    expected = load_divergences(divergences, suite, audit)
    env = dict(os.environ)
    env.pop("ZEMO_AUDIT", None)
    if audit:
        env["ZEMO_AUDIT"] = "1"
    run = subprocess.run([program, suite], capture_output=True, text=True, errors="replace",
                         env=env)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    found = {}
    count = 0
    for line in run.stderr.splitlines():
        m = DESCRIPTION.match(line)
        if m and m.group(3) == suite:
            key = (os.path.basename(m.group(1)), int(m.group(2)), m.group(4))
            found[key] = m.group(5)
            count += 1
    new = sorted(set(found) - set(expected))
    gone = sorted(set(expected) - set(found))
    for key in new:
        print("NEW FAILURE %s:%d %s: %s" % (key + (found[key],)))
    for key in gone:
        print("DIVERGENCE NO LONGER SEEN %s:%d %s (%s): remove it from the list" % (key + (expected[key],)))
    if audit and "audit on (ZEMO_AUDIT=1)" not in run.stdout:
        print("the program did not announce audit mode")
        return 1
    if "Success:" not in run.stdout and "FAILURE:" not in run.stdout:
        print("the program did not finish its run (exit status %d)" % run.returncode)
        return 1
    if run.returncode != min(count, 255):
        print("exit status %d differs from the %d failures reported" % (run.returncode, count))
        return 1
    return 1 if new or gone else 0


def suites_of(arg):
    if not arg.startswith("@"):
        return [arg]
    with open(arg[1:], encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def main():
    args = sys.argv[1:]
    audit = bool(args) and args[0] == "--audit"
    if audit:
        args = args[1:]
    if len(args) != 3:
        sys.exit(__doc__)
    program, suite, divergences = args
    suites = suites_of(suite)
    if audit and suite.startswith("@"):
        suites += [s for s in AUDIT_ONLY_SUITES if s not in suites]
    failed = [s for s in suites if check(program, s, divergences, audit)]
    if len(failed) > 1 or suite.startswith("@"):
        print("%d suite(s) differ: %s" % (len(failed), " ".join(failed)) if failed
              else "every listed suite as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
