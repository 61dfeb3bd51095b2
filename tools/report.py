#!/usr/bin/python3
"""Write one self-contained HTML page about a run of the conformance program.

Usage: report.py --junit FILE [--trace DIR] [--log FILE] [--out FILE] [--jobs N]

Reads the program's JUnit result (--junit), the traces an audit run wrote (ZEMO_TRACE_DIR, see
README "Run report") and the program's console output (--log, for the model path and the
library's version). Writes the page (default build/report/index.html) with every image
embedded: the run's summary, every failure with its source line and message (recorded
divergences of the reference library marked), and per test the plots of what the library did.
Failing tests come first, open; the others follow collapsed.

Plots are downsampled for display only; every marker of a finding sits at the finding's own
time and value. The page's script checks, once loaded, that every image decoded and that each
marker drawn on a plot is visible at its place, and writes what it found into attributes of
the page (data-images, data-decoded, data-marks, data-marks-seen on <body>): the browser test
(tools/check_report.py) reads them.
"""
import argparse
import base64
import collections
import html
import io
import json
import math
import multiprocessing
import os
import re
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DIVERGENCES = ROOT / "test" / "known_divergences.txt"
TRACE_FORMAT = "zemo-trace"
TRACE_VERSION = 1
MAX_POINTS = 2000  # points per line on a plot
MAX_RUNS = (3, 1)  # runs plotted per failing and passing test: with findings first, then longest
MARK_RGB = (255, 0, 0)  # finding markers; nothing else on a plot uses pure red
JOINT_COLOURS = ["#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#17becf"]
ORDER_NAMES = ["position", "speed", "acceleration", "jerk"]
ORDER_UNITS = ["rad", "rad/s", "rad/s^2", "rad/s^3"]
FINDING_RE = re.compile(r"joint (\d) (speed|acceleration|jerk) .* at t = ([0-9.]+) s")
TIME_RE = re.compile(r"\bat t = ([0-9.]+) s")


# ---------------------------------------------------------------------------------------------
# Inputs


def read_junit(path):
    """Suites, each with its tests: name, time, failures (file, line, message)."""
    root = ET.parse(path).getroot()
    suites = []
    for s in root.iter("testsuite"):
        tests = []
        for c in s.iter("testcase"):
            failures = []
            for f in c.findall("failure"):
                text = f.text or ""
                m = re.match(r"(.*?):(\d+): (.*)", text, re.S)
                if m:
                    failures.append((m.group(1), int(m.group(2)), m.group(3)))
                else:
                    failures.append(("", 0, f.get("message", text)))
            tests.append({"suite": s.get("name"), "name": c.get("name"),
                          "time": float(c.get("time", 0)), "failures": failures})
        suites.append({"name": s.get("name"), "tests": tests, "time": float(s.get("time", 0))})
    return {"suites": suites, "time": float(root.get("time", 0))}


def read_divergences():
    known = set()
    if DIVERGENCES.exists():
        for line in DIVERGENCES.read_text().splitlines():
            if line and not line.startswith("#"):
                parts = line.split("|")
                if len(parts) >= 4:
                    known.add(tuple(parts[:4]))
    return known


def read_log(path):
    info = {}
    if not path or not Path(path).exists():
        return info
    for line in Path(path).read_text(errors="replace").splitlines():
        if line.startswith("urdf path:"):
            info["descriptions"] = line.split(":", 1)[1].strip()
        elif line.startswith("zemo version: libzemo") or (
                line.startswith("zemo version:") and "library" not in info):
            info["library"] = line.split(":", 1)[1].strip()
        elif line.startswith("audit on"):
            info["audit"] = line
    return info


def read_trace(path):
    """Header, runs, findings and series of one test's trace file."""
    out = {"header": None, "runs": [], "findings": [], "series": []}
    with open(path) as f:
        for n, line in enumerate(f):
            rec = json.loads(line)
            if n == 0:
                if rec.get("format") != TRACE_FORMAT or rec.get("version") != TRACE_VERSION:
                    raise ValueError(f"{path}: not a {TRACE_FORMAT} v{TRACE_VERSION} file")
                out["header"] = rec
            elif rec["kind"] == "run":
                out["runs"].append(rec)
            elif rec["kind"] == "finding":
                out["findings"].append(rec)
            elif rec["kind"] == "series":
                out["series"].append(rec)
    return out


# ---------------------------------------------------------------------------------------------
# Plots (run in worker processes)


def _arr(values):
    import numpy as np
    return np.array([math.nan if v is None else v for v in values], dtype=float)


def _stride(n):
    return max(1, int(math.ceil(n / MAX_POINTS)))


def _png(fig, marks_axes):
    """PNG bytes of fig and the pixel positions (from the top left) of the marks drawn."""
    from PIL import Image

    fig.canvas.draw()  # once: the pixels are taken from this drawing, not drawn again
    width, height = fig.canvas.get_width_height()
    marks = []
    for ax, x, y in marks_axes:
        px, py = ax.transData.transform((x, y))
        if math.isfinite(px) and math.isfinite(py):
            marks.append((int(round(px)), int(round(height - py))))
    buf = io.BytesIO()
    Image.frombuffer("RGBA", (width, height), fig.canvas.buffer_rgba(), "raw", "RGBA", 0,
                     1).convert("RGB").save(buf, format="PNG", compress_level=3)
    return buf.getvalue(), marks, (width, height)


def plot_run(run, findings, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    cols = {c: i for i, c in enumerate(run["columns"])}
    rows = np.array([[math.nan if v is None else v for v in r] for r in run["rows"]], dtype=float)
    if rows.size == 0:
        return []
    h = run["cycle"]
    t = rows[:, cols["t"]]
    q = rows[:, [cols[f"q{j}"] for j in range(1, 7)]]
    # The audit's view: difference quotients of the positions, the limits it held them to.
    derivs = [q]
    for _ in range(3):
        d = np.full_like(q, math.nan)
        d[1:] = (derivs[-1][1:] - derivs[-1][:-1]) / h
        derivs.append(d)
    limits = [None] + [rows[:, [cols[f"{g}{j}"] for j in range(1, 7)]] for g in ("vlim", "alim",
                                                                                   "jlim")]
    images = []
    fig, axes = plt.subplots(4, 1, figsize=(10, 9), sharex=True, dpi=80)
    s = _stride(len(t))
    marks = []
    for order, ax in enumerate(axes):
        for j in range(6):
            ax.plot(t[::s], derivs[order][::s, j], color=JOINT_COLOURS[j], lw=1.0,
                    label=f"joint {j + 1}")
            if limits[order] is not None:
                lim = limits[order][:, j]
                if np.isfinite(lim).any():
                    ax.plot(t[::s], lim[::s], color=JOINT_COLOURS[j], lw=0.8, ls="--")
                    ax.plot(t[::s], -lim[::s], color=JOINT_COLOURS[j], lw=0.8, ls="--")
        if order == 0 and run.get("range") and np.isfinite(q).any():
            # The joint range where it is near the motion; the motion keeps the scale.
            lo, hi = np.nanmin(q), np.nanmax(q)
            pad = max(0.1, 0.15 * (hi - lo))
            for j in range(6):
                for bound in (run["range"]["upper"][j], run["range"]["lower"][j]):
                    if bound is not None and lo - pad <= bound <= hi + pad:
                        ax.axhline(bound, color=JOINT_COLOURS[j], lw=0.8, ls=":")
            ax.set_ylim(lo - pad, hi + pad)
        ax.set_ylabel(f"{ORDER_NAMES[order]} [{ORDER_UNITS[order]}]")
        ax.grid(True, lw=0.3)
    axes[0].legend(loc="upper right", fontsize=7, ncol=6)
    axes[-1].set_xlabel("t [s] (one cycle per point)")
    marked = 0
    for f in findings:
        m = FINDING_RE.search(f["message"])
        if m:
            j, order, at = int(m.group(1)) - 1, ORDER_NAMES.index(m.group(2)), float(m.group(3))
            i = int(np.argmin(np.abs(t - at)))
            value = derivs[order][i, j]
            if math.isfinite(value):
                ax = axes[order]
                ax.plot([t[i]], [value], marker="X", ms=12, color="#ff0000", mec="#ff0000",
                        zorder=10)
                ax.annotate(f"joint {j + 1}: {m.group(2)}", (t[i], value), xytext=(8, 8),
                            textcoords="offset points", color="#c00000", fontsize=8)
                marks.append((ax, t[i], value))
                marked += 1
                continue
        m = TIME_RE.search(f["message"])
        if m:
            for ax in axes:
                ax.axvline(float(m.group(1)), color="#c00000", lw=1.0, ls="-.")
    axes[0].set_title(title, fontsize=10)
    fig.subplots_adjust(left=0.09, right=0.98, top=0.95, bottom=0.06, hspace=0.12)
    png, pix, size = _png(fig, marks)
    plt.close(fig)
    images.append({"png": png, "marks": pix, "size": size,
                   "caption": f"{title}: joints (solid) against their limits (dashed)"
                              + (f"; {marked} finding(s) marked" if marked else "")})
    path = plot_tool_path(run, rows, cols, title)
    if path:
        images.append(path)
    return images


def plot_tool_path(run, rows, cols, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    cart = rows[:, cols["cartesian"]] > 0.5
    if not cart.any():
        return None
    x = rows[cart][:, [cols["x1"], cols["x2"], cols["x3"]]]
    s = _stride(len(x))
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.5), dpi=80)
    views = [(0, 1, "top view: x-y [m]"), (0, 2, "side view: x-z [m]")]
    for ax, (a, b, name) in zip(axes, views):
        ax.plot(x[::s, a], x[::s, b], color="#1f77b4", lw=1.2, label="tool (executed)")
        prev = x[0]
        for mv in run["moves"]:
            if mv["kind"] != "path" or mv["space"] != "cartesian":
                continue
            pts = [tp["values"] for tp in mv["targets"] if tp["type"] == "cartesian"]
            if not pts:
                continue
            ends = np.array([[p[0], p[1], p[2]] for p in pts], dtype=float)
            if prev is not None:
                chain = np.vstack([prev[None, :], ends])
                ax.plot(chain[:, a], chain[:, b], color="#7f7f7f", lw=0.8, ls="--")
            ax.plot(ends[:, a], ends[:, b], "o", color="#7f7f7f", ms=4)
            r = min(mv["blend_radius"] or [0])
            if r and r > 0:
                ax.add_patch(plt.Circle((ends[-1, a], ends[-1, b]), r, fill=False,
                                        color="#ff7f0e", lw=0.8))
            prev = ends[-1]
        ax.set_title(name, fontsize=9)
        ax.set_aspect("equal", adjustable="datalim")
        ax.grid(True, lw=0.3)
    axes[0].legend(fontsize=7)
    fig.suptitle(f"{title}: tool path, queued targets (grey), blend radii (orange)", fontsize=10)
    fig.subplots_adjust(left=0.07, right=0.98, top=0.86, bottom=0.08, wspace=0.2)
    png, _, size = _png(fig, [])
    plt.close(fig)
    return {"png": png, "marks": [], "size": size, "caption": f"{title}: tool path"}


SERIES_FINDING_RE = re.compile(r"audit: (.*) of row (\d+), joint (\d): ([-+0-9.eE]+|nan|inf)")


def _group(label):
    for suffix in (" library", " reference", " (truth)"):
        if label.endswith(suffix):
            return label[: -len(suffix)]
    return label


def plot_series(series, findings):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x = _arr(series["x"])
    cols = [_arr(c) for c in series["columns"]]
    s = _stride(len(x))
    fig, ax = plt.subplots(figsize=(10, 3.5), dpi=80)
    colours = {}
    for label, c in zip(series["labels"], cols):
        colour = colours.setdefault(_group(label), f"C{len(colours) % 10}")
        style = {"ls": "-"}
        if "reference" in label or "truth" in label:
            style = {"ls": "--"}
        elif "threshold" in label:
            style = {"ls": ":"}
        if "reported" in label:
            style = {"ls": "-", "drawstyle": "steps-post", "alpha": 0.6}
            colour = "#d62728"
        ax.plot(x[::s], c[::s], lw=1.0, color=colour, label=label, **style)
    marks = []
    for f in findings:
        m = SERIES_FINDING_RE.match(f["message"])
        if not m or m.group(1) != series["name"]:
            continue
        row, value = float(m.group(2)), float(m.group(4))
        if math.isfinite(value):
            ax.plot([row], [value], marker="X", ms=12, color="#ff0000", zorder=10)
            ax.annotate(f"joint {m.group(3)}", (row, value), xytext=(8, 8),
                        textcoords="offset points", color="#c00000", fontsize=8)
            marks.append((ax, row, value))
    ax.set_xlabel(series.get("x_label", ""))
    ax.set_ylabel(series.get("unit", ""))
    ax.set_title(series["name"], fontsize=10)
    ax.grid(True, lw=0.3)
    ax.legend(fontsize=7, ncol=4)
    fig.subplots_adjust(left=0.08, right=0.98, top=0.9, bottom=0.14)
    png, pix, size = _png(fig, marks)
    plt.close(fig)
    return [{"png": png, "marks": pix, "size": size, "caption": series["name"]}]


def render(job):
    kind, key, payload = job
    try:
        if kind == "run":
            run, findings, title = payload
            return key, plot_run(run, findings, title)
        series, findings = payload
        return key, plot_series(series, findings)
    except Exception as e:  # a bad trace costs its plot, not the page
        return key, [{"error": f"{type(e).__name__}: {e}"}]


# ---------------------------------------------------------------------------------------------
# The page


def choose_runs(trace, limit):
    by_run = collections.defaultdict(list)
    for f in trace["findings"]:
        if f.get("run") is not None:
            by_run[f["run"]].append(f)
    runs = sorted(trace["runs"], key=lambda r: (-len(by_run.get(r["index"], [])),
                                                -len(r["rows"])))
    return [(r, by_run.get(r["index"], [])) for r in runs[:limit]]


PAGE_SCRIPT = r"""
window.addEventListener('load', function () {
  var imgs = document.querySelectorAll('img.plot');
  var decoded = 0, marks = 0, seen = 0;
  imgs.forEach(function (img) {
    if (!(img.complete && img.naturalWidth > 0)) return;
    decoded++;
    var list = (img.dataset.marks || '').split(';').filter(function (s) { return s; });
    if (!list.length) return;
    var c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    var g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    var found = 0;
    list.forEach(function (m) {
      marks++;
      var p = m.split(',').map(Number), hit = false;
      var d = g.getImageData(Math.max(0, p[0] - 3), Math.max(0, p[1] - 3), 7, 7).data;
      for (var k = 0; k < d.length; k += 4)
        if (d[k] > 200 && d[k + 1] < 60 && d[k + 2] < 60) hit = true;
      if (hit) { seen++; found++; }
    });
    img.dataset.marksSeen = found;
  });
  var b = document.body.dataset;
  b.images = imgs.length; b.decoded = decoded; b.marks = marks; b.marksSeen = seen;
});
"""

STYLE = """
body{font-family:sans-serif;margin:1.5em;max-width:1100px;color:#222}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left}
.fail{color:#b00000}.pass{color:#207020}.div{color:#a06000}
details{margin:.4em 0;border:1px solid #ddd;padding:.3em .6em}summary{cursor:pointer}
pre{white-space:pre-wrap;background:#f6f6f6;padding:.4em;font-size:90%}
img.plot{max-width:100%;display:block;margin:.4em 0}
"""


def build_page(result, traces, images, divergences, info, elapsed):
    tests = [t for s in result["suites"] for t in s["tests"]]

    def divergent(t, f):
        return (t["suite"], os.path.basename(f[0]), str(f[1]), t["name"]) in divergences

    failing = [t for t in tests if t["failures"]]
    n_fail = sum(1 for t in failing if not all(divergent(t, f) for f in t["failures"]))
    n_div = len(failing) - n_fail
    out = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>zemo run report</title>",
           f"<style>{STYLE}</style><script>{PAGE_SCRIPT}</script></head><body>",
           "<h1>Conformance run</h1><table>"]

    def row(k, v, attrs=""):
        out.append(f"<tr><th>{html.escape(k)}</th><td{attrs}>{v}</td></tr>")

    row("library", html.escape(info.get("library", "(not in the log)")))
    row("robot descriptions", html.escape(info.get("descriptions", "(not in the log)")))
    row("mode", html.escape(info.get("audit", "plain run" if not traces else "audit")))
    row("suites", str(len(result["suites"])))
    row("tests", f"<span id='test-count'>{len(tests)}</span>")
    row("failed tests", f"<span id='failure-count'>{len(failing)}</span>"
        f" ({n_fail} new, {n_div} recorded divergence{'s' if n_div != 1 else ''})",
        " class='fail'" if n_fail else "")
    row("failed checks", str(sum(len(t["failures"]) for t in tests)))
    row("run time", f"{result['time']:.1f} s (page built in {elapsed:.1f} s)")
    out.append("</table>")
    if failing:
        out.append("<h2>Failures</h2><table><tr><th>test</th><th>where</th><th>message</th></tr>")
        for t in failing:
            for f in t["failures"]:
                d = divergent(t, f)
                out.append(
                    f"<tr><td class='failing-test'><a href='#{_anchor(t)}'>"
                    f"{html.escape(t['suite'])}::{html.escape(t['name'])}</a></td>"
                    f"<td>{html.escape(f[0])}:{f[1]}</td><td class='{'div' if d else 'fail'}'>"
                    f"{'(recorded divergence) ' if d else ''}{html.escape(f[2])}</td></tr>")
        out.append("</table>")
    out.append("<h2>Tests</h2>")
    for t in failing + [t for t in tests if not t["failures"]]:
        key = f"{t['suite']}.{t['name']}"
        trace = traces.get(key)
        status = "fail" if t["failures"] else "pass"
        out.append(f"<details id='{_anchor(t)}' data-test='{html.escape(key)}'"
                   f"{' open' if t['failures'] else ''}><summary class='{status}'>"
                   f"{html.escape(t['suite'])}::{html.escape(t['name'])} ({status}, "
                   f"{t['time']:.2f} s{_extras(trace, images.get(key, []))})</summary>")
        for f in t["failures"]:
            out.append(f"<pre class='fail'>{html.escape(f[0])}:{f[1]}: {html.escape(f[2])}</pre>")
        if trace:
            if trace["findings"]:
                out.append("<p>audit findings:</p><ul>")
                for f in trace["findings"]:
                    out.append(f"<li>{html.escape(f['message'])}</li>")
                out.append("</ul>")
            for img in images.get(key, []):
                if "error" in img:
                    out.append(f"<p class='fail'>plot failed: {html.escape(img['error'])}</p>")
                    continue
                data = base64.b64encode(img["png"]).decode()
                marks = ";".join(f"{x},{y}" for x, y in img["marks"])
                out.append(f"<figure><img class='plot' alt='{html.escape(img['caption'])}' "
                           f"data-marks='{marks}' width='{img['size'][0]}' "
                           f"src='data:image/png;base64,{data}'><figcaption>"
                           f"{html.escape(img['caption'])}</figcaption></figure>")
        out.append("</details>")
    out.append("</body></html>")
    return "\n".join(out)


def _extras(trace, imgs):
    if not trace:
        return ""
    parts = []
    if trace["findings"]:
        parts.append(f"{len(trace['findings'])} audit findings")
    if trace["runs"]:
        parts.append(f"{len(trace['runs'])} runs traced")
    if imgs:
        parts.append(f"{len(imgs)} plots")
    return "".join(", " + p for p in parts)


def _anchor(t):
    return re.sub(r"[^A-Za-z0-9_]", "_", f"t_{t['suite']}_{t['name']}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--junit", required=True, help="JUnit result of the run (--junit FILE)")
    ap.add_argument("--trace", help="trace directory of an audit run (ZEMO_TRACE_DIR)")
    ap.add_argument("--log", help="the program's console output")
    ap.add_argument("--out", default=str(ROOT / "build" / "report" / "index.html"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = ap.parse_args()
    start = time.monotonic()

    result = read_junit(args.junit)
    traces = {}
    if args.trace and Path(args.trace).is_dir():
        for p in sorted(Path(args.trace).glob("*.jsonl")):
            try:
                traces[p.stem] = read_trace(p)
            except (ValueError, json.JSONDecodeError) as e:
                print(f"report: skipping {p}: {e}", file=sys.stderr)
    failing = {f"{t['suite']}.{t['name']}" for s in result["suites"] for t in s["tests"]
               if t["failures"]}
    jobs = []
    for key, trace in traces.items():
        limit = MAX_RUNS[0] if key in failing else MAX_RUNS[1]
        for k, (run, findings) in enumerate(choose_runs(trace, limit)):
            title = f"{key} run {run['index'] + 1}"
            jobs.append((0 if key in failing else 1, ("run", (key, k), (run, findings, title))))
        for k, series in enumerate(trace["series"]):
            jobs.append((0 if key in failing else 1,
                         ("series", (key, 100 + k), (series, trace["findings"]))))
    jobs = [j for _, j in sorted(jobs, key=lambda j: j[0])]
    images = collections.defaultdict(list)
    if jobs:
        with multiprocessing.Pool(max(1, args.jobs)) as pool:
            rendered = dict(pool.imap_unordered(render, jobs, chunksize=1))
        for key, k in sorted(rendered):
            images[key].extend(rendered[(key, k)])
    page = build_page(result, traces, images, read_divergences(), read_log(args.log),
                      time.monotonic() - start)
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(page)
    print(f"report: {out} ({len(traces)} traces, {sum(len(v) for v in images.values())} images, "
          f"{time.monotonic() - start:.1f} s)")


if __name__ == "__main__":
    main()
