#!/usr/bin/python3
"""Recorded joint data for the dynamic identification tests, simulated from a synthetic truth.

An independent NumPy model of vire_r5 (modified-DH Newton-Euler, rotor inertia, Coulomb +
viscous friction) follows a finite Fourier excitation and writes what a controller would log:
q, qd, qdd and the motor currents (torque / module constant). The truth differs from the
description's link parameters by far more than the tests' tolerances, in directions joint
torques can reveal: the identification must recover it from the data, its prior alone fails.

Identifiability: a link parameter change that leaves every joint torque unchanged (a null
direction of the regressor) cannot be recovered by anyone. The regressor's null space is found
numerically from the model (its torques are linear in the parameters) and the truth is the
description plus a physically motivated change with its null-space part removed; the script
asserts that what remains exceeds the tolerance and that a plain NumPy identification of the
written data lands within a small share of the tolerance.

Files (under test/data/calibration/):
  body_jnt_current/traj_para.txt      excitation coefficients (layout below)
  body_jnt_current/raw_data.txt       q, qd, qdd, current (6 each) per sample
  body_jnt_current/cad_full_para.txt  the truth: 6 links x (m, mcx, mcy, mcz, XX, XY, XZ, YY, YZ, ZZ)
  tool_jnt_current/traj_para.txt      wrist excitation (joints 4 and 6)
  tool_jnt_current/raw_data.txt, raw_data_has_load.txt   the same trajectory without / with payload
  tool_jnt_current/cad_full_para.txt  the payload: m, mcx, mcy, mcz, XX, XY, XZ, YY, YZ, ZZ in the
                                      flange frame about its origin
  */identifiable.txt                  for the audit: one line per direction of the parameters
                                      the recording determines (an orthonormal basis of the
                                      regressor's row space), its tolerance first, then its
                                      coefficients over the values of cad_full_para.txt. The
                                      tolerance is AUDIT_SIGMAS standard deviations of the
                                      least-squares estimate along it under the current noise
                                      from every fifth sample only (a library may thin the
                                      data), plus AUDIT_FLOOR.

Excitation layout (shared with the library): per moved joint a_1..a_N then b_1..b_N, w = 2 pi / T,
  q(t) = q_init + sum_l a_l/(w l) sin(w l t) - b_l/(w l) (cos(w l t) - 1),
with sum a_l = 0 and sum l b_l = 0 (rest at the start of each period); samples t = k / fs.
"""

import os
import sys

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from description.models import MODELS  # noqa: E402

OUT = os.path.join(ROOT, "test/data/calibration")
SEED = 20240611
MODEL = next(m for m in MODELS if m["name"] == "vire_r5")
DH = MODEL["dh"]
PRIOR = np.array(MODEL["inertials"], float)            # 6 x 10, the description's links
ROTOR = np.array(MODEL["rotor_inertia"], float)
MODULE_CONSTANT = np.array([8.73, 8.73, 8.73, 7.27, 7.27, 7.27])  # what the test sets
GRAVITY = np.array([0.0, 0.0, -9.81])
SMOOTHING = 1e-3                                        # [rad/s] of the friction's tanh sign
HARMONICS, PERIOD, CYCLES, FS = 5, 10.0, 5, 200.0
CURRENT_NOISE = 0.002                                   # [A] standard deviation
TOL_BODY, TOL_TOOL = 1.9, 0.5
AUDIT_SIGMAS, AUDIT_FLOOR = 6.0, 1e-6

# True friction per joint: Coulomb [N m], viscous [N m s/rad].
COULOMB = np.array([4.0, 4.5, 3.0, 1.2, 1.0, 0.8])
VISCOUS = np.array([6.0, 6.5, 4.0, 1.0, 0.9, 0.6])


def rot(axis, t):
    c, s = np.cos(t), np.sin(t)
    if axis == "x":
        return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def links(q):
    """(R, p) of frame i-1 -> i = RotX(alpha) TransX(a) RotZ(theta + q) TransZ(d)."""
    out = []
    for i in range(6):
        Rx = rot("x", DH["alpha"][i])
        R = Rx @ rot("z", DH["theta"][i] + q[i])
        p = np.array([DH["a"][i], 0.0, 0.0]) + Rx @ np.array([0.0, 0.0, DH["d"][i]])
        out.append((R, p))
    return out


def rnea(q, qd, qdd, P, g=GRAVITY):
    """Joint torques of the rigid links P (6 x 10, origin form in DH frame i) without rotors."""
    A = links(q)
    z = np.array([0.0, 0.0, 1.0])
    w, wd, acc = np.zeros(3), np.zeros(3), -g
    F, N = [], []
    for i in range(6):
        R, p = A[i]
        acc = R.T @ (acc + np.cross(wd, p) + np.cross(w, np.cross(w, p)))
        wi = R.T @ w
        wd = R.T @ wd + np.cross(wi, qd[i] * z) + qdd[i] * z
        w = wi + qd[i] * z
        m, h = P[i][0], P[i][1:4]
        XX, XY, XZ, YY, YZ, ZZ = P[i][4:]
        I = np.array([[XX, XY, XZ], [XY, YY, YZ], [XZ, YZ, ZZ]])
        F.append(m * acc + np.cross(wd, h) + np.cross(w, np.cross(w, h)))
        N.append(I @ wd + np.cross(w, I @ w) + np.cross(h, acc))
    f, n = np.zeros(3), np.zeros(3)
    tau = np.zeros(6)
    for i in reversed(range(6)):
        if i < 5:
            R, p = A[i + 1]
            f = R @ f
            n = R @ n + np.cross(p, f)
        f = F[i] + f
        n = N[i] + n
        tau[i] = n[2]
    return tau


def friction(qd):
    return COULOMB * np.tanh(qd / SMOOTHING) + VISCOUS * qd


def link_regressor(q, qd, qdd, bodies=range(6)):
    """Columns of the torques per link value, from the model's linearity in them."""
    cols = []
    for k in bodies:
        for v in range(10):
            P = np.zeros((6, 10))
            P[k, v] = 1.0
            cols.append(rnea(q, qd, qdd, P))
    return np.column_stack(cols)


def excitation(rng, q_init, axes, lower, upper, vmax, amax, margin=0.9):
    """Random coefficients at rest at t = 0, scaled to the largest amplitude the bounds allow."""
    N, w = HARMONICS, 2 * np.pi / PERIOD
    t = np.arange(int(PERIOD * FS)) / FS
    coeff = []
    for _ in axes:
        a = rng.normal(size=N) / np.arange(1, N + 1)
        b = rng.normal(size=N) / np.arange(1, N + 1)
        a[-1] = -a[:-1].sum()
        b[-1] = -(np.arange(1, N) * b[:-1]).sum() / N
        coeff.append(np.concatenate([a, b]))
    coeff = np.array(coeff)
    dq, v, acc = series(coeff, t)
    scale = np.inf
    for j in range(len(axes)):
        q0 = q_init[axes[j]]
        pos = dq[j] > 0
        neg = dq[j] < 0
        scale = min(scale, np.min((upper[j] - q0) / dq[j][pos]), np.min((lower[j] - q0) / dq[j][neg]),
                    vmax[j] / np.abs(v[j]).max(), amax[j] / np.abs(acc[j]).max())
    return np.round(coeff * margin * scale, 12)


def series(coeff, t):
    N, w = HARMONICS, 2 * np.pi / PERIOD
    dq = np.zeros((len(coeff), len(t)))
    v = np.zeros_like(dq)
    acc = np.zeros_like(dq)
    for j, c in enumerate(coeff):
        for l in range(1, N + 1):
            a, b, wl = c[l - 1], c[N + l - 1], w * l
            dq[j] += a / wl * np.sin(wl * t) - b / wl * (np.cos(wl * t) - 1)
            v[j] += a * np.cos(wl * t) + b * np.sin(wl * t)
            acc[j] += wl * (b * np.cos(wl * t) - a * np.sin(wl * t))
    return dq, v, acc


def trajectory(coeff, q_init, axes):
    t = np.arange(int(CYCLES * PERIOD * FS)) / FS
    dq, v, acc = series(coeff, t)
    Q = np.tile(q_init, (len(t), 1))
    QD = np.zeros_like(Q)
    QDD = np.zeros_like(Q)
    for j, ax in enumerate(axes):
        Q[:, ax] += dq[j]
        QD[:, ax] = v[j]
        QDD[:, ax] = acc[j]
    return Q, QD, QDD


def record(Q, QD, QDD, links_true, rng, payload=None):
    """Rows q, qd, qdd, current with the values as written (rounded before the torques)."""
    rows = []
    for q, qd, qdd in zip(Q, QD, QDD):
        P = links_true.copy()
        if payload is not None:
            P[5] = P[5] + payload
        tau = rnea(q, qd, qdd, P) + ROTOR * qdd + friction(qd)
        cur = tau / MODULE_CONSTANT + CURRENT_NOISE * rng.normal(size=6)
        rows.append(np.concatenate([q, qd, qdd, cur]))
    return np.array(rows)


def null_space(Y, rcond=1e-8):
    _, s, Vt = np.linalg.svd(Y, full_matrices=True)
    rank = int((s > rcond * s[0]).sum())
    return Vt[rank:].T, rank, s


def anchored_identification(Y, b, x0, rcond=1e-8):
    """x0 moved only along the directions the data determine (minimal-norm change)."""
    U, s, Vt = np.linalg.svd(Y, full_matrices=False)
    r = int((s > rcond * s[0]).sum())
    return x0 + Vt[:r].T @ ((U[:, :r].T @ (b - Y @ x0)) / s[:r])


def identifiable(Y, n_values, sigma):
    """Directions over the first n_values columns that Y determines, with the noise-derived
    tolerance of a least-squares estimate along each (the other columns estimated jointly)."""
    _, s, Vt = np.linalg.svd(Y[:, :n_values], full_matrices=False)
    B = Vt[:int((s > 1e-8 * s[0]).sum())]
    W = Y / sigma[:, None]
    C = np.linalg.pinv(W.T @ W)[:n_values, :n_values]
    sd = np.sqrt(np.einsum("ij,jk,ik->i", B, C, B))
    return np.column_stack([AUDIT_SIGMAS * sd + AUDIT_FLOOR, B])


def write_identifiable(path, table):
    np.savetxt(path, table, fmt="%.12g", delimiter=",")


def write_rows(path, rows):
    np.savetxt(path, rows, fmt="%.10g", delimiter=",")


def write_values(path, values):
    np.savetxt(path, np.asarray(values).reshape(-1), fmt="%.12g")


def body(rng):
    q_init = np.array([0, 0, 1.5708, 0, 1.5708, 0])
    axes = list(range(6))
    lower, upper = np.array(MODEL["lower"]), np.array(MODEL["upper"])
    coeff = excitation(rng, q_init, axes, lower, upper, [3.0] * 6, [7.0] * 6)
    Q, QD, QDD = trajectory(coeff, q_init, axes)

    # Null space of the link regressor over random states (structural, not trajectory-bound).
    Ys = [link_regressor(rng.uniform(-3, 3, 6), rng.uniform(-2, 2, 6), rng.uniform(-5, 5, 6))
          for _ in range(40)]
    Z, rank, _ = null_space(np.vstack(Ys))
    # The change: a heavier forearm with its centre further out, a heavier upper arm and a
    # wrist pack; only its torque-visible part is kept.
    delta = np.zeros((6, 10))
    delta[1, [0, 1, 4, 7, 9]] = [3.0, 5.0, 0.4, 2.2, 2.2]
    delta[2, [0, 1, 3, 7, 9]] = [2.5, 2.9, 0.3, 1.2, 1.2]
    delta[3, [0, 2, 4, 9]] = [0.8, 0.05, 0.01, 0.01]
    d = delta.reshape(-1)
    d_visible = d - Z @ (Z.T @ d)
    truth = PRIOR + d_visible.reshape(6, 10)
    print("body: regressor rank %d of 60; truth - description max %.3f; null part max %.3f"
          % (rank, np.abs(d_visible).max(), np.abs(d - d_visible).max()))
    assert np.abs(d_visible).max() > 1.5 * TOL_BODY, "the truth must differ from the prior"

    rows = record(Q, QD, QDD, truth, rng)
    # Independent check: identify from the written rows (links + friction, prior = description).
    Y, b = [], []
    for r in rows[::5]:
        q, qd, qdd, cur = r[:6], r[6:12], r[12:18], r[18:24]
        Y.append(np.hstack([link_regressor(q, qd, qdd), np.diag(np.tanh(qd / SMOOTHING)), np.diag(qd)]))
        b.append(cur * MODULE_CONSTANT - ROTOR * qdd)
    x = anchored_identification(np.vstack(Y), np.concatenate(b),
                                np.concatenate([PRIOR.reshape(-1), np.zeros(12)]))
    audit = identifiable(np.vstack(Y), 60, np.tile(CURRENT_NOISE * MODULE_CONSTANT, len(Y)))
    print("body: %d identifiable directions, audit tolerances %.2e to %.2e"
          % (len(audit), audit[:, 0].min(), audit[:, 0].max()))
    err = np.abs(x[:60] - truth.reshape(-1)).max()
    print("body: NumPy identification max error %.2e (tolerance %.1f); friction error %.2e"
          % (err, TOL_BODY, np.abs(x[60:] - np.concatenate([COULOMB, VISCOUS])).max()))
    assert err < 0.1 * TOL_BODY

    d = os.path.join(OUT, "body_jnt_current")
    os.makedirs(d, exist_ok=True)
    write_values(os.path.join(d, "traj_para.txt"), coeff)
    write_rows(os.path.join(d, "raw_data.txt"), rows)
    write_values(os.path.join(d, "cad_full_para.txt"), truth)
    write_identifiable(os.path.join(d, "identifiable.txt"), audit)
    return truth


def tool(rng, truth):
    q_init = np.array([-1.5708, -0.83818, -1.53569, 0.72324, 1.5708, -0.146664])
    axes = [3, 5]
    coeff = excitation(rng, q_init, axes, [-2.4, -2.4], [2.4, 2.4], [2.7, 2.7], [3.0, 3.0])
    Q, QD, QDD = trajectory(coeff, q_init, axes)

    # Payload: 3.2 kg, centre (0.02, -0.015, 0.07) in the flange, a solid block's inertia.
    m, c = 3.2, np.array([0.02, -0.015, 0.07])
    Ic = np.diag([0.012, 0.014, 0.008]) + np.array([[0, 0.001, 0], [0.001, 0, -0.0005], [0, -0.0005, 0]])
    Io = Ic + m * (c @ c * np.eye(3) - np.outer(c, c))
    payload = np.array([m, *(m * c), Io[0, 0], Io[0, 1], Io[0, 2], Io[1, 1], Io[1, 2], Io[2, 2]])

    rows0 = record(Q, QD, QDD, truth, rng)
    rows1 = record(Q, QD, QDD, truth, rng, payload)
    Y, b = [], []
    for r0, r1 in zip(rows0[::5], rows1[::5]):
        q, qd, qdd = r1[:6], r1[6:12], r1[12:18]
        Y.append(link_regressor(q, qd, qdd, bodies=[5]))
        b.append((r1[18:24] - r0[18:24]) * MODULE_CONSTANT)
    Y = np.vstack(Y)
    _, rank, s = null_space(Y)
    x = anchored_identification(Y, np.concatenate(b), np.zeros(10))
    print("tool: payload regressor rank %d of 10, condition %.1f; NumPy identification max error "
          "%.2e (tolerance %.1f)" % (rank, s[0] / s[rank - 1], np.abs(x - payload).max(), TOL_TOOL))
    assert np.abs(x - payload).max() < 0.1 * TOL_TOOL
    # The payload's torques are the differences of two runs: twice the current noise's variance.
    audit = identifiable(Y, 10, np.tile(np.sqrt(2) * CURRENT_NOISE * MODULE_CONSTANT, len(Y) // 6))
    print("tool: %d identifiable directions, audit tolerances %.2e to %.2e"
          % (len(audit), audit[:, 0].min(), audit[:, 0].max()))

    d = os.path.join(OUT, "tool_jnt_current")
    os.makedirs(d, exist_ok=True)
    write_values(os.path.join(d, "traj_para.txt"), coeff)
    write_rows(os.path.join(d, "raw_data.txt"), rows0)
    write_rows(os.path.join(d, "raw_data_has_load.txt"), rows1)
    write_values(os.path.join(d, "cad_full_para.txt"), payload)
    write_identifiable(os.path.join(d, "identifiable.txt"), audit)


def main():
    rng = np.random.default_rng(SEED)
    truth = body(rng)
    tool(rng, truth)


if __name__ == "__main__":
    main()
