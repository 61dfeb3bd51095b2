#!/usr/bin/python3
"""Joint trajectories streamed to the planner by the tracking tests (test/data/tp/tracking/).

Every trajectory is a closed-form function of time (cosine-blended ramps, constant acceleration
phases, windowed sines, quintic rest-to-rest moves), sampled at the feed interval the tests use,
with positions, velocities and accelerations from the same formulas. Nothing here comes from the
library: the tests compare nothing against these files, they only have to be feasible for a
tracking planner, so every file is checked against the tracking limits (|qd| < 15 rad/s,
|qdd| < 3 rad/s^2), the joint range of the arms (elbow within +-175 deg) and, for the Cartesian
velocity targets, the reach of vire_r5 (checked with the NumPy model in tools/description).

Run:  /usr/bin/python3 tools/gen_tracking_data.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import kinematics as kin  # noqa: E402
from description import models  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "data", "tp",
                   "tracking")
VEL_LIMIT, ACC_LIMIT = 15.0, 3.0
ELBOW_LIMIT = np.deg2rad(175.0)
DURATION = 2.5  # [s] per stream: about a second of wall time per run


def times(interval):
    return np.arange(0.0, DURATION + 1e-9, interval)


def blended_ramp(t, v_peak, t_blend, t_end):
    """Velocity rises from 0 to v_peak over t_blend with a half-cosine, holds, and falls back
    symmetrically before t_end; returns position (from 0), velocity, acceleration."""
    def accel(x):
        a = np.zeros_like(x)
        up = x < t_blend
        down = x > t_end - t_blend
        a[up] = v_peak * np.pi / (2 * t_blend) * np.sin(np.pi * x[up] / t_blend)
        a[down] = -v_peak * np.pi / (2 * t_blend) * np.sin(np.pi * (x[down] - (t_end - t_blend))
                                                           / t_blend)
        return a

    def vel(x):
        v = np.full_like(x, v_peak)
        up = x < t_blend
        down = x > t_end - t_blend
        v[up] = v_peak / 2 * (1 - np.cos(np.pi * x[up] / t_blend))
        v[down] = v_peak / 2 * (1 + np.cos(np.pi * (x[down] - (t_end - t_blend)) / t_blend))
        return v

    def pos(x):
        p = np.empty_like(x)
        for i, xi in enumerate(x):  # integral of vel, piecewise closed form
            if xi < t_blend:
                p[i] = v_peak / 2 * (xi - t_blend / np.pi * np.sin(np.pi * xi / t_blend))
            else:
                p_blend = v_peak / 2 * t_blend
                if xi <= t_end - t_blend:
                    p[i] = p_blend + v_peak * (xi - t_blend)
                else:
                    u = xi - (t_end - t_blend)
                    p[i] = (p_blend + v_peak * (t_end - 2 * t_blend)
                            + v_peak / 2 * (u + t_blend / np.pi * np.sin(np.pi * u / t_blend)))
        return p

    return pos(t), vel(t), accel(t)


def constant_acceleration(t, a, t_end):
    """+a for the first half, -a for the second: rest to rest."""
    half = t_end / 2
    acc = np.where(t < half, a, -a)
    vel = np.where(t < half, a * t, a * half - a * (t - half))
    pos = np.where(t < half, 0.5 * a * t ** 2,
                   0.5 * a * half ** 2 + a * half * (t - half) - 0.5 * a * (t - half) ** 2)
    return pos, vel, acc


def raised_cosine(t, amplitude, freq):
    """amplitude (1 - cos(2 pi f t)): starts at rest."""
    w = 2 * np.pi * freq
    return amplitude * (1 - np.cos(w * t)), amplitude * w * np.sin(w * t), \
        amplitude * w ** 2 * np.cos(w * t)


def quintic(t, t0, t1, dq):
    """Rest-to-rest quintic move of dq between t0 and t1."""
    s = np.clip((t - t0) / (t1 - t0), 0.0, 1.0)
    inside = (t > t0) & (t < t1)
    T = t1 - t0
    p = dq * (10 * s ** 3 - 15 * s ** 4 + 6 * s ** 5)
    v = np.where(inside, dq * (30 * s ** 2 - 60 * s ** 3 + 30 * s ** 4) / T, 0.0)
    a = np.where(inside, dq * (60 * s - 180 * s ** 2 + 120 * s ** 3) / T ** 2, 0.0)
    return p, v, a


def windowed_sines(t, base, amps, freqs, phases):
    """Per joint: base + window(t) * amp sin(w t + phase), the window a raised cosine over the
    whole stream, so the motion starts and ends at rest."""
    Tw = DURATION
    win = 0.5 * (1 - np.cos(2 * np.pi * t / Tw))
    dwin = 0.5 * 2 * np.pi / Tw * np.sin(2 * np.pi * t / Tw)
    ddwin = 0.5 * (2 * np.pi / Tw) ** 2 * np.cos(2 * np.pi * t / Tw)
    P, V, A = [], [], []
    for b, amp, f, ph in zip(base, amps, freqs, phases):
        w = 2 * np.pi * f
        s, ds, dds = amp * np.sin(w * t + ph), amp * w * np.cos(w * t + ph), \
            -amp * w ** 2 * np.sin(w * t + ph)
        P.append(b + win * s)
        V.append(dwin * s + win * ds)
        A.append(ddwin * s + 2 * dwin * ds + win * dds)
    return np.array(P).T, np.array(V).T, np.array(A).T


BASE = np.array([0.0, -0.261799, 1.74533, 0.436332, 1.5708, 0.0])


def multi_joint_quintics(t):
    dqs = [0.6, -0.4, 0.5, -0.7, 0.5, 0.8]
    P, V, A = [], [], []
    for j, dq in enumerate(dqs):
        t0 = 0.1 * j
        p, v, a = quintic(t, t0, t0 + 1.8, dq)
        P.append(BASE[j] + p)
        V.append(v)
        A.append(a)
    return np.array(P).T, np.array(V).T, np.array(A).T


def check(name, p, v, a):
    p, v, a = (np.atleast_2d(np.asarray(x).T).T for x in (p, v, a))
    assert np.all(np.abs(v) < VEL_LIMIT), name
    assert np.all(np.abs(a) < ACC_LIMIT), (name, np.abs(a).max())
    assert np.all(np.abs(p) < ELBOW_LIMIT), name
    # positions and velocities consistent: trapezoidal integration of v reproduces p
    for j in range(p.shape[1]):
        dt = DURATION / (p.shape[0] - 1)
        integrated = p[0, j] + np.concatenate([[0], np.cumsum((v[1:, j] + v[:-1, j]) / 2 * dt)])
        assert np.max(np.abs(integrated - p[:, j])) < 2e-3, name


def write(name, columns):
    rows = np.column_stack(columns)
    with open(os.path.join(OUT, name), "w") as f:
        for row in rows:
            f.write(",".join("%.10g" % x for x in row) + "\n")


def target_velocity_rows():
    """Cartesian velocity targets [m/s, rad/s] around the start pose of the test; the last row
    stops. Reachability: the TCP shifted by each target held for a full second stays inside the
    workspace with a well-conditioned Jacobian."""
    rows = np.array([
        [0.05, 0, 0, 0, 0, 0],
        [0, 0.05, 0, 0, 0, 0],
        [-0.05, 0, 0.02, 0, 0, 0],
        [0, -0.05, 0, 0, 0, 0.1],
        [0, 0, -0.02, 0.1, 0, 0],
        [0, 0, 0, 0, 0, 0],
    ])
    m = models.by_name("vire_r5")
    q0 = np.array([0.2081087953175231, -0.5341793394127393, 0.7866737485809077,
                   -0.2499423073810925, 1.570796987162098, 0.2081085817672507])
    T0 = kin.fk(m["dh"], q0)
    q = q0.copy()
    for row in rows:
        T = T0.copy()
        T[:3, 3] += row[:3] * 1.0
        T[:3, :3] = kin.rpy_to_R(*(row[3:] * 1.0)) @ T0[:3, :3]
        q, res = kin.ik(m["dh"], T, q)
        assert res < 1e-9, res
        assert smallest_singular_value(m["dh"], q) > 0.05
    return rows


def smallest_singular_value(dh, q, eps=1e-7):
    J = np.zeros((6, 6))
    T = kin.fk(dh, q)
    for i in range(6):
        dq = np.zeros(6)
        dq[i] = eps
        J[:, i] = kin.pose_error(T, kin.fk(dh, q + dq)) / eps
    return np.linalg.svd(J, compute_uv=False)[-1]


def main():
    os.makedirs(OUT, exist_ok=True)
    t = times(0.01)

    p, v, a = blended_ramp(t, 0.5, 0.5, DURATION)
    p += 0.2
    check("slope", p, v, a)
    write("slope.txt", [p])

    p, v, a = constant_acceleration(t, 1.0, DURATION)
    p += 0.2
    check("const_acc", p, v, a)
    write("const_acc.txt", [p])

    p, v, a = raised_cosine(t, 0.3, 0.4)
    p += 0.5
    check("sin_model", p, v, a)
    write("sin_model.txt", [p])

    P, V, A = multi_joint_quintics(t)
    check("yingshi", P, V, A)
    write("yingshi.txt", [P])
    write("yingshi_pva.txt", [P, V, A])

    P, V, A = windowed_sines(t, BASE, [0.2, 0.15, 0.2, 0.2, 0.15, 0.2], [0.35, 0.3, 0.4, 0.45, 0.4, 0.35],
                             [0.0, 0.5, 1.0, 1.5, 2.0, 2.5])
    check("real_pt1", P, V, A)
    write("real_pt1.txt", [P])
    write("real_pvt.txt", [P, V])

    P, V, A = windowed_sines(t, BASE + 0.1, [0.2, 0.15, 0.2, 0.2, 0.15, 0.2],
                             [0.4, 0.35, 0.45, 0.3, 0.4, 0.45], [1.0, 0.0, 2.0, 0.3, 1.2, 0.7])
    check("pva_data", P, V, A)
    write("pva_data.txt", [P, V, A])

    t2 = times(0.02)
    p, v, a = blended_ramp(t2, 0.8, 0.6, DURATION)
    p -= 0.5
    check("ramp", p, v, a)
    write("ramp.txt", [p, v])

    targets = BASE + np.array([[0, 0, 0, 0, 0, 0],
                               [0.3, -0.1, 0.2, 0.1, -0.2, 0.4],
                               [-0.2, 0.1, -0.2, 0.3, 0.1, -0.3],
                               [0.4, 0.2, 0.1, -0.2, 0.2, 0.2],
                               [0.1, -0.2, 0.3, 0.0, -0.1, -0.4],
                               [0, 0, 0, 0, 0, 0]])
    assert np.all(np.abs(targets[:, 2]) < ELBOW_LIMIT)
    write("target_point.txt", [targets])

    write("target_velocity.txt", [target_velocity_rows()])


if __name__ == "__main__":
    main()
