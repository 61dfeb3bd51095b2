#!/usr/bin/python3
"""Process paths of the planning tests: gluing beads (test/data/tp/baoma/, yiqi/), a spray raster
(test/data/tp/beihang/) and joint-space spline points (test/data/tp/bspline/).

The gluing and spray paths are synthetic: a bead of straight lines and quarter-circle turns laid
in a horizontal plane with the tool at a constant orientation, a raster of passes and steps for
the spray gun. They are built in Cartesian space and turned into joint rows with the NumPy model
of tools/description (tools/cartesian_paths.py), every line and arc checked reachable along its
whole length, away from singularities and without a branch change. Which rows are the via and
end points of arcs is fixed by the tests; the generator places its turns there. Nothing comes
from the library.

Run:  /usr/bin/python3 tools/gen_process_paths.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cartesian_paths as cp  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "data", "tp")
Z = np.array([0.0, 0.0, 1.0])
Q_DOWN = np.array([0.0, -0.261799, 1.74533, 0.436332, 1.5708, 0.0])  # tool pointing down


def bead(chain, q_start, rows, arc_vias, line_len, radius, heading=(-1.0, 0.0, 0.0)):
    """Joint rows of a gluing bead: row 0 is q_start; row i starts a quarter turn (via at 45 deg,
    end at 90 deg on the next row) when i is in arc_vias, else a straight line of line_len along
    the current heading."""
    q = np.asarray(q_start, float)
    chain.check_joints(q)
    T = chain.fk(q)
    p_start = T[:3, 3].copy()
    d = np.asarray(heading, float)
    out = [q]
    i = 1
    while i < rows:
        if i in arc_vias:
            # turn towards the start, so the bead stays in a small patch
            n = np.cross(Z, d)
            if n @ (p_start - T[:3, 3]) < 0:
                n = -n
            c = T[:3, 3] + radius * n
            h = np.sqrt(0.5)
            Tv = cp.offset_T(T, c - radius * n * h + radius * d * h - T[:3, 3])
            T1 = cp.offset_T(T, c + radius * d - T[:3, 3])
            qv, q = chain.arc(q, T, Tv, T1)
            out += [qv, q]
            T, d = T1, n
            i += 2
        else:
            T1 = cp.offset_T(T, line_len * d)
            q = chain.line(q, T, T1)
            out.append(q)
            T = T1
            i += 1
    return np.array(out[:rows])


def spray_raster(chain, q_start, rows, pass_len, step):
    """Passes along y, alternating, joined by steps along x; row 0 is the start."""
    q = np.asarray(q_start, float)
    chain.check_joints(q)
    T = chain.fk(q)
    out = [q]
    direction = 1.0
    for i in range(1, rows):
        if i % 2 == 1:
            T1 = cp.offset_T(T, (0.0, direction * pass_len, 0.0))
            direction = -direction
        else:
            T1 = cp.offset_T(T, (step, 0.0, 0.0))
        q = chain.line(q, T, T1)
        out.append(q)
        T = T1
    return np.array(out)


def vias(*pairs):
    return {p for p in pairs}


def gluing():
    tool_baoma = [0.089492, -0.096072, 0.620434, 0, 0, 0]
    r10 = cp.Chain("vire_r10", tool_baoma)
    cp.write_rows(os.path.join(DATA, "baoma", "line_arc_blend.txt"),
                  bead(r10, Q_DOWN, 17, vias(3, 11), 0.03, 0.03))
    cp.write_rows(os.path.join(DATA, "baoma", "tujiao20221222.txt"),
                  bead(r10, Q_DOWN, 48, vias(7, 17, 33, 42), 0.03, 0.03))

    rq20 = cp.Chain("vire_rQ20", [0.000126, -0.003155, 0.43967, -0.107089, 0.27785, -0.46704])
    yiqi = os.path.join(DATA, "yiqi")
    # The first bead runs its lines at 6 mm/s: they are a few millimetres long.
    cp.write_rows(os.path.join(yiqi, "yiqi_qian_230212.txt"),
                  bead(rq20, Q_DOWN, 27, vias(4, 10, 20, 25), 0.003, 0.025))
    cp.write_rows(os.path.join(yiqi, "yiqi_tian_230210.txt"),
                  bead(rq20, Q_DOWN, 33, vias(7, 10, 15, 24, 29), 0.03, 0.03))
    cp.write_rows(os.path.join(yiqi, "yiqi_hou_230218.txt"),
                  bead(rq20, Q_DOWN, 27, vias(3, 8, 13, 18, 25), 0.03, 0.03))
    cp.write_rows(os.path.join(yiqi, "hou330_gai_230222.txt"),
                  bead(rq20, Q_DOWN, 32, vias(*range(3, 31, 3)), 0.03, 0.025))
    cp.write_rows(os.path.join(yiqi, "yiqi_sanjiao_230210.txt"),
                  bead(rq20, Q_DOWN, 13, vias(2, 5, 9), 0.03, 0.03))
    cp.write_rows(os.path.join(yiqi, "yiqi_hou_230214_1.txt"),
                  bead(rq20, Q_DOWN, 29, vias(3, 8, 13, 18, 26), 0.03, 0.03))


def spray():
    """vire_r3 with a 0.14 m gun, the joint range the test sets (+-pi); rows in degrees and the
    tool orientations as roll-pitch-yaw with the roll unwrapped into [0, 2 pi)."""
    r3 = cp.Chain("vire_r3", [0, 0, 0.14, 0, 0, 0], joint_limit=np.pi)
    q_start = np.array([0.0, -0.6, 1.9, 0.3, 1.5708, 0.0])
    q = spray_raster(r3, q_start, 39, 0.1, 0.008)
    cp.write_rows(os.path.join(DATA, "beihang", "penqi.txt"), np.rad2deg(q))
    rpy = np.array([cp.pose_of(r3.fk(qi))[3:] for qi in q])
    rpy[:, 0] = np.mod(rpy[:, 0], 2 * np.pi)
    cp.write_rows(os.path.join(DATA, "beihang", "rpy_filted.txt"), rpy)


def bspline():
    """Joint points on vire_r5: a smooth sweep with a sideways deviation in the middle; the first
    row is the point the recording started from and is not planned through."""
    r5 = cp.Chain("vire_r5", [0.0] * 6)
    s = np.linspace(0.0, 1.0, 9)
    deviation = 0.25 * np.sin(np.pi * s)
    rows = np.array([Q_DOWN + np.array([0.8 * si - 0.4, 0.1 * dv, -0.2 * dv, 0.3 * dv, 0.0, 0.5 * si])
                     for si, dv in zip(s, deviation)])
    before = rows[0] + np.array([-0.05, 0.0, 0.0, 0.0, 0.0, 0.0])
    for q in rows:
        r5.check_joints(q)
    cp.write_rows(os.path.join(DATA, "bspline", "deviate_path.txt"), np.vstack([before, rows]))
    # A longer recording of the same kind, read by the tests but not planned.
    t = np.linspace(0.0, 1.0, 30)
    recording = np.array([Q_DOWN + 0.3 * np.sin(2 * np.pi * ti) * np.array([1, 0.3, -0.4, 0.5, 0.2, 1])
                          for ti in t])
    cp.write_rows(os.path.join(DATA, "bspline", "liliao_ms_3d_0.txt"), recording)
    # One joint move: a start and a target.
    cp.write_rows(os.path.join(DATA, "bspline", "data1.txt"),
                  np.array([Q_DOWN, Q_DOWN + np.array([0.4, 0.2, -0.3, 0.2, 0.0, 0.4])]))


def main():
    for sub in ("baoma", "yiqi", "beihang", "bspline"):
        os.makedirs(os.path.join(DATA, sub), exist_ok=True)
    bspline()
    spray()
    gluing()


if __name__ == "__main__":
    main()
