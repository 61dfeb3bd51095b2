#!/usr/bin/python3
"""Recordings of the hand-guiding (free drive) pack tests, from the NumPy simulation of
tools/description/dynamics.py and a NumPy re-implementation of the pack's documented laws
(libzemo/src/control/free_drive.h); nothing here comes from libzemo.

vire_r5 with the tests' settings: payload 0.465923 kg at (9.48e-05, -0.000730714, 0.0701224),
end sensor 0.047 m and tool point 0.12 m along the flange axis, friction table B, the tests' 61
link parameters, damping 0.5 on every free joint, speed limits of the description.
Rows: 0 row index, then groups of six: q, qd, qdd, drive torque, temperature, drive friction
estimate, end-sensor wrench (sensor coordinates), reference result, reference joint velocity.

cur_fd.csv, mix_fd.csv: an operator guides the arm along a smooth path; the drives deliver the
  torque law's command of the previous cycle; the reference result is the law's torque for the
  row (mix_fd.csv also records the sensor wrench of the operator's push, which the pack does not
  use without has_sensor). The reference joint velocity is the measured one.
sensor_fd.csv: admittance with joint 5 held: the operator's push tau_h (a slow wave per joint)
  is what the drives measure beyond the model's torque; the pack's virtual inertia 1 kg m^2 and
  damping 10 N m s/rad turn it into the velocity and position commands, which the arm follows a
  cycle later. Reference result and velocity: those commands.

Run: /usr/bin/python3 tools/gen_free_drive_data.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import dynamics as dyn  # noqa: E402
from description.kinematics import fk_frames  # noqa: E402
from description.models import by_name  # noqa: E402
from gen_control_data import guided, joint_torque_law  # noqa: E402
from gen_state_data import DYN_A, write  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "test/data/control")
DT = 0.005
SEED = 20230710
FRICTION_B = np.array([
    [1.2, 1.2, 1.2, 0.3, 0.445668, 0.340624],
    [0.77709, 0.970387, 0.970387, 0.205978, 0.299995, 0.24172],
    [0.01, 0.01, 0.01, 0.01, 0.199999, 0.2],
    [1.0, 1.0, 1.0, 1.0, 1.0, 1.0],
    [0.0222653, 0.0375545, 0.0375545, 0.00107317, 0.00949945, 0.000145128],
    [1.5, 1.25455, 1.25455, 0.279202, 0.336642, 0.307392],
    [0.4954, 0.369846, 0.369846, 0.0295175, 0.0466343, 0.0326262],
    [0.0776088, 0.0542497, 0.0542497, 0.000424173, 0.00192163, 0.0],
    [1.0, 1.0, 1.0, 0.396167, 0.477587, 0.5],
    [-0.0241953, -0.0243861, -0.0243861, -0.00838675, -0.0101449, -0.0104789],
    [4000, 4000, 4000, 999.999, 1000, 1000],
    [0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002],
    [-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259]])
TOOL_MASS = 0.465923
TOOL_CENTRE = (9.48e-05, -0.000730714, 0.0701224)
SENSOR_Z = 0.047
INERTIA, DAMPING = 1.0, 10.0  # the admittance's virtual joint inertia and damping


def setup():
    model = by_name("vire_r5")
    links = dyn.links_from_form0(DYN_A, tool_mass=TOOL_MASS, tool_centre=TOOL_CENTRE)
    return model["dh"], links, np.array(model["rotor_inertia"]), np.array(model["velocity"])


def model_torque(dh, links, armature, q, qd, qdd, temp):
    g = dyn.rnea(dh, links, q, np.zeros(6), np.zeros(6))
    fric = np.array([dyn.vtl_friction(FRICTION_B[:, j], qd[j], temp[j], g[j]) for j in range(6)])
    return dyn.rnea(dh, links, q, qd, qdd, armature=armature) + fric, fric


def sensor_of(dh, q, tau_h):
    """The wrench at the sensor (sensor coordinates) whose J^T gives the operator's torque."""
    J = dyn.jacobian_tool(dh, q, np.array([0.0, 0.0, SENSOR_Z]))
    w_base = np.linalg.lstsq(J.T, tau_h, rcond=None)[0]
    R = fk_frames(dh, q)[6][:3, :3]
    return np.concatenate([R.T @ w_base[:3], R.T @ w_base[3:]])


def push(t):
    return np.array([3.0, 4.0, 2.0, 0.8, 0.6, 0.5]) * np.sin(2 * np.pi * 0.4 * t +
                                                             np.arange(6) * 0.8)


def torque_mode(rng, with_sensor):
    dh, links, armature, v_max = setup()
    q0 = np.array([0.1, -0.4, 1.3, 0.2, 1.2, 0.0])
    amp = np.array([0.4, 0.3, 0.3, 0.4, 0.3, 0.5])
    freq = np.array([0.25, 0.3, 0.2, 0.35, 0.3, 0.3])
    phase = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 2.5])
    temp = np.array([30.0, 31.0, 30.5, 33.0, 32.5, 32.0])
    rows, previous = [], None
    for i in range(400):
        q, qd, qdd = guided(i * DT, q0, amp, freq, phase)
        law = joint_torque_law(dh, links, armature, FRICTION_B, q, qd, qdd, temp,
                               np.full(6, 0.5), v_max)
        _, fric = model_torque(dh, links, armature, q, qd, qdd, temp)
        measured = (law if previous is None else previous) + rng.normal(0.0, 0.3, 6)
        previous = law
        sensor = sensor_of(dh, q, push(i * DT)) if with_sensor else np.zeros(6)
        rows.append(np.concatenate([[i], q, qd, qdd, measured, temp, fric, sensor, law, qd]))
    return np.round(np.array(rows), 9)


def admittance(rng):
    dh, links, armature, v_max = setup()
    free = np.array([1, 1, 1, 1, 0, 1], bool)
    temp = np.array([30.0, 31.0, 30.5, 33.0, 32.5, 32.0])
    q = np.array([0.1, -0.4, 1.3, 0.2, 1.2, 0.0])
    qd = np.zeros(6)
    qdd = np.zeros(6)
    q_cmd, v = q.copy(), np.zeros(6)
    rows = []
    for i in range(400):
        tau_h = push(i * DT)
        tau_model, fric = model_torque(dh, links, armature, q, qd, qdd, temp)
        torque = tau_model + tau_h + rng.normal(0.0, 0.05, 6)
        # The pack's step, from the row as recorded (rounded as the file holds it).
        rq, rqd, rqdd, rtorque = (np.round(x, 9) for x in (q, qd, qdd, torque))
        tau_ext = rtorque - model_torque(dh, links, armature, rq, rqd, rqdd, temp)[0]
        v_new = np.where(free, (INERTIA * v + DT * tau_ext) / (INERTIA + DT * DAMPING), 0.0)
        v_new = np.clip(v_new, -v_max, v_max)
        q_cmd = q_cmd + v_new * DT
        rows.append(np.concatenate([[i], q, qd, qdd, torque, temp, fric, sensor_of(dh, q, tau_h),
                                    q_cmd, v_new]))
        # The arm follows the command a cycle later.
        qdd = (v_new - v) / DT
        v = v_new
        q, qd = q_cmd.copy(), v.copy()
    return np.round(np.array(rows), 9)


def main():
    rng = np.random.default_rng(SEED)
    os.makedirs(OUT, exist_ok=True)
    write(os.path.join(OUT, "cur_fd.csv"), torque_mode(rng, False))
    write(os.path.join(OUT, "mix_fd.csv"), torque_mode(rng, True))
    write(os.path.join(OUT, "sensor_fd.csv"), admittance(rng))


if __name__ == "__main__":
    main()
