#!/usr/bin/python3
"""Recordings of the joint-torque controller tests, from a NumPy simulation of hand guiding
written apart from libzemo (tools/description/dynamics.py) and a NumPy re-implementation of the
library's documented joint-torque law (libzemo/src/control/joint_torque_law.h):

  tau = ID(q, qd, qdd) + f(qd, T, g(q)) - D qd - B (|qd| - v_max)+ sgn(qd)

with ID the Newton-Euler inverse dynamics (rotor inertia included), f the VTL friction law with
the gravity torque as load, D the joint damping, v_max the joint speed limit and B = 20 N m s/rad.
An operator moves the arm along a smooth path; the drives deliver the law's torque of the
previous cycle (one cycle of delay) with measurement noise. Nothing here comes from libzemo.

test/data/control/cur_fd.txt (vire_r5, friction table A, the tests' 61 link parameters, no
  tool; D = 0.5, v_max = 2.0), 49 columns: 0 row index, 1-6 q [rad], 7-12 qd, 13-18 qdd, 19-24
  measured drive torque [N m], 25-30 temperature [deg C], 31-36 friction the drives estimate (the
  law's friction term), 37-42 unused (0), 43-48 the law's torque for the row (the reference).
  Joint 6 passes its speed limit for a while, so the brake term is exercised.
test/data/control/wj_position_test.csv (vire_r5, D = 1.0, v_max = the description's limits):
  rows 0-24 parameters (row 4 gravity, row 5 the 61 link parameters with the form tag first,
  row 6 the module constants, rows 7-18 and 21 the friction table in the rows the test reads,
  rows 0-3, 19, 20, 22-24 zeros); rows 25 on samples of 114 columns: q 38-43, qd 44-49, qdd 50-55,
  motor current 80-85 [A], temperature 92-97, tool mass 98 and centre 99-101, drive friction
  estimate 108-113, the law's torque for the row 56-61 (the audit's reference); the other
  columns are 0.

It also prints the gravity torques of two postures for the library's tests.

Run: /usr/bin/python3 tools/gen_control_data.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import dynamics as dyn  # noqa: E402
from description.models import by_name  # noqa: E402
from gen_state_data import DYN_A, FRICTION_A, write  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "test/data/control")
DT = 0.005
SEED = 20230709
SPEED_LIMIT_BRAKE = 20.0


def joint_torque_law(dh, links, armature, friction, q, qd, qdd, temp, damping, v_max):
    g = dyn.rnea(dh, links, q, np.zeros(6), np.zeros(6))
    tau = dyn.rnea(dh, links, q, qd, qdd, armature=armature)
    tau = tau + np.array([dyn.vtl_friction(friction[:, j], qd[j], temp[j], g[j])
                          for j in range(6)])
    tau = tau - damping * qd
    over = np.abs(qd) - v_max
    tau = tau - SPEED_LIMIT_BRAKE * np.where((v_max > 0) & (over > 0), over, 0.0) * np.sign(qd)
    return tau


def guided(t, q0, amp, freq, phase):
    w = 2 * np.pi * freq
    return (q0 + amp * np.sin(w * t + phase), amp * w * np.cos(w * t + phase),
            -amp * w * w * np.sin(w * t + phase))


def hand_guiding(rng, n_rows, links, damping, v_max, q0, amp, freq, phase, temp0):
    model = by_name("vire_r5")
    dh, armature = model["dh"], np.array(model["rotor_inertia"])
    rows = []
    previous = None
    for i in range(n_rows):
        q, qd, qdd = guided(i * DT, q0, amp, freq, phase)
        temp = temp0 + 0.3 * i / n_rows
        law = joint_torque_law(dh, links, armature, FRICTION_A, q, qd, qdd, temp, damping, v_max)
        g = dyn.rnea(dh, links, q, np.zeros(6), np.zeros(6))
        fric = np.array([dyn.vtl_friction(FRICTION_A[:, j], qd[j], temp[j], g[j])
                         for j in range(6)])
        measured = (law if previous is None else previous) + rng.normal(0.0, 0.3, 6)
        previous = law
        rows.append((q, qd, qdd, measured, temp, fric, law))
    return rows


def cur_fd(rng):
    links = dyn.links_from_form0(DYN_A)
    q0 = np.array([0.1, -0.3, 1.4, 0.2, 1.3, 0.0])
    amp = np.array([0.5, 0.3, 0.4, 0.5, 0.4, 1.3])
    freq = np.array([0.25, 0.3, 0.2, 0.35, 0.3, 0.3])  # joint 6 peaks at 2.45 rad/s
    phase = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 2.5])
    out = []
    for i, (q, qd, qdd, measured, temp, fric, law) in enumerate(hand_guiding(
            rng, 500, links, np.full(6, 0.5), np.full(6, 2.0), q0, amp, freq, phase,
            np.array([30.0, 31.0, 30.5, 33.0, 32.5, 32.0]))):
        out.append(np.concatenate([[i], q, qd, qdd, measured, temp, fric, np.zeros(6), law]))
    return np.round(np.array(out), 9)


def wj_position(rng):
    model = by_name("vire_r5")
    kt = np.array(model["joint_module_constant"])
    tool_mass, tool_centre = 0.5, np.array([0.0, 0.0, 0.05])
    links = dyn.links_from_form0(DYN_A, tool_mass=tool_mass, tool_centre=tool_centre)
    params = [np.zeros(6) for _ in range(25)]
    params[4] = np.array([0.0, 0.0, -9.81])
    params[5] = np.array(DYN_A, float)
    params[6] = kt
    # Rows of the friction table in the order the test reads them.
    for row, k in ((8, 0), (7, 1), (16, 2), (21, 3), (12, 4), (13, 5), (14, 6), (15, 7),
                   (9, 8), (10, 9), (11, 10), (17, 11), (18, 12)):
        params[row] = FRICTION_A[k]
    q0 = np.array([-0.2, -0.5, 1.2, 0.4, 1.0, 0.3])
    amp = np.array([0.4, 0.25, 0.3, 0.4, 0.3, 0.5])
    freq = np.array([0.2, 0.25, 0.3, 0.2, 0.25, 0.3])
    phase = np.array([0.3, 0.9, 1.5, 2.1, 2.7, 3.3])
    samples = []
    for q, qd, qdd, measured, temp, fric, law in hand_guiding(
            rng, 300, links, np.full(6, 1.0), np.array(model["velocity"]), q0, amp, freq, phase,
            np.array([28.0, 29.0, 28.5, 31.0, 30.5, 30.0])):
        row = np.zeros(114)
        row[38:44], row[44:50], row[50:56] = q, qd, qdd
        row[56:62] = law  # for the audit; the test does not read it
        row[80:86] = measured / kt
        row[92:98] = temp
        row[98], row[99:102] = tool_mass, tool_centre
        row[108:114] = fric
        samples.append(np.round(row, 9))
    return params + samples


def main():
    rng = np.random.default_rng(SEED)
    os.makedirs(OUT, exist_ok=True)
    write(os.path.join(OUT, "cur_fd.txt"), cur_fd(rng))
    write(os.path.join(OUT, "wj_position_test.csv"), wj_position(rng))
    model = by_name("vire_r5")
    links = dyn.links_from_form0(DYN_A)
    for q in ([0.0, 0.0, 0.0, 0.0, 0.0, 0.0], [0.3, -0.6, 1.1, 0.4, -0.9, 0.2]):
        g = dyn.rnea(model["dh"], links, np.array(q), np.zeros(6), np.zeros(6))
        print("gravity torque at", q, ":", ", ".join(f"{v:.9f}" for v in g))


if __name__ == "__main__":
    main()
