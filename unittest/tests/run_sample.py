#!/usr/bin/python3
"""Runs the sample program with several command lines and compares its standard output,
standard error, exit status and test_result.json against the files in expected/.

Times and the absolute source directory are masked. Pass --update to rewrite the expected
files after reviewing a deliberate change of the output."""

import os
import re
import subprocess
import sys
import tempfile

# name, arguments, exit status, whether test_result.json must be written
SCENARIOS = [
    ("all", [], 36, True),
    ("all_empty_suite", [""], 36, True),
    ("suite", ["FW_PARAMS"], 3, True),
    ("suite_test_params", ["FW_PARAMS", "ShowParams", "2", "5"], 0, False),
    ("one_duplicate", ["FW_DUP_B"], 0, False),
    ("no_match", ["NO_SUCH_SUITE"], 1, False),
    ("unknown_test", ["FW_PARAMS", "NoSuchTest"], 1, False),
    ("help", ["--help"], 0, False),
    ("list", ["--list"], 0, False),
    ("list_suite", ["--list", "FW_PARAMS"], 0, False),
    ("bad_option", ["--bogus", "FW_PARAMS"], 2, False),
]
# scenarios whose expected files are those of another scenario
SHARED = {"all_empty_suite": "all"}


def mask(text, source_dir):
    text = text.replace(source_dir + os.sep, "<src>/")
    # A compiler cache with a base directory (or -ffile-prefix-map) records relative paths.
    rel = os.path.join(os.path.basename(os.path.dirname(source_dir)), os.path.basename(source_dir))
    text = re.sub(r"(?<![\w/])(?:\.\.?/)*" + re.escape(rel + "/"), "<src>/", text)
    text = re.sub(r"Test time: \d+\.\d\d seconds\.", "Test time: <t> seconds.", text)
    text = re.sub(r"but took [0-9.e+-]+ms\.", "but took <ms>ms.", text)
    text = re.sub(r'time="[0-9.e+-]+"', 'time="<t>"', text)
    text = re.sub(r"^usage: \S+", "usage: <program>", text, flags=re.M)
    text = re.sub(r"^\S+: unknown option", "<program>: unknown option", text, flags=re.M)
    return text


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def compare(label, expected_path, actual, update, problems):
    if update:
        with open(expected_path, "w", encoding="utf-8") as f:
            f.write(actual)
        return
    expected = read(expected_path)
    if expected != actual:
        import difflib

        diff = "".join(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                            expected_path, label))
        problems.append(f"{label} differs:\n{diff}")


def run(program, args, cwd):
    return subprocess.run([program] + args, cwd=cwd, capture_output=True, timeout=60)


def main():
    update = "--update" in sys.argv
    argv = [a for a in sys.argv[1:] if a != "--update"]
    program, source_dir = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    many = os.path.abspath(argv[2]) if len(argv) > 2 else None
    expected_dir = os.path.join(source_dir, "expected")
    problems = []

    for name, args, status, writes_json in SCENARIOS:
        base = os.path.join(expected_dir, SHARED.get(name, name))
        with tempfile.TemporaryDirectory() as cwd:
            proc = run(program, args, cwd)
            out = mask(proc.stdout.decode("utf-8"), source_dir)
            err = mask(proc.stderr.decode("utf-8"), source_dir)
            if proc.returncode != status:
                problems.append(f"{name}: exit status {proc.returncode}, expected {status}")
            do_update = update and name not in SHARED
            compare(f"{name} stdout", base + ".stdout", out, do_update, problems)
            compare(f"{name} stderr", base + ".stderr", err, do_update, problems)
            json_path = os.path.join(cwd, "test_result.json")
            if writes_json:
                if not os.path.exists(json_path):
                    problems.append(f"{name}: test_result.json not written")
                else:
                    compare(f"{name} json", base + ".json", read(json_path), do_update, problems)
            elif os.path.exists(json_path):
                problems.append(f"{name}: test_result.json written although no record exists")

    # A benchmark file that cannot be created, or whose writing fails on a full device, is
    # reported and never claimed saved; the exit status stays the failures.
    def directory_in_place(path):
        os.mkdir(path)

    def full_device(path):
        os.symlink("/dev/full", path)

    blockers = [("directory", directory_in_place)]
    if os.path.exists("/dev/full"):
        blockers.append(("full device", full_device))
    for label, block in blockers:
        with tempfile.TemporaryDirectory() as cwd:
            block(os.path.join(cwd, "test_result.json"))
            proc = run(program, ["FW_PARAMS", "SlowComputation"], cwd)
            err = proc.stderr.decode("utf-8")
            if proc.returncode != 1:
                problems.append(f"json on {label}: exit status {proc.returncode}, expected 1")
            if not err.endswith("Unable to write json file.\n"):
                problems.append(f"json on {label}: stderr ends with {err[-80:]!r}")
            if "benchmark data saved" in proc.stdout.decode("utf-8"):
                problems.append(f"json on {label}: claims the file was saved")

    # The report files leave the console output of the selection as it is.
    with tempfile.TemporaryDirectory() as cwd:
        proc = run(program, ["--xml", "run.xml", "--junit", "run.junit.xml", "FW_PARAMS"], cwd)
        if proc.returncode != 3:
            problems.append(f"reports: exit status {proc.returncode}, expected 3")
        compare("reports stdout", os.path.join(expected_dir, "suite.stdout"),
                mask(proc.stdout.decode("utf-8"), source_dir), False, problems)
        compare("reports stderr", os.path.join(expected_dir, "suite.stderr"),
                mask(proc.stderr.decode("utf-8"), source_dir), False, problems)
        for name in ("run.xml", "run.junit.xml"):
            path = os.path.join(cwd, name)
            if not os.path.exists(path):
                problems.append(f"reports: {name} not written")
                continue
            compare(f"reports {name}", os.path.join(expected_dir, "suite." + name),
                    mask(read(path), source_dir), update, problems)
        proc = run(program, ["--xml", os.path.join(cwd, "no", "dir.xml"), "FW_PARAMS"], cwd)
        if proc.returncode != 2 or b"Unable to write" not in proc.stderr:
            problems.append(f"report file that cannot be opened: status {proc.returncode}")

    # 300 failed checks exit with 255, not 300 mod 256 = 44.
    if many:
        with tempfile.TemporaryDirectory() as cwd:
            proc = run(many, [], cwd)
            if proc.returncode != 255:
                problems.append(f"many failures: exit status {proc.returncode}, expected 255")
            if b"FAILURE: 1 out of 1 tests failed (300 failures)." not in proc.stdout:
                problems.append("many failures: summary does not count 300 failures")

    # An earlier benchmark file is replaced, not appended to.
    with tempfile.TemporaryDirectory() as cwd:
        with open(os.path.join(cwd, "test_result.json"), "w") as f:
            f.write("x" * 500)
        run(program, ["FW_PARAMS", "FastComputation"], cwd)
        content = read(os.path.join(cwd, "test_result.json"))
        want = '[{"id": 1,"name": "FastComputation","expect": 1.23457e+06,"actual": 50.25}]'
        if content != want:
            problems.append(f"replaced json: {content!r}")

    for p in problems:
        print(p)
    print("FAILED" if problems else "all scenarios match")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
