#!/usr/bin/python3
"""Recordings of the robot-state tests, from a NumPy simulation of the arm written apart from
libzemo (tools/description/dynamics.py: Newton-Euler with rotor inertia and payload, and a port of
the documented VTL friction law).

The arm follows a prescribed smooth joint motion, as under stiff position control; the drive
torque is what the simulation says that motion needs, minus the torque of any contact, and the
motor current is that torque over the module constant, with measurement noise. Nothing in these
files comes from libzemo.

test/data/state/collision_data.csv (vire_r5, the tests' parameter set A, no tool), 37 columns:
  0 row index, 1-6 q [rad], 7-12 qd, 13-18 qdd, 19-24 motor current [A], 25-30 temperature
  [deg C], 31-36 end-sensor reading (forces, then moments) in kgf and kgf m.
  A 300 N push on the flange starts at row IMPACT_ROW: the sensor shows it on that row, the drive
  currents one row later (the current loop's cycle of delay). A NumPy momentum observer (gain 50,
  Mdot by central differences, so a discretisation of its own) checks that the residual stays
  below half the tests' thresholds before the impact and crosses them within three rows after
  the sensor jump.
test/data/state/rob2_20230708174047.csv (vire_r12, parameter set B, 2.5 kg tool at 0.2 m), 50
  columns: 0 row index, 1 time [s], 20-25 q [rad], 38-43 motor current [A], 44-49 temperature;
  the other columns are 0. A 60 N downward push on the flange acts from row 300 to row 449.
test/data/state/collision_data_external.csv, rob2_20230708174047_external.csv: the simulated
  truth for the audit, one line per row of the recording: the row index, then the joint torques
  the contact exerts (J^T f, the environment on the arm) [N m]; zero where nothing touches.

Run: /usr/bin/python3 tools/gen_state_data.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import dynamics as dyn  # noqa: E402
from description.kinematics import fk_frames  # noqa: E402
from description.models import by_name  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "test/data/state")
DT = 0.005
SEED = 20230708
DIGITS = 9

# Friction parameters (13 rows per joint column) and form-0 dynamic parameters the tests set.
FRICTION_A = np.array([
    [1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901],
    [0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934],
    [0.01, 0.01, 0.01, 0.2, 0.191372, 0.2],
    [1, 1, 1, 1.77955, 2.15673, 2.12209],
    [0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474],
    [1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387],
    [0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178],
    [0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892],
    [0.999999, 1, 1, 0.348209, 0.388313, 0.372769],
    [-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568],
    [4000, 4000, 4000, 1000, 1000, 1000],
    [0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002],
    [-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259]])
DYN_A = [0, 4.848581, -4.8e-05, 0.008761, -0.067172, 0.012788, 0, -5e-06, 0.012731, 0.000224,
         0.008119, 10.836261, 2.210597, 0, 0.071552, 0.026496, -2e-05, -0.014597, 0.884239, 0,
         0.876117, 2.849168, 0.753964, -5.7e-05, 0.266713, 0.028601, 8e-06, -0.070747, 0.289813,
         3e-06, 0.264194, 1.628022, 6.2e-05, 0.018361, -0.002506, 0.002162, -4e-06, -1e-06,
         0.001158, 7e-05, 0.002138, 1.628022, -6.2e-05, -0.018361, -0.002506, 0.002162, -4e-06,
         1e-06, 0.001158, -7e-05, 0.002138, 0.1978, 4e-06, 0.000119, -0.003379, 0.000176, 0, 0,
         0.00017, 1e-06, 0.000184]
FRICTION_B = np.array([
    [1.2, 1.2, 0.5, 0.6, 0.6, 0.6],
    [0.9328, 0.9328, 0.5014, 0.4507, 0.4507, 0.4507],
    [0.03775, 0.03775, 0.01, 0.2, 0.2, 0.2],
    [1, 1, 2.5, 1, 1, 1],
    [0.02537, 0.02537, 0.0274, -0.01939, -0.01939, -0.01939],
    [1.5, 1.5, 1.0644, 0.4129, 0.4129, 0.4129],
    [0.9358, 0.9358, 0.110772, 0.2139, 0.2139, 0.2139],
    [0.1582, 0.1582, 0.0193, 0, 0, 0],
    [1.664, 1.664, 0, 0.7174, 0.7174, 0.7174],
    [-0.04066, -0.04066, 0, -0.01563, -0.01563, -0.01563],
    [8000, 8000, 0, 1500, 1500, 1500],
    [0, 0, 0, 0, 0, 0],
    [0, 0, 0, 0, 0, 0]])
DYN_B = [0, 10.180139, -4.1e-05, 0.052041, -0.267483, 0.05062, 3e-06, 2e-06, 0.049261, -0.0004,
         0.030168, 18.169652, 3.768495, 0, -0.227012, 0.068128, 2.5e-05, 0.016674, 2.018731, 5e-06,
         1.997036, 4.393121, 1.70034, -8.3e-05, 0.472511, 0.057602, 4.7e-05, -0.179399, 0.91404,
         1.5e-05, 0.861851, 2.370741, 8.5e-05, 0.037007, -0.003618, 0.004255, 5e-06, -6e-06,
         0.002196, -2.4e-05, 0.004199, 2.370741, -8.5e-05, -0.037007, -0.003618, 0.004255, 5e-06,
         1e-06, 0.002196, 2.4e-05, 0.004199, 0.259654, 0.000132, 8.9e-05, -0.004427, 0.000238, 0,
         2e-06, 0.000236, 3e-06, 0.000273]

# The collision tests' settings, for the self-check of the recording.
COLLISION_THRESHOLD = np.array([40.0, 40.0, 40.0, 10.0, 10.0, 10.0])
OBSERVER_GAIN = 50.0
IMPACT_ROW = 420
IMPACT_FORCE = np.array([-250.0, 120.0, -110.0])  # [N] on the flange, base frame


def motion(t, q0, amp, freq, phase):
    w = 2 * np.pi * freq
    q = q0 + amp * np.sin(w * t + phase)
    qd = amp * w * np.cos(w * t + phase)
    qdd = -amp * w * w * np.sin(w * t + phase)
    return q, qd, qdd


def drive_torque(dh, links, armature, friction, q, qd, qdd, temp, f_ext=None):
    """Torque the drives deliver: rigid body + rotor + friction, minus what a contact supplies."""
    tau = dyn.rnea(dh, links, q, qd, qdd, armature=armature, f_ext_base=f_ext)
    load = dyn.rnea(dh, links, q, np.zeros(6), np.zeros(6))
    return tau + np.array([dyn.vtl_friction(friction[:, j], qd[j], temp[j], load[j])
                           for j in range(6)])


def momentum_residuals(dh, links, armature, friction, Q, QD, TAU, TEMP, gain, dt):
    """Independent observer: Mdot by central differences along qd, explicit Euler in r."""
    r = np.zeros(6)
    p0 = None
    integral = np.zeros(6)
    out = []
    for q, qd, tau, temp in zip(Q, QD, TAU, TEMP):
        M = dyn.mass_matrix(dh, links, q, armature)
        eps = 1e-6
        Mdot = (dyn.mass_matrix(dh, links, q + eps * qd, armature) -
                dyn.mass_matrix(dh, links, q - eps * qd, armature)) / (2 * eps)
        n = dyn.rnea(dh, links, q, qd, np.zeros(6))  # C qd + g
        g = dyn.rnea(dh, links, q, np.zeros(6), np.zeros(6))
        f = np.array([dyn.vtl_friction(friction[:, j], qd[j], temp[j], g[j]) for j in range(6)])
        p = M @ qd
        if p0 is None:
            p0 = p
            out.append(r.copy())
            continue
        integral += (tau - n - f + Mdot @ qd + r) * dt
        r = gain * (p - p0 - integral)
        out.append(r.copy())
    return np.array(out)


def contact_torques(dh, links, armature, rows, q_columns, pushes):
    """Joint torques the contact exerts on the arm, per row: J^T f for the wrench pushes(i)."""
    out = []
    for i, row in enumerate(rows):
        f_ext = pushes(i)
        tau = np.zeros(6)
        if f_ext is not None:
            q = row[q_columns]
            zero = np.zeros(6)
            tau = (dyn.rnea(dh, links, q, zero, zero, armature=armature) -
                   dyn.rnea(dh, links, q, zero, zero, armature=armature, f_ext_base=f_ext))
        out.append(np.concatenate([[i], tau]))
    return np.round(np.array(out), DIGITS)


def collision_truth(rows):
    model = by_name("vire_r5")
    push = np.concatenate([IMPACT_FORCE, np.zeros(3)])
    return contact_torques(model["dh"], dyn.links_from_form0(DYN_A),
                           np.array(model["rotor_inertia"]), rows, slice(1, 7),
                           lambda i: push if i >= IMPACT_ROW + 1 else None)


def estimate_truth(rows):
    model = by_name("vire_r12")
    links = dyn.links_from_form0(DYN_B, tool_mass=2.5, tool_centre=(0.0, 0.0, 0.2))
    push = np.array([0.0, 0.0, -60.0, 0.0, 0.0, 0.0])
    return contact_torques(model["dh"], links, np.zeros(6), rows, slice(20, 26),
                           lambda i: push if 300 <= i < 450 else None)


def write(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(",".join(f"{v:.{DIGITS}f}" for v in row) + "\n")


def collision_recording(rng):
    model = by_name("vire_r5")
    dh, armature, kt = model["dh"], np.array(model["rotor_inertia"]), np.array(
        model["joint_module_constant"])
    links = dyn.links_from_form0(DYN_A)
    n_rows = 600
    q0 = np.array([0.2, -0.4, 1.3, 0.3, 1.2, 0.1])
    amp = np.array([0.6, 0.35, 0.45, 0.6, 0.5, 0.7])
    freq = np.array([0.3, 0.25, 0.35, 0.4, 0.3, 0.45])
    phase = np.array([0.0, 0.7, 1.4, 2.1, 2.8, 3.5])
    temp0 = np.array([32.0, 33.5, 31.0, 36.0, 35.5, 34.0])
    rows, Q, QD, TAU, TEMP = [], [], [], [], []
    for i in range(n_rows):
        t = i * DT
        q, qd, qdd = motion(t, q0, amp, freq, phase)
        temp = temp0 + 0.5 * t / (n_rows * DT)
        f_ext = np.concatenate([IMPACT_FORCE, np.zeros(3)]) if i >= IMPACT_ROW + 1 else None
        tau = drive_torque(dh, links, armature, FRICTION_A, q, qd, qdd, temp, f_ext)
        current = tau / kt + rng.normal(0.0, 0.02, 6)
        sensor = np.zeros(6)
        if i >= IMPACT_ROW:
            R_base_flange = fk_frames(dh, q)[6][:3, :3]
            sensor[:3] = R_base_flange.T @ IMPACT_FORCE
        sensor = sensor / 9.81 + rng.normal(0.0, 0.02, 6)
        rows.append(np.concatenate([[i], q, qd, qdd, current, temp, sensor]))
        Q.append(q)
        QD.append(qd)
        TAU.append(current * kt)
        TEMP.append(temp)
    rows = np.round(np.array(rows), DIGITS)
    r = momentum_residuals(dh, links, armature, FRICTION_A, rows[:, 1:7], rows[:, 7:13],
                           rows[:, 19:25] * kt, rows[:, 25:31], OBSERVER_GAIN, DT)
    before = np.max(np.abs(r[:IMPACT_ROW + 1]) / COLLISION_THRESHOLD)
    over = np.any(np.abs(r) > COLLISION_THRESHOLD, axis=1)
    first = int(np.argmax(over[IMPACT_ROW + 1:])) + IMPACT_ROW + 1
    print(f"collision_data: largest residual before the impact {before:.2f} of the threshold; "
          f"first detection on row {first} (sensor jump on row {IMPACT_ROW})")
    assert before < 0.5 and IMPACT_ROW + 1 <= first <= IMPACT_ROW + 3
    return rows


def estimate_recording(rng):
    model = by_name("vire_r12")
    dh = model["dh"]
    armature = np.array([4.9, 4.9, 2.0, 0.15, 0.15, 0.15])
    kt = np.array([8.75, 8.75, 8.72, 8.811, 8.811, 8.811])
    links = dyn.links_from_form0(DYN_B, tool_mass=2.5, tool_centre=(0.0, 0.0, 0.2))
    n_rows = 800
    q0 = np.array([0.0, -0.5, 1.6, -0.2, 1.4, 0.0])
    amp = np.array([0.5, 0.3, 0.35, 0.5, 0.4, 0.6])
    freq = np.array([0.2, 0.3, 0.25, 0.35, 0.3, 0.4])
    phase = np.array([0.3, 1.0, 1.7, 2.4, 3.1, 3.8])
    temp = np.array([38.0, 39.0, 37.5, 41.0, 40.0, 40.5])
    rows = []
    for i in range(n_rows):
        q, qd, qdd = motion(i * DT, q0, amp, freq, phase)
        f_ext = np.array([0.0, 0.0, -60.0, 0.0, 0.0, 0.0]) if 300 <= i < 450 else None
        tau = drive_torque(dh, links, armature, FRICTION_B, q, qd, qdd, temp, f_ext)
        row = np.zeros(50)
        row[0], row[1] = i, i * DT
        row[20:26] = q
        row[38:44] = tau / kt + rng.normal(0.0, 0.02, 6)
        row[44:50] = temp
        rows.append(row)
    return np.round(np.array(rows), DIGITS)


def main():
    rng = np.random.default_rng(SEED)
    os.makedirs(OUT, exist_ok=True)
    collision = collision_recording(rng)
    write(os.path.join(OUT, "collision_data.csv"), collision)
    write(os.path.join(OUT, "collision_data_external.csv"), collision_truth(collision))
    estimate = estimate_recording(rng)
    write(os.path.join(OUT, "rob2_20230708174047.csv"), estimate)
    write(os.path.join(OUT, "rob2_20230708174047_external.csv"), estimate_truth(estimate))


if __name__ == "__main__":
    main()
