#!/usr/bin/python3
"""Reference of the load-detection chart: the joint torques a payload's weight causes at one
posture of vire_r5, from an independent NumPy model (modified DH, the tool point offset in the
flange frame).

The chart compares the weight of the true payload (2.81 kg at the tool point (0, 0.106, 0.03596)
in the flange, no tool rotation) with the weight of assumed masses, both mapped to the joints by
the transposed tool-point Jacobian. Its truth is that Jacobian at the chart's posture: the
torques of the true weight, a force of 9.81 * 2.81 N along +z of the base at the tool point, are
its third row scaled by that force.

The Jacobian's columns are z_i x (p_tool - p_i) over z_i in the base frame (p_i, z_i the origin
and z axis of DH frame i); the script checks them against central differences of the forward
kinematics (translation) and of the rotation (angular part).

Files (test/data/calibration/detect_load/):
  jacobian.txt        the posture q (6 values, first line), then the Jacobian row by row
                      (vx, vy, vz, wx, wy, wz; 6 columns each)
  payload_torque.txt  the joint torques of the true payload's weight [N m]
"""

import os
import sys

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from description.models import MODELS  # noqa: E402

OUT = os.path.join(ROOT, "test/data/calibration/detect_load")
MODEL = next(m for m in MODELS if m["name"] == "vire_r5")
Q = np.array([0, -1.450543117, 0.349065844, 1.267458081, 0.632158244, 0.557283621])
TOOL = np.array([0, 0.106, 0.03596])  # [m] tool point in the flange frame
MASS, G = 2.81, 9.81


def frames(q):
    """Base poses (4 x 4) of DH frames 1..6 and of the tool point."""
    dh = MODEL["dh"]
    T, out = np.eye(4), []
    for i in range(6):
        ca, sa = np.cos(dh["alpha"][i]), np.sin(dh["alpha"][i])
        ct, st = np.cos(dh["theta"][i] + q[i]), np.sin(dh["theta"][i] + q[i])
        A = np.array([[ct, -st, 0, dh["a"][i]],
                      [ca * st, ca * ct, -sa, -sa * dh["d"][i]],
                      [sa * st, sa * ct, ca, ca * dh["d"][i]],
                      [0, 0, 0, 1.0]])
        T = T @ A
        out.append(T)
    tool = T.copy()
    tool[:3, 3] = T[:3, 3] + T[:3, :3] @ TOOL
    return out, tool


def jacobian(q):
    F, tool = frames(q)
    J = np.zeros((6, 6))
    for i, T in enumerate(F):
        z = T[:3, 2]
        J[:3, i] = np.cross(z, tool[:3, 3] - T[:3, 3])
        J[3:, i] = z
    return J


def check(J, q, h=1e-6):
    for i in range(6):
        dq = np.zeros(6)
        dq[i] = h
        _, Tp = frames(q + dq)
        _, Tm = frames(q - dq)
        v = (Tp[:3, 3] - Tm[:3, 3]) / (2 * h)
        dR = (Tp[:3, :3] - Tm[:3, :3]) / (2 * h) @ frames(q)[1][:3, :3].T
        w = np.array([dR[2, 1], dR[0, 2], dR[1, 0]])
        assert np.abs(v - J[:3, i]).max() < 1e-8 and np.abs(w - J[3:, i]).max() < 1e-8


def main():
    J = jacobian(Q)
    check(J, Q)
    torque = J.T @ np.array([0, 0, G * MASS, 0, 0, 0])
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "jacobian.txt"), "w") as f:
        f.write(",".join("%.17g" % v for v in Q) + "\n")
        for row in J:
            f.write(",".join("%.17g" % v for v in row) + "\n")
    np.savetxt(os.path.join(OUT, "payload_torque.txt"), torque, fmt="%.17g")
    print("payload torques [N m]:", np.array2string(torque, precision=6))


if __name__ == "__main__":
    main()
