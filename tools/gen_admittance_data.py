#!/usr/bin/python3
"""Replay of the joint command in admittance mode (rsCalJointCommand with ControlMode ADM), from
a NumPy simulation of vire_r5 (tools/description kinematics) guided by a hand at its tool, and
a NumPy re-implementation of the mode's documented law (libzemo/src/control/
cartesian_admittance.h); nothing here comes from libzemo.

The law is the library's own, so the reference commands are that law written here a second time
from its documentation: the contact wrench at the tool point (the end sensor's reading less the
payload's weight, in base axes) drives M a + D v + K x = s(t) f per base axis (backward Euler at
the 5 ms cycle, s the quintic fade-in over 0.2 s, the rate capped at 0.25 m/s and 1 rad/s, the
offset at 0.2 m and 0.5 rad), the offset moves the reference tool pose and is solved back to
joints from the last command. The arm follows each command one cycle later.

admittance.csv: payload 1.09017 kg, sensor 0.047 m and tool point 0.31 m along the flange axis,
  Cartesian stiffness 600 N/m and 20 N m/rad, damping 300 N s/m and 8 N m s/rad. The reference
  carries the tool, pointing down, 8 cm along base y; the hand pushes along x and down, then
  turns the tool about the vertical, and lets go. Rows: 0 row index, then groups of six: q, qd,
  qdd, ref q, ref qd, ref qdd, sensor wrench, command q, command qd, command qdd.

Run: /usr/bin/python3 tools/gen_admittance_data.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description.kinematics import fk  # noqa: E402
from gen_force_pack_data import DT, OUT, Q_DOWN, Arm, reference, rounded, smooth  # noqa: E402

MASS = np.array([5.0, 5.0, 5.0, 0.2, 0.2, 0.2])
STIFFNESS = np.array([600.0, 600.0, 600.0, 20.0, 20.0, 20.0])
DAMPING = np.array([300.0, 300.0, 300.0, 8.0, 8.0, 8.0])
MAX_RATE = np.array([0.25, 0.25, 0.25, 1.0, 1.0, 1.0])
MAX_OFFSET = np.array([0.2, 0.2, 0.2, 0.5, 0.5, 0.5])
START_TIME = 0.2


def fade(t):
    u = np.clip(t / START_TIME, 0.0, 1.0)
    return u ** 3 * (10.0 - 15.0 * u + 6.0 * u * u)


class AdmittanceLaw:
    def __init__(self, arm):
        self.arm, self.t, self.x, self.v = arm, 0.0, np.zeros(6), np.zeros(6)
        self.q_cmd = self.qd_cmd = None

    def step(self, q, w_s, ref_q, ref_qd):
        if self.q_cmd is None:
            self.q_cmd, self.qd_cmd = ref_q.copy(), ref_qd.copy()
        self.t += DT
        R = self.arm.tool(q)[:3, :3]
        f_tool = self.arm.contact_in_tool(q, w_s)
        f = fade(self.t) * np.concatenate([R @ f_tool[:3], R @ f_tool[3:]])
        v = (MASS * self.v + DT * (f - STIFFNESS * self.x)) / (MASS + DT * DAMPING + DT * DT * STIFFNESS)
        v = np.clip(v, -MAX_RATE, MAX_RATE)
        x = np.clip(self.x + v * DT, -MAX_OFFSET, MAX_OFFSET)
        self.v, self.x = (x - self.x) / DT, x
        q_cmd, qd_cmd, _ = self.arm.offset_command(ref_q, ref_qd, self.x[:3], self.x[3:], self.v,
                                                   self.q_cmd)
        qdd_cmd = (qd_cmd - self.qd_cmd) / DT
        self.q_cmd, self.qd_cmd = q_cmd, qd_cmd
        return q_cmd, qd_cmd, qdd_cmd


def hand(t):
    """Force and moment of the hand at the tool point, base coordinates."""
    push = smooth((t - 0.3) / 0.3) - smooth((t - 1.6) / 0.3)
    turn = smooth((t - 0.9) / 0.2) - smooth((t - 1.4) / 0.2)
    return np.array([20.0, 0.0, -8.0]) * push, np.array([0.0, 0.0, 0.8]) * turn


def sensor(arm, q, f_base, m_base):
    """End sensor reading (sensor axes = flange axes): payload weight, hand force and moment."""
    R = fk(arm.dh, q)[:3, :3]
    return arm.sensor(q, f_base) + np.concatenate([np.zeros(3), R.T @ m_base])


def admittance():
    arm = Arm(0.047, 0.31)
    p0 = arm.tool(Q_DOWN)[:3, 3]
    n, travel = 700, 0.08
    t = np.arange(n) * DT
    s = smooth((t - 0.1) / 2.2)
    positions = [p0 + np.array([0.0, travel * si, 0.0]) for si in s]
    ref_q, ref_qd, ref_qdd = reference(arm, positions, Q_DOWN)
    law = AdmittanceLaw(arm)
    q, qd, qdd = ref_q[0].copy(), np.zeros(6), np.zeros(6)
    rows, moved = [], []
    for k in range(n):
        f, m = hand(k * DT)
        rq, rqd, rqdd, rrq, rrqd, rrqdd, rw = rounded(q, qd, qdd, ref_q[k], ref_qd[k], ref_qdd[k],
                                                      sensor(arm, q, f, m))
        q_cmd, qd_cmd, qdd_cmd = law.step(rq, rw, rrq, rrqd)
        rows.append(np.concatenate([[k], rq, rqd, rqdd, rrq, rrqd, rrqdd, rw, q_cmd, qd_cmd,
                                    qdd_cmd]))
        moved.append(law.x.copy())
        q, qd, qdd = q_cmd.copy(), qd_cmd.copy(), qdd_cmd.copy()
    moved = np.array(moved)
    print("admittance: largest offset %.4f m, %.4f rad; offset at the end %.2e m"
          % (np.abs(moved[:, :3]).max(), np.abs(moved[:, 3:]).max(), np.abs(moved[-1, :3]).max()))
    return np.round(np.array(rows), 9)


def main():
    rows = admittance()
    with open(os.path.join(OUT, "admittance.csv"), "w") as fh:
        for row in rows:
            fh.write(",".join("%.9f" % v for v in row) + "\n")


if __name__ == "__main__":
    main()
