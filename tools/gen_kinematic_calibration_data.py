#!/usr/bin/python3
"""Dual-arm closed-chain samples for the kinematic calibration test, from a synthetic truth.

Measurement model (the library's, documented in libzemo/src/calibration/kinematic_calibration.h):
two arms of the same type hold one rigid tool between them. A sample is a pair of joint vectors
(q1, q2) at which the chain closes:
    F(base) * FK(dh1, q1) * F(tcp) = FK(dh2, q2)
F(p) = RotZ(p0) TransZ(p1) RotX(p2) TransX(p3) RotZ(p4) TransZ(p5) is a six-parameter frame
(base: arm 1's base in arm 2's base frame; tcp: the tool on arm 1's flange, its tip frame on arm
2's flange); each DH link is RotX(alpha) TransX(a) RotY(beta) RotZ(theta + q) TransZ(d), beta the
rotation that replaces d for nearly parallel consecutive axes. The samples also carry each arm's
gravity torques (the model ignores them).

Parameter order (choose_vec): base 0-5, dh1 6-35 (joint by joint: alpha, a, d, theta, beta),
tcp 36-41, dh2 42-71.

The truth is the nominal set with millimetre and milliradian changes on the selected
parameters; the samples are noise-free (closure exact to the IK's 1e-14), and the reference is the
truth itself, in the test's order: base, dh1, dh2, tcp. The script checks that the selected
parameters are jointly identifiable: the Jacobian of the closure residual over the samples has
full column rank on them.

Files: test/data/calibration/robot_dh_calib/testdata.csv (q1, tau1, q2, tau2 per row) and
res_ref.txt (72 values).
"""

import os
import sys

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from description.models import MODELS  # noqa: E402
import gen_dynamic_identification_data as dyn  # noqa: E402

OUT = os.path.join(ROOT, "test/data/calibration/robot_dh_calib")
SEED = 20240612
SAMPLES = 40
MODEL = next(m for m in MODELS if m["name"] == "vire_r5")
BASE = [-1.57079633, -0.1, -2.0943951, -0.4, -1.57079633, 0.1]
TCP = [3.14159265, 0.0095, -1.57079633, -0.23, 0, -0.0095]
CHOOSE = ("001100" "001101" "111011" "011110" "111111" "011110"
          "001000" "001101" "111011" "011110" "111111" "011110")


def rx(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1.0]])


def ry(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1.0]])


def rz(t):
    c, s = np.cos(t), np.sin(t)
    return np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1.0]])


def tr(x, y, z):
    T = np.eye(4)
    T[:3, 3] = [x, y, z]
    return T


def frame(p):
    return rz(p[0]) @ tr(0, 0, p[1]) @ rx(p[2]) @ tr(p[3], 0, 0) @ rz(p[4]) @ tr(0, 0, p[5])


def fk(dh, q):
    """dh: 6 x 5 rows (alpha, a, d, theta, beta)."""
    T = np.eye(4)
    for i in range(6):
        al, a, d, th, be = dh[i]
        T = T @ rx(al) @ tr(a, 0, 0) @ ry(be) @ rz(th + q[i]) @ tr(0, 0, d)
    return T


def unpack(x):
    return x[0:6], x[6:36].reshape(6, 5), x[36:42], x[42:72].reshape(6, 5)


def residual(x, q1, q2):
    base, dh1, tcp, dh2 = unpack(x)
    L = frame(base) @ fk(dh1, q1) @ frame(tcp)
    R = fk(dh2, q2)
    dR = R[:3, :3].T @ L[:3, :3]
    w = 0.5 * np.array([dR[2, 1] - dR[1, 2], dR[0, 2] - dR[2, 0], dR[1, 0] - dR[0, 1]])
    return np.concatenate([L[:3, 3] - R[:3, 3], w])


def ik(dh, target, seed, iters=30):
    q = seed.copy()
    for _ in range(iters):
        T = fk(dh, q)
        dR = T[:3, :3].T @ target[:3, :3]
        w = 0.5 * np.array([dR[2, 1] - dR[1, 2], dR[0, 2] - dR[2, 0], dR[1, 0] - dR[0, 1]])
        e = np.concatenate([target[:3, 3] - T[:3, 3], T[:3, :3] @ w])
        if np.abs(e).max() < 1e-15:
            break
        J = np.zeros((6, 6))
        for j in range(6):
            dq = np.zeros(6)
            dq[j] = 1e-7
            Tp = fk(dh, q + dq)
            dRj = T[:3, :3].T @ Tp[:3, :3]
            J[:, j] = np.concatenate([(Tp[:3, 3] - T[:3, 3]),
                                      T[:3, :3] @ (0.5 * np.array([dRj[2, 1] - dRj[1, 2], dRj[0, 2] - dRj[2, 0],
                                                                   dRj[1, 0] - dRj[0, 1]]))]) / 1e-7
        q = q + np.linalg.lstsq(J, e, rcond=None)[0]
    return q, np.abs(e).max()


def nominal():
    dh = np.column_stack([MODEL["dh"][k] for k in ("alpha", "a", "d", "theta", "beta")])
    return np.concatenate([BASE, dh.reshape(-1), TCP, dh.reshape(-1)])


def main():
    rng = np.random.default_rng(SEED)
    mask = np.array([c == "1" for c in CHOOSE])
    assert mask.sum() == 47
    x_nom = nominal()
    truth = x_nom.copy()
    # Angles by up to 3 mrad, lengths by up to 3 mm: which entries are angles follows the layout.
    angle = np.zeros(72, bool)
    angle[[0, 2, 4, 36, 38, 40]] = True
    for off in (6, 42):
        for j in range(6):
            angle[off + 5 * j + np.array([0, 3, 4])] = True
    truth[mask] += rng.uniform(-3e-3, 3e-3, mask.sum())
    base, dh1, tcp, dh2 = unpack(truth)
    rows, Q = [], []
    lower, upper = np.array(MODEL["lower"]), np.array(MODEL["upper"])
    while len(rows) < SAMPLES:
        q1 = rng.uniform(-1.2, 1.2, 6) + np.array([0, 0, 1.5, 0, 1.5, 0])
        target = frame(base) @ fk(dh1, q1) @ frame(tcp)
        best = None
        for _ in range(8):
            q2, err = ik(dh2, target, rng.uniform(-np.pi, np.pi, 6))
            if err < 1e-13 and np.all(q2 > lower) and np.all(q2 < upper):
                best = (q2 + np.pi) % (2 * np.pi) - np.pi
                break
        if best is None:
            continue
        assert np.abs(residual(truth, q1, best)).max() < 1e-13
        tau1 = dyn.rnea(q1, np.zeros(6), np.zeros(6), dyn.PRIOR)
        tau2 = dyn.rnea(best, np.zeros(6), np.zeros(6), dyn.PRIOR)
        rows.append(np.concatenate([q1, tau1, best, tau2]))
        Q.append((q1, best))
    # Joint identifiability of the selection at the truth.
    J = []
    for q1, q2 in Q:
        r0 = residual(truth, q1, q2)
        cols = []
        for i in np.flatnonzero(mask):
            x = truth.copy()
            x[i] += 1e-7
            cols.append((residual(x, q1, q2) - r0) / 1e-7)
        J.append(np.column_stack(cols))
    _, s, vt = np.linalg.svd(np.vstack(J))
    sel = np.flatnonzero(mask)
    for k in (1, 2):
        big = np.argsort(-np.abs(vt[-k]))[:6]
        print("weakest direction %d:" % k, [(int(sel[b]), round(float(vt[-k][b]), 3)) for b in big])
    print("selected parameters %d, singular values %.3g .. %.3g (ratio %.2e)"
          % (mask.sum(), s[0], s[-1], s[-1] / s[0]))
    assert s[-1] / s[0] > 1e-6, "the selected parameters are not jointly identifiable"
    ref = np.concatenate([truth[0:6], truth[6:36], truth[42:72], truth[36:42]])
    os.makedirs(OUT, exist_ok=True)
    np.savetxt(os.path.join(OUT, "testdata.csv"), np.array(rows), fmt="%.17g", delimiter=",")
    np.savetxt(os.path.join(OUT, "res_ref.txt"), ref, fmt="%.17g")
    print("truth - nominal max %.2e over %d samples" % (np.abs(truth - x_nom).max(), len(rows)))


if __name__ == "__main__":
    main()
