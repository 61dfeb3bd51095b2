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
  {body,tool}_jnt_current/identifiable.txt  for the audit: one line per direction of the parameters
                                      the recording determines (an orthonormal basis of the
                                      regressor's row space), its tolerance first, then its
                                      coefficients over the values of cad_full_para.txt. The
                                      tolerance is AUDIT_SIGMAS standard deviations of the
                                      least-squares estimate along it under the current noise
                                      from every fifth sample only (a library may thin the
                                      data), plus AUDIT_FLOOR.
  body_base_sensor/                   a six-axis sensor under the base (the arm's load on it,
                                      base frame, offset removed, noise BASE_NOISE): rows q, qd,
                                      qdd, wrench; the truth differs along what the base wrench
                                      reveals (the first link included)
  traj_para.txt, raw_data.txt, cad_full_para.txt   (type 30, in calibration/ itself) joint
                                      currents and the base sensor of one run: rows q, qd,
                                      current, wrench (qdd left to the reader's differentiation)
  tool_end_sensor/                    a wrist sensor at the flange carrying a payload, with a
                                      constant offset (noise END_NOISE): rows q, qd, qdd, wrench
                                      (the payload's load, flange frame); the truth is the payload
                                      in the flange about its origin

The sensor types draw from their own random streams: "gen_dynamic_identification_data.py base"
(or both, end, body tool) makes only those files again.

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
BASE_NOISE = np.array([0.1, 0.1, 0.1, 0.03, 0.03, 0.03])  # [N, N m] base sensor, standard deviation
END_NOISE = np.array([0.05, 0.05, 0.05, 0.002, 0.002, 0.002])  # [N, N m] wrist sensor
SENSOR_CYCLES = 3                                       # periods recorded for the sensor types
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


def newton_euler(q, qd, qdd, g=GRAVITY):
    """Forward Newton-Euler pass: per frame i, (R, p) of the step into it and w, wd, acc - g."""
    A = links(q)
    z = np.array([0.0, 0.0, 1.0])
    w, wd, acc = np.zeros(3), np.zeros(3), -g
    out = []
    for i in range(6):
        R, p = A[i]
        acc = R.T @ (acc + np.cross(wd, p) + np.cross(w, np.cross(w, p)))
        wi = R.T @ w
        wd = R.T @ wd + np.cross(wi, qd[i] * z) + qdd[i] * z
        w = wi + qd[i] * z
        out.append((R, p, w, wd, acc))
    return out


def body_wrench(w, wd, acc, body):
    """Wrench (f, n about the frame origin) a body of origin-form values must receive."""
    m, h = body[0], body[1:4]
    XX, XY, XZ, YY, YZ, ZZ = body[4:]
    I = np.array([[XX, XY, XZ], [XY, YY, YZ], [XZ, YZ, ZZ]])
    return (m * acc + np.cross(wd, h) + np.cross(w, np.cross(w, h)),
            I @ wd + np.cross(w, I @ w) + np.cross(h, acc))


def backward(frames, P):
    """Backward pass: joint torques and the wrench (f, n in frame 1) the base gives link 1."""
    F = [body_wrench(w, wd, acc, P[i]) for i, (_, _, w, wd, acc) in enumerate(frames)]
    f, n = np.zeros(3), np.zeros(3)
    tau = np.zeros(6)
    for i in reversed(range(6)):
        if i < 5:
            R, p = frames[i + 1][:2]
            f = R @ f
            n = R @ n + np.cross(p, f)
        f = F[i][0] + f
        n = F[i][1] + n
        tau[i] = n[2]
    return tau, f, n


def rnea(q, qd, qdd, P, g=GRAVITY):
    """Joint torques of the rigid links P (6 x 10, origin form in DH frame i) without rotors."""
    return backward(newton_euler(q, qd, qdd, g), P)[0]


def base_wrench(q, qd, qdd, P):
    """Wrench the links load the base with (f, then n about the base origin, base coordinates):
    the negated reaction of the backward pass carried down to frame 0."""
    frames = newton_euler(q, qd, qdd)
    _, f, n = backward(frames, P)
    R, p = frames[0][:2]
    f0 = R @ f
    return -np.concatenate([f0, R @ n + np.cross(p, f0)])


def flange_load(q, qd, qdd, body):
    """Wrench a body fixed to the flange loads a sensor at the flange with (flange coordinates)."""
    _, _, w, wd, acc = newton_euler(q, qd, qdd)[5]
    F, N = body_wrench(w, wd, acc, body)
    return -np.concatenate([F, N])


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


def trajectory(coeff, q_init, axes, cycles=CYCLES):
    t = np.arange(int(cycles * PERIOD * FS)) / FS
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


def report_identifiable(name, audit):
    print("%s: %d identifiable directions, audit tolerances %.2e to %.2e"
          % (name, len(audit), audit[:, 0].min(), audit[:, 0].max()))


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


def visible_truth(delta, Z):
    """The description changed by delta less its part in the null space Z."""
    d = delta.reshape(-1)
    return PRIOR + (d - Z @ (Z.T @ d)).reshape(6, 10)


def base_sensor(rng):
    """Type 20: q, qd, qdd and the base wrench; the truth differs from the description along what
    the base wrench reveals (link 1 included, which joint torques hide)."""
    q_init = np.array([0, 0, 1.5708, 0, 1.5708, 0])
    lower, upper = np.array([-2, -1.57, -2, -2, -2, -2]), np.array([2, 1.57, 2, 2, 2, 2])
    coeff = excitation(rng, q_init, list(range(6)), lower, upper, [3.0] * 6, [7.0] * 6)
    Q, QD, QDD = trajectory(coeff, q_init, list(range(6)), SENSOR_CYCLES)
    Ws = [base_wrench_regressor(rng.uniform(-3, 3, 6), rng.uniform(-2, 2, 6), rng.uniform(-5, 5, 6))
          for _ in range(40)]
    Z, rank, _ = null_space(np.vstack(Ws))
    delta = np.zeros((6, 10))
    delta[0, [0, 3, 9]] = [2.0, -0.3, 0.05]
    delta[1, [0, 1, 4, 7, 9]] = [3.0, 5.0, 0.4, 2.2, 2.2]
    delta[2, [0, 1, 3, 7, 9]] = [2.5, 2.9, 0.3, 1.2, 1.2]
    delta[3, [0, 2, 4, 9]] = [0.8, 0.05, 0.01, 0.01]
    truth = visible_truth(delta, Z)
    rows = []
    for q, qd, qdd in zip(Q, QD, QDD):
        W = base_wrench(q, qd, qdd, truth) + BASE_NOISE * rng.normal(size=6)
        rows.append(np.concatenate([q, qd, qdd, W]))
    rows = np.array(rows)
    Y = np.vstack([base_wrench_regressor(r[:6], r[6:12], r[12:18]) for r in rows[::5]])
    x = anchored_identification(Y, np.concatenate([r[18:24] for r in rows[::5]]), PRIOR.reshape(-1))
    print("base sensor: regressor rank %d of 60; truth - description max %.3f; NumPy "
          "identification max error %.2e" % (rank, np.abs(truth - PRIOR).max(),
                                            np.abs(x - truth.reshape(-1)).max()))
    assert np.abs(x - truth.reshape(-1)).max() < 0.25 * TOL_BODY
    audit = identifiable(Y, 60, np.tile(BASE_NOISE, len(Y) // 6))
    report_identifiable("base sensor", audit)
    d = os.path.join(OUT, "body_base_sensor")
    os.makedirs(d, exist_ok=True)
    write_values(os.path.join(d, "traj_para.txt"), coeff)
    write_rows(os.path.join(d, "raw_data.txt"), rows)
    write_values(os.path.join(d, "cad_full_para.txt"), truth)
    write_identifiable(os.path.join(d, "identifiable.txt"), audit)


def joints_and_base(rng):
    """Type 30: q, qd, current and the base wrench of the same run (qdd is left to the reader's
    differentiation); the truth differs along what either measurement reveals."""
    q_init = np.array([0, 0, 1.5708, 0, 1.5708, 0])
    lower, upper = np.array(MODEL["lower"]), np.array(MODEL["upper"])
    coeff = excitation(rng, q_init, list(range(6)), lower, upper, [3.0] * 6, [7.0] * 6)
    Q, QD, QDD = trajectory(coeff, q_init, list(range(6)), SENSOR_CYCLES)
    Ys = []
    for _ in range(40):
        q, qd, qdd = rng.uniform(-3, 3, 6), rng.uniform(-2, 2, 6), rng.uniform(-5, 5, 6)
        Ys += [link_regressor(q, qd, qdd), base_wrench_regressor(q, qd, qdd)]
    Z, rank, _ = null_space(np.vstack(Ys))
    delta = np.zeros((6, 10))
    delta[0, [0, 3]] = [1.5, -0.2]
    delta[1, [0, 1, 4, 7, 9]] = [2.0, 4.0, 0.3, 1.8, 1.8]
    delta[2, [0, 1, 3, 7, 9]] = [1.5, 1.9, 0.2, 0.9, 0.9]
    delta[4, [0, 9]] = [0.5, 0.01]
    truth = visible_truth(delta, Z)
    rows, Y, b = [], [], []
    for k, (q, qd, qdd) in enumerate(zip(Q, QD, QDD)):
        tau = rnea(q, qd, qdd, truth) + ROTOR * qdd + friction(qd)
        cur = tau / MODULE_CONSTANT + CURRENT_NOISE * rng.normal(size=6)
        W = base_wrench(q, qd, qdd, truth) + BASE_NOISE * rng.normal(size=6)
        rows.append(np.concatenate([q, qd, cur, W]))
        if k % 5 == 0:
            # Independent check, each channel weighted by its noise.
            fr = np.hstack([np.diag(np.tanh(qd / SMOOTHING)), np.diag(qd)])
            Y.append(np.hstack([link_regressor(q, qd, qdd), fr]) / (CURRENT_NOISE * MODULE_CONSTANT)[:, None])
            Y.append(np.hstack([base_wrench_regressor(q, qd, qdd), np.zeros((6, 12))]) / BASE_NOISE[:, None])
            b.append((cur * MODULE_CONSTANT - ROTOR * qdd) / (CURRENT_NOISE * MODULE_CONSTANT))
            b.append(W / BASE_NOISE)
    x = anchored_identification(np.vstack(Y), np.concatenate(b),
                                np.concatenate([PRIOR.reshape(-1), np.zeros(12)]))
    print("joints and base: regressor rank %d of 60; truth - description max %.3f; NumPy "
          "identification max error %.2e" % (rank, np.abs(truth - PRIOR).max(),
                                            np.abs(x[:60] - truth.reshape(-1)).max()))
    assert np.abs(x[:60] - truth.reshape(-1)).max() < 0.25 * TOL_BODY
    # The rows are weighted by their noise already. A reader takes qdd from qd by central
    # differences at the sample rate (the row holds no qdd): the bias that leaves along each
    # direction is part of its tolerance.
    Y = np.vstack(Y)
    audit = identifiable(Y, 60, np.ones(len(Y)))
    audit[:, 0] += differentiation_bias(Q, QD, QDD, truth, audit[:, 1:])
    report_identifiable("joints and base", audit)
    write_values(os.path.join(OUT, "traj_para.txt"), coeff)
    write_rows(os.path.join(OUT, "raw_data.txt"), np.array(rows))
    write_values(os.path.join(OUT, "cad_full_para.txt"), truth)
    write_identifiable(os.path.join(OUT, "identifiable.txt"), audit)


def differentiation_bias(Q, QD, QDD, truth, B):
    """Along each direction (rows of B), the error of the noise-free joints-and-base
    identification whose accelerations come from the velocities by central differences
    (one-sided at both ends), as a reader of the type-30 rows takes them."""
    QDD_est = np.gradient(np.asarray(QD), 1.0 / FS, axis=0, edge_order=1)
    sj, sb = CURRENT_NOISE * MODULE_CONSTANT, BASE_NOISE
    Y, b = [], []
    for k in range(0, len(Q), 5):
        q, qd, qdd, qdd_est = Q[k], QD[k], QDD[k], QDD_est[k]
        tau = rnea(q, qd, qdd, truth) + ROTOR * qdd + friction(qd)
        fr = np.hstack([np.diag(np.tanh(qd / SMOOTHING)), np.diag(qd)])
        Y.append(np.hstack([link_regressor(q, qd, qdd_est), fr]) / sj[:, None])
        Y.append(np.hstack([base_wrench_regressor(q, qd, qdd_est), np.zeros((6, 12))]) / sb[:, None])
        b.append((tau - ROTOR * qdd_est) / sj)
        b.append(base_wrench(q, qd, qdd, truth) / sb)
    x = anchored_identification(np.vstack(Y), np.concatenate(b),
                                np.concatenate([PRIOR.reshape(-1), np.zeros(12)]))
    bias = np.abs(B @ (x[:60] - truth.reshape(-1)))
    print("joints and base: differentiated accelerations move the estimate by up to %.2e along "
          "an identifiable direction" % bias.max())
    return bias


def end_sensor(rng):
    """Type 50: q, qd, qdd and the wrist sensor (at the flange) reading of a payload, with a
    constant sensor offset; the truth is the payload in the flange about its origin."""
    q_init = np.array([-1.5708, -0.83818, -1.53569, 0.72324, 1.5708, -0.146664])
    axes = [3, 4, 5]
    coeff = excitation(rng, q_init, axes, [-2.4] * 3, [2.4] * 3, [2.7] * 3, [3.0] * 3)
    Q, QD, QDD = trajectory(coeff, q_init, axes, SENSOR_CYCLES)
    m, c = 1.8, np.array([-0.01, 0.025, 0.09])
    Ic = np.diag([0.006, 0.007, 0.004]) + np.array([[0, 0.0005, 0], [0.0005, 0, 0.0003], [0, 0.0003, 0]])
    Io = Ic + m * (c @ c * np.eye(3) - np.outer(c, c))
    payload = np.array([m, *(m * c), Io[0, 0], Io[0, 1], Io[0, 2], Io[1, 1], Io[1, 2], Io[2, 2]])
    offset = np.array([1.1, -0.8, 2.3, 0.05, -0.04, 0.02])
    rows = []
    for q, qd, qdd in zip(Q, QD, QDD):
        W = flange_load(q, qd, qdd, payload) + offset + END_NOISE * rng.normal(size=6)
        rows.append(np.concatenate([q, qd, qdd, W]))
    rows = np.array(rows)
    Y, b = [], []
    for r in rows[::5]:
        Y.append(np.hstack([-flange_regressor(r[:6], r[6:12], r[12:18]), np.eye(6)]) / END_NOISE[:, None])
        b.append(r[18:24] / END_NOISE)
    Y = np.vstack(Y)
    _, rank, s = null_space(Y)
    x = anchored_identification(Y, np.concatenate(b), np.zeros(16))
    print("end sensor: regressor rank %d of 16, condition %.1f; NumPy identification max error "
          "%.2e (payload), %.2e (offset)" % (rank, s[0] / s[rank - 1], np.abs(x[:10] - payload).max(),
                                             np.abs(x[10:] - offset).max()))
    assert np.abs(x[:10] - payload).max() < 0.1 * TOL_TOOL
    # The rows are weighted by their noise; the offset is estimated with the payload.
    audit = identifiable(Y, 10, np.ones(len(Y)))
    report_identifiable("end sensor", audit)
    d = os.path.join(OUT, "tool_end_sensor")
    os.makedirs(d, exist_ok=True)
    write_values(os.path.join(d, "traj_para.txt"), coeff)
    write_rows(os.path.join(d, "raw_data.txt"), rows)
    write_values(os.path.join(d, "cad_full_para.txt"), payload)
    write_identifiable(os.path.join(d, "identifiable.txt"), audit)


def base_wrench_regressor(q, qd, qdd):
    cols = []
    for k in range(6):
        for v in range(10):
            P = np.zeros((6, 10))
            P[k, v] = 1.0
            cols.append(base_wrench(q, qd, qdd, P))
    return np.column_stack(cols)


def flange_regressor(q, qd, qdd):
    """Columns of the wrench a flange body must receive, per value (the sensor reads minus it)."""
    return np.column_stack([-flange_load(q, qd, qdd, np.eye(10)[v]) for v in range(10)])


def main():
    """All data sets, or only those named: body tool base both end."""
    only = set(sys.argv[1:])
    if not only or only & {"body", "tool"}:
        rng = np.random.default_rng(SEED)
        truth = body(rng)
        tool(rng, truth)
    # The sensor types draw from their own stream, so each can be made again alone.
    for name, make, seed in (("base", base_sensor, 1), ("both", joints_and_base, 2),
                             ("end", end_sensor, 3)):
        if not only or name in only:
            make(np.random.default_rng(SEED + seed))


if __name__ == "__main__":
    main()
