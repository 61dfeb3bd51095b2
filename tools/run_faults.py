#!/usr/bin/python3
"""Build each deliberate fault of the reference library and report who catches it.

Usage: run_faults.py [--catalogue FILE] [--only NAME[,NAME...] | --subset NAME] [--work DIR]
                     [--jobs N] [--list | --check]

The faults are mutation rules in tools/faults/catalogue.json: a file of the reference library,
a text that must occur exactly once in it, its replacement, and the places expected to catch
the fault (conformance suites of zemo_interface_test, library tests lib.<name>). A fault that
only a run with arguments exercises (a test's input parameters) names those runs in
"program_runs", each a list of arguments as a ctest passes them; they run besides the full run.

The tracked tree is copied into DIR/src (default build/faults/src) and built once into
DIR/build (configured again on every run, so tests added since are found); the sources of this
checkout are never touched. The clean baseline is recorded first: the failures of the suites
listed in test/conformance_suites.txt must be the known divergences, those of unlisted suites
(parts still being built) are taken as they are, and every library test must pass.
Per fault the rule is applied to the copy, only the library and the library tests are rebuilt
(ccache makes restoring a file a cache hit), the unchanged conformance program runs once
against the faulty libzemo.so (and once per run the fault names), and the library tests whose
executables were relinked run.
A suite whose failure lines (file:line and test) differ from the baseline of the same run
caught the fault;
so did a crash or a hang of the program. The exit status is 0 only when every fault is caught
at least where the catalogue expects it.

Every fault runs a second time in audit mode (ZEMO_AUDIT=1): the table's audit column names the
suites that catch it there, and the summary gives per module how many faults the plain program
and the audit catch, and lists the faults the audit misses and those only the audit catches. A
fault marked "audit_only" is expected to be caught in audit mode only; its expected suites are
checked against that run.

The catalogue's "subsets" name selections of faults: --subset ci runs the one CI runs routinely
(a few faults of every module, caught in both modes); --subset all is the whole catalogue.
"""
import argparse
import collections
import fcntl
import filecmp
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "tools" / "faults" / "catalogue.json"
DIVERGENCES = ROOT / "test" / "known_divergences.txt"
SUITE_LIST = ROOT / "test" / "conformance_suites.txt"
PROGRAM = "zemo_interface_test"
LIBRARY_TARGET = "zemo"
MODULES = ("model parameters", "kinematics", "inverse kinematics", "frame algebra", "dynamics",
           "friction", "collision", "filters", "geometry utilities", "robot state", "control",
           "runtime", "planning", "calibration")
AUDIT_ONLY_SUITES = ("SUITE_AUDIT_PROBES",)  # suites that exist only in audit mode
PROGRAM_TIMEOUT = 120  # [s] the clean run takes well under a second
LIBRARY_TEST_TIMEOUT = 300  # [s] per test executable
SUITE_PREFIX = "SUITE_"  # SUITE_ZEMO_ and SUITE_PLAN_

# A compiler warning in the build output (gcc and clang: file:line:column: warning: ...)
WARNING = re.compile(r":\d+:\d+: warning: ")
# Error descriptions at the end of a run: file:line:1 error: Failure in suite::test: message
DESCRIPTION = re.compile(r"^(.*?):(\d+):1 error: Failure in ([^:]+)::([^:]+): (.*)$")


class Failed(Exception):
    pass


def log(message=""):
    print(message, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def load_catalogue(path):
    """The faults, checked, and the named subsets (name: list of fault names)."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    faults = data["faults"]
    seen = set()
    for fault in faults:
        for key in ("name", "module", "file", "find", "replace", "description", "expected"):
            if key not in fault:
                raise Failed("catalogue entry %r lacks %r" % (fault.get("name"), key))
        if fault["name"] in seen:
            raise Failed("catalogue names %r twice" % fault["name"])
        seen.add(fault["name"])
        if fault["module"] not in MODULES:
            raise Failed("%s: unknown module %r" % (fault["name"], fault["module"]))
        if not fault["expected"]:
            raise Failed("%s: no place is expected to catch it" % fault["name"])
        suites = [e for e in fault["expected"] if e.startswith(SUITE_PREFIX)]
        libs = [e for e in fault["expected"] if e.startswith("lib.")]
        if len(suites) + len(libs) != len(fault["expected"]):
            raise Failed("%s: expected places are suites or lib.<name> tests" % fault["name"])
        if not suites and not fault.get("conformance_blind"):
            raise Failed("%s: no suite expected, so conformance_blind must say why" % fault["name"])
        if suites and fault.get("conformance_blind"):
            raise Failed("%s: expects suites but is marked conformance_blind" % fault["name"])
        if fault["find"] == fault["replace"]:
            raise Failed("%s: the replacement changes nothing" % fault["name"])
        runs = fault.get("program_runs", [])
        if not isinstance(runs, list) or not all(
                isinstance(args, list) and args and all(isinstance(a, str) for a in args)
                and args[0].startswith(SUITE_PREFIX) for args in runs):
            raise Failed("%s: program_runs is a list of argument lists, each starting with a "
                         "suite" % fault["name"])
    subsets = data.get("subsets", {})
    for name, members in subsets.items():
        if name == "all" or not members:
            raise Failed("subset %r: 'all' is the whole catalogue, a subset names faults" % name)
        unknown = set(members) - seen
        if unknown:
            raise Failed("subset %r names unknown faults: %s" % (name, ", ".join(sorted(unknown))))
    return faults, subsets


def known_divergences(audit=False, path=DIVERGENCES):
    """The recorded failures; 'audit:SUITE' entries only in trajectory audit mode."""
    keys = collections.Counter()
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line and not line.startswith("#"):
                suite, file, number, test = line.split("|")[:4]
                if suite.startswith("audit:"):
                    if not audit:
                        continue
                    suite = suite[len("audit:"):]
                keys[(suite, file, int(number), test)] += 1
    return keys


def listed_suites(path=SUITE_LIST):
    """The suites of the conformance list: their failures on the clean library must be exactly
    the known divergences. Other suites (parts still being built) are compared with their own
    baseline only."""
    with open(path, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def listed_only(failures, listed):
    return collections.Counter({k: n for k, n in failures.items() if k[0] in listed})


def listed_lines(lines, listed):
    return [line for line in lines if DESCRIPTION.match(line).group(3) in listed]


def program_runs(fault):
    """The runs of the program a fault is checked with: the full run (no arguments), then the
    runs with arguments its entry names."""
    return [()] + [tuple(args) for args in fault.get("program_runs", [])]


def run_name(args):
    return " ".join(args) if args else "the full run"


class Workspace:
    def __init__(self, work, jobs):
        self.work = work
        self.src = work / "src"
        self.build = work / "build"
        self.jobs = jobs
        self.env = dict(os.environ)
        # The machine's shared compiler cache, keyed as tools/ccache_env.sh keys it (paths
        # relative to the work directory, the working directory left out): a fresh work
        # directory anywhere (CI's) is served what any earlier run compiled.
        self.env.update({"CCACHE_BASEDIR": str(work), "CCACHE_NOHASHDIR": "true",
                         "CCACHE_MAXSIZE": os.environ.get("CCACHE_MAXSIZE", "25G"),
                         # a restored file is newer than the compilation start: still a hit
                         "CCACHE_SLOPPINESS": "include_file_mtime,include_file_ctime"})
        self.lib_tests = {}  # ctest name -> executable

    def sync(self):
        """Copies the tracked files of the checkout (their working-tree content) into src."""
        listing = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                                 capture_output=True).stdout.decode().split("\0")
        tracked = [p for p in listing if p and (ROOT / p).is_file()]
        manifest = self.work / "src.manifest"
        previous = set(manifest.read_text().split("\n")) if manifest.exists() else set()
        copied = 0
        for rel in tracked:
            src, dst = ROOT / rel, self.src / rel
            if dst.is_file() and filecmp.cmp(src, dst, shallow=False):
                continue
            dst.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(src, dst)  # a fresh mtime: ninja rebuilds what depends on it
            shutil.copymode(src, dst)
            copied += 1
        for rel in previous - set(tracked):
            if rel and (self.src / rel).is_file():
                (self.src / rel).unlink()
        manifest.write_text("\n".join(tracked))
        (self.src / "build").mkdir(exist_ok=True)  # the program writes into ./build/
        return copied

    def configure(self):
        """Configures the copy, again on every run: tests added since are found."""
        existing = (self.build / "build.ninja").exists()
        args = ["cmake", "-S", str(self.src), "-B", str(self.build), "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG",
                "-DZEMO_BUILD_TESTS=ON", "-DZEMO_BUILD_BENCH=OFF",
                # executables are not relinked when only libzemo.so changes
                "-DCMAKE_LINK_DEPENDS_NO_SHARED=ON"]
        if shutil.which("ccache"):
            args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        if shutil.which("ld.gold"):
            args += ["-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold",
                     "-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold"]
        p = run(args, env=self.env)
        if p.returncode != 0:
            raise Failed("configuring %s failed:\n%s%s" % (self.build, p.stdout, p.stderr))
        return not existing

    def find_library_tests(self):
        p = run(["ctest", "--test-dir", str(self.build), "-L", "library", "--show-only=json-v1"])
        if p.returncode != 0:
            raise Failed("ctest cannot list the library tests:\n" + p.stderr)
        # lib.<name> runs the executable zemo_<name> (libzemo/CMakeLists.txt); ctest names the
        # command only once the executable exists.
        for test in json.loads(p.stdout)["tests"]:
            name = test["name"]
            self.lib_tests[name] = self.build / "bin" / ("zemo_" + name[len("lib."):])
        if not self.lib_tests:
            raise Failed("no library tests (label 'library') in %s" % self.build)

    def ninja(self, targets):
        p = run(["ninja", "-C", str(self.build), "-j", str(self.jobs)] + targets, env=self.env)
        return p.returncode == 0, p.stdout + p.stderr

    def library_targets(self, names=None):
        """The library and the executables of the library tests (of names, default all)."""
        return [LIBRARY_TARGET] + sorted(exe.name for name, exe in self.lib_tests.items()
                                         if names is None or name in names)

    @property
    def program(self):
        return self.build / "bin" / PROGRAM

    def run_program(self, audit=False, args=()):
        """Failure keys of one run (a Counter), or None with the reason after a crash; the full
        run without arguments."""
        env = dict(os.environ)
        env.pop("ZEMO_AUDIT", None)
        if audit:
            env["ZEMO_AUDIT"] = "1"
        try:
            p = run([str(self.program), *args], cwd=self.src, timeout=PROGRAM_TIMEOUT, env=env)
        except subprocess.TimeoutExpired:
            return None, "hang (no end after %d s)" % PROGRAM_TIMEOUT, []
        failures = collections.Counter()
        lines = []
        for line in p.stderr.splitlines():
            m = DESCRIPTION.match(line)
            if m:
                failures[(m.group(3), os.path.basename(m.group(1)), int(m.group(2)),
                          m.group(4))] += 1
                lines.append(line)
        if "Success:" not in p.stdout and "FAILURE:" not in p.stdout:
            return None, "crash (exit status %d, no end of run)" % p.returncode, lines
        if p.returncode != min(sum(failures.values()), 255):  # the status saturates
            return None, "exit status %d for %d failures" % (p.returncode,
                                                            sum(failures.values())), lines
        return failures, "", lines

    def run_library_tests(self, names):
        """Names of the failing library tests among names, with the failing gtest cases."""
        if not names:
            return [], []
        report = self.work / "library_tests.xml"
        if report.exists():
            report.unlink()
        regex = "^(" + "|".join(re.escape(n) for n in sorted(names)) + ")$"
        p = run(["ctest", "--test-dir", str(self.build), "-R", regex, "-j", str(self.jobs),
                 "--timeout", str(LIBRARY_TEST_TIMEOUT), "--output-junit", str(report)])
        if not report.exists():
            raise Failed("ctest wrote no report:\n" + p.stdout + p.stderr)
        failed, cases = [], []
        ran = set()
        for case in ET.parse(report).getroot().iter("testcase"):
            name = case.get("name")
            ran.add(name)
            if case.get("status") != "run" or case.find("failure") is not None:
                failed.append(name)
                out = case.findtext("system-out") or ""
                cases += [name + ": " + c for c in re.findall(r"^\[  FAILED  \] ([\w/]+\.[\w/]+)$",
                                                               out, re.M)]
        failed += sorted(set(names) - ran)  # not run at all
        return sorted(set(failed)), sorted(set(cases))

    def mtimes(self):
        return {name: exe.stat().st_mtime_ns if exe.exists() else 0
                for name, exe in self.lib_tests.items()}


def occurrences(path, text):
    return path.read_text(encoding="utf-8").count(text) if path.is_file() else 0


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def short(place):
    return place[len(SUITE_PREFIX):] if place.startswith(SUITE_PREFIX) else place


def diff_suites(base, failures):
    changed = (failures - base) + (base - failures)
    return sorted({key[0] for key in changed}), sorted(changed)


def catches(ws, bases, runs, audit, details):
    """What the runs of the program against the faulty library catch: the suites whose failures
    differ from the clean baseline of the same run, and "program:<what>" for a run that did not
    finish; and whether one did not."""
    caught, broke = [], False
    mode = "audit " if audit else ""
    for run_args in runs:
        failures, why, _ = ws.run_program(audit, run_args)
        tag = " [%s]" % run_name(run_args) if run_args else ""
        if failures is None:
            caught.append("program:" + why.split(" ")[0])
            broke = True
            details.write("%sprogram%s: %s\n" % (mode, tag, why))
            continue
        base = bases[(run_args, audit)]
        suites, changed = diff_suites(base, failures)
        caught += suites
        for key in changed:
            details.write("  %s%s %s:%d %s (%+d)%s\n" % (mode, key[0], key[1], key[2], key[3],
                                                      failures[key] - base[key], tag))
    return list(dict.fromkeys(caught)), broke


def table(rows, audit, headers=None):
    if headers is None and audit:
        headers = ("fault", "caught by", "audit mode", "expected", "verdict")
    elif headers is None:
        headers = ("fault", "caught by", "expected", "verdict")
        rows = [(r[0], r[1], r[3], r[4]) for r in rows]
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(headers)]
    fmt = "  ".join("%%-%ds" % w for w in widths)
    out = [fmt % headers, fmt % tuple("-" * w for w in widths)]
    out += [(fmt % r).rstrip() for r in rows]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--catalogue", default=str(CATALOGUE), help="the mutation rules")
    parser.add_argument("--only", help="comma-separated fault names to run")
    parser.add_argument("--subset", help="a subset the catalogue names (e.g. ci), or all")
    parser.add_argument("--lib-tests", choices=("relinked", "expected"), default="relinked",
                        help="library tests run per fault: every one relinked (default), or only "
                             "those the fault's entry expects (faster; the rest are not built)")
    parser.add_argument("--work", default=str(ROOT / "build" / "faults"), help="work directory")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--list", action="store_true", help="list the catalogue and stop")
    parser.add_argument("--check", action="store_true",
                        help="check that every rule applies to this checkout's sources and stop")
    args = parser.parse_args()
    start = time.monotonic()

    faults, subsets = load_catalogue(args.catalogue)
    if args.only and args.subset:
        raise Failed("--only and --subset choose the faults both; give one")
    if args.subset and args.subset != "all":
        if args.subset not in subsets:
            raise Failed("no subset %r; the catalogue names: %s"
                         % (args.subset, ", ".join(["all"] + sorted(subsets))))
        wanted = set(subsets[args.subset])
        faults = [f for f in faults if f["name"] in wanted]
    if args.only:
        wanted = set(args.only.split(","))
        unknown = wanted - {f["name"] for f in faults}
        if unknown:
            raise Failed("no such fault: " + ", ".join(sorted(unknown)))
        faults = [f for f in faults if f["name"] in wanted]
    per_module = collections.Counter(f["module"] for f in faults)
    log("%d faults: %s" % (len(faults), ", ".join("%s %d" % (m, per_module[m])
                                                   for m in MODULES if per_module[m])))
    if args.list:
        for f in faults:
            log("%-44s %s" % (f["name"], f["description"]))
        return 0
    if args.check:
        stale = [f["name"] for f in faults if occurrences(ROOT / f["file"], f["find"]) != 1]
        for name in stale:
            log("STALE: %s" % name)
        log("%d of %d rules apply" % (len(faults) - len(stale), len(faults)))
        return 1 if stale else 0

    ws = Workspace(Path(args.work).resolve(), args.jobs)
    ws.work.mkdir(parents=True, exist_ok=True)
    lock = open(ws.work / "lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        raise Failed("another run uses %s" % ws.work)
    log("copying the tracked tree into %s: %d files changed" % (ws.src, ws.sync()))
    log(("configured %s" if ws.configure() else "reconfigured %s") % ws.build)
    ws.find_library_tests()
    unknown = {e for f in faults for e in f["expected"]
               if e.startswith("lib.") and e not in ws.lib_tests}
    if unknown:
        raise Failed("the catalogue expects library tests that do not exist: "
                     + ", ".join(sorted(unknown)))
    if args.lib_tests == "expected":
        wanted = {e for f in faults for e in f["expected"]}
        ws.lib_tests = {n: exe for n, exe in ws.lib_tests.items() if n in wanted}
    ok, out = ws.ninja(ws.library_targets() + [PROGRAM])
    if not ok:
        raise Failed("the clean tree does not build:\n" + out[-6000:])
    log("clean build done after %.0f s" % (time.monotonic() - start))

    program_mtime, program_hash = ws.program.stat().st_mtime_ns, digest(ws.program)
    base, why, lines = ws.run_program()
    if base is None:
        raise Failed("the program does not finish on the clean library: " + why)
    # The copy's lists belong to the sources that were built.
    listed = listed_suites(ws.src / SUITE_LIST.relative_to(ROOT))
    divergences = ws.src / DIVERGENCES.relative_to(ROOT)
    if listed_only(base, listed) != listed_only(known_divergences(path=divergences), listed):
        raise Failed("on the clean library the failures of the listed suites are not the known "
                     "divergences:\n  " + "\n  ".join(listed_lines(lines, listed) or ["(none)"]))
    failed, cases = ws.run_library_tests(set(ws.lib_tests))
    if failed:
        raise Failed("library tests fail on the clean library: " + ", ".join(failed + cases))
    log("baseline: %d known divergence(s), %d library tests pass"
        % (sum(listed_only(base, listed).values()), len(ws.lib_tests)))
    unlisted = sum(base.values()) - sum(listed_only(base, listed).values())
    if unlisted:
        log("baseline: %d failure(s) of suites not listed in %s taken as they are"
            % (unlisted, SUITE_LIST.name))
    audited = bool(faults)
    if audited:
        base_audit, why, lines = ws.run_program(audit=True)
        if base_audit is None:
            raise Failed("in audit mode the program does not finish on the clean library: " + why)
        # The probe suites of audit mode must be as clean as the listed ones.
        strict = set(listed) | set(AUDIT_ONLY_SUITES)
        known_audit = listed_only(known_divergences(True, divergences), strict)
        if listed_only(base_audit, strict) != known_audit:
            raise Failed("in audit mode the failures of the listed suites on the clean library are "
                         "not the known divergences:\n  "
                         + "\n  ".join(listed_lines(lines, strict) or ["(none)"]))
        log("baseline in audit mode: %d known divergence(s), %d failure(s) of unlisted suites"
            % (sum(listed_only(base_audit, strict).values()),
               sum(base_audit.values()) - sum(listed_only(base_audit, strict).values())))
    bases = {((), False): base}
    if audited:
        bases[((), True)] = base_audit
    # The runs with arguments some faults name: their listed suites may fail only where a known
    # divergence lies, in both modes.
    for run_args in sorted({r for f in faults for r in program_runs(f)[1:]}):
        for audit in (False, True) if audited else (False,):
            failures, why, lines = ws.run_program(audit, run_args)
            mode = " in audit mode" if audit else ""
            if failures is None:
                raise Failed("%s%s does not finish on the clean library: %s"
                             % (run_name(run_args), mode, why))
            suites = set(listed) | (set(AUDIT_ONLY_SUITES) if audit else set())
            unknown = listed_only(failures, suites) - known_divergences(audit, divergences)
            if unknown:
                raise Failed("%s%s fails on the clean library:\n  %s"
                             % (run_name(run_args), mode,
                                "\n  ".join(listed_lines(lines, suites))))
            bases[(run_args, audit)] = failures
            log("baseline of %s%s: %d failure(s)" % (run_name(run_args), mode,
                                                     sum(failures.values())))

    details = open(ws.work / "faults.log", "w", encoding="utf-8")
    rows, as_expected = [], 0
    audit_only_catches = []
    summary = collections.defaultdict(lambda: [0, 0, 0])  # module: faults, plain, audit
    restore = None  # (path, original bytes) of the last mutation, restored before the next build
    try:
        for fault in faults:
            t0 = time.monotonic()
            target = ws.src / fault["file"]
            if restore:
                restore[0].write_bytes(restore[1])
                restore = None
            expected = ", ".join(short(e) for e in fault["expected"])
            if fault.get("conformance_blind"):
                expected += " (program blind)"
            count = occurrences(target, fault["find"])
            if count != 1:
                rows.append((fault["name"], "-", "-", expected,
                             "STALE: the text occurs %d times in %s" % (count, fault["file"])))
                log("%-40s STALE" % fault["name"])
                continue
            original = target.read_bytes()
            target.write_bytes(original.decode().replace(fault["find"], fault["replace"]).encode())
            restore = (target, original)
            before = ws.mtimes()
            ok, out = ws.ninja(ws.library_targets(
                set(fault["expected"]) if args.lib_tests == "expected" else None))
            # The project builds with -Werror: a fault must compile without a warning too.
            warned = ok and any(WARNING.search(line) for line in out.splitlines())
            if not ok or warned:
                verdict = "BUILD WARNS" if warned else "BUILD FAILED"
                rows.append((fault["name"], "-", "-", expected, verdict))
                details.write("== %s: %s\n%s\n" % (fault["name"], verdict.lower(), out[-6000:]))
                log("%-40s %s" % (fault["name"], verdict))
                continue
            if (ws.program.stat().st_mtime_ns, digest(ws.program)) != (program_mtime,
                                                                       program_hash):
                raise Failed("%s: the conformance program was rebuilt" % fault["name"])
            details.write("== %s (%s)\n" % (fault["name"], fault["description"]))
            runs = program_runs(fault)
            caught, program_caught = catches(ws, bases, runs, False, details)
            relinked = {n for n, m in ws.mtimes().items() if m != before[n]}
            if args.lib_tests == "expected":
                relinked &= set(fault["expected"])
            failed, cases = ws.run_library_tests(relinked)
            caught += failed
            details.write("library tests run: %s\n" % ", ".join(sorted(relinked)))
            for c in cases:
                details.write("  %s\n" % c)
            audit_column = "-"
            if audited:
                caught_audit, audit_broke = catches(ws, bases, runs, True, details)
                plain_suites = [c for c in caught if not c.startswith("lib.")]
                counts = summary[fault["module"]]
                counts[0] += 1
                counts[1] += bool(plain_suites)
                counts[2] += bool(caught_audit)
                if caught_audit and not plain_suites:
                    audit_only_catches.append(fault["name"])
                audit_column = ", ".join(short(c) for c in caught_audit) or "nothing"
            shown = ", ".join(short(c) for c in caught) or "nothing"
            plain_catch = [c for c in caught if not c.startswith("lib.")]
            if fault.get("audit_only"):
                # Expected suites are checked against the audit run; the table still shows
                # what the plain run caught.
                caught = [c for c in caught if c.startswith("lib.")] + caught_audit
                program_caught = audited and audit_broke
            missed = [e for e in fault["expected"]
                      if e not in caught and not (program_caught and e.startswith(SUITE_PREFIX))]
            verdict = "ok" if not missed else "MISSED by " + ", ".join(short(m) for m in missed)
            if fault.get("audit_only") and plain_catch:
                # The plain program sees it: the entry belongs with the plain catches.
                verdict = "CAUGHT IN PLAIN MODE (not audit_only)"
                missed = plain_catch
            as_expected += not missed
            rows.append((fault["name"], shown, audit_column, expected, verdict))
            log("%-40s %5.1f s  %s (caught by %s; audit mode: %s)"
                % (fault["name"], time.monotonic() - t0, verdict, shown, audit_column))
            details.flush()
    finally:
        if restore:
            restore[0].write_bytes(restore[1])
        details.close()

    ok, out = ws.ninja(ws.library_targets())
    if not ok:
        raise Failed("the restored tree does not build:\n" + out[-6000:])
    again, why, _ = ws.run_program()
    if again != base:
        raise Failed("after restoring every file the program's failures differ from the baseline")

    log()
    log("conformance suites without their %s prefix; details in %s"
        % (SUITE_PREFIX, ws.work / "faults.log"))
    log(table(rows, audited))
    log()
    if audited:
        per = [(m, *summary[m]) for m in MODULES if m in summary]
        per.append(("all", *(sum(c[i] for c in summary.values()) for i in range(3))))
        log("caught by the program, per module:")
        log(table([(m, str(n), str(p), str(a)) for m, n, p, a in per], True,
                  ("module", "faults", "plain", "audit")))
        # The reason the program cannot see a fault is the catalogue's conformance_blind text.
        reasons = {f["name"]: f.get("conformance_blind", "no reason recorded") for f in faults}
        misses = [r[0] for r in rows if r[2] == "nothing"]
        log("faults the audit misses (%d), and why no check of the program can see them:"
            % len(misses))
        for name in misses:
            log("  %s: %s" % (name, reasons[name]))
        log("caught by the audit, missed by the plain run: "
            + (", ".join(audit_only_catches) or "none"))
    log("faults per module: " + ", ".join("%s %d" % (m, per_module[m])
                                          for m in MODULES if per_module[m]))
    log("total time %.0f s" % (time.monotonic() - start))
    log("caught %d of %d as expected" % (as_expected, len(faults)))
    return 0 if as_expected == len(faults) else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as e:
        print("run_faults: %s" % e, file=sys.stderr)
        sys.exit(2)
