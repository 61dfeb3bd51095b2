#!/usr/bin/python3
"""Reference values of the kinematics, dynamics and collision audits, from the NumPy model of the
arms written apart from libzemo (tools/description: modified-DH kinematics, Newton-Euler with
rotor inertia, the capsules the collision meshes are built from). The parameters are those of the
descriptions' config files, which is what a library loads. Nothing here comes from libzemo.

test/data/audit/kinematics_vire_r5.csv, at the kinematics tests' joint vector q (qd = qdd = q):
  row 0      q
  row 1      flange pose in the base: position, then the rotation matrix by rows (12 values)
  rows 2-8   the pose of each DH frame: the base frame 0, then the frames after joints 1-6
             (frame 6 is the flange)
  row 9      flange twist J qd (linear, then angular)
  rows 10-16 twist of each DH frame origin after joints 1-6, then of the tool point
  row 17     flange acceleration J qdd + Jdot qd (classical: the second derivative of the
             origin, and the angular acceleration); Jdot qd by Richardson-extrapolated central
             differences of J along qd (error below 1e-12)
  rows 18-23 Jacobian of the flange in the base, rows vx, vy, vz, wx, wy, wz
  row 24     its determinant
test/data/audit/dynamics_<model>.csv (vire_r5, vire_W3, vire_W6), gravity (0, 0, -9.81), the
  model's own link parameters and rotor inertia, no friction:
  row 0      q (qd = qdd = q)
  row 1      inverse-dynamics torque without external wrench
  rows 2-7   joint-space inertia matrix (rotor inertia on the diagonal)
  row 8      Coriolis and centrifugal torque at (q, qd)
  row 9      gravity torque at q
test/data/audit/self_collision_vire_r5.csv: postures at which two links the description does not
  exempt overlap even with capsules inscribed in the collision meshes, so any correct self-collision
  query on the meshes reports a collision there. One posture per row.

Run: /usr/bin/python3 tools/gen_audit_references.py
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import dynamics as dyn, geometry  # noqa: E402
from description.kinematics import fk_frames  # noqa: E402
from description.models import by_name  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "test/data/audit")
Q = np.array([0.6641, 0.393, -1.1606, 0.0172, -1.5708, 0.6641])
GRAVITY = (0.0, 0.0, -9.81)


def config(name):
    with open(os.path.join(ROOT, "vire_description/config/%s.json" % name)) as fh:
        cfg = json.load(fh)
    dh = {k: np.array(v, float) for k, v in cfg["dh"].items()}
    return dh, np.array(cfg["dynamic_para"], float), np.array(cfg["rotor_inertia"], float)


def pose_row(T):
    return list(T[:3, 3]) + list(T[:3, :3].ravel())


def jacobian_at(dh, q, point_frame):
    """Geometric Jacobian of the origin of DH frame point_frame (1..6), zero columns beyond it."""
    Ts = fk_frames(dh, q)
    pe = Ts[point_frame][:3, 3]
    J = np.zeros((6, 6))
    for i in range(point_frame):
        z, p = Ts[i + 1][:3, 2], Ts[i + 1][:3, 3]
        J[:3, i] = np.cross(z, pe - p)
        J[3:, i] = z
    return J


def jdot_qd(dh, q, qd):
    def central(h):
        return (dyn.jacobian_tool(dh, q + h * qd) - dyn.jacobian_tool(dh, q - h * qd)) / (2 * h) @ qd
    h = 1e-3
    return (4 * central(h / 2) - central(h)) / 3


def write(path, rows):
    with open(path, "w") as fh:
        for row in rows:
            fh.write(",".join("%.17g" % float(x) for x in np.atleast_1d(row)) + "\n")
    print("wrote", os.path.relpath(path, ROOT))


def kinematics(name):
    dh, _, _ = config(name)
    Ts = fk_frames(dh, Q)
    J = dyn.jacobian_tool(dh, Q)
    rows = [Q, pose_row(Ts[6])]
    rows += [pose_row(Ts[i]) for i in range(7)]
    rows.append(J @ Q)
    rows += [jacobian_at(dh, Q, i) @ Q for i in range(1, 7)] + [J @ Q]
    rows.append(J @ Q + jdot_qd(dh, Q, Q))
    rows += list(J)
    rows.append([np.linalg.det(J)])
    write(os.path.join(OUT, "kinematics_%s.csv" % name), rows)


def dynamics(name):
    dh, para, rotor = config(name)
    links = dyn.links_from_form0(para)
    zero = np.zeros(6)
    tau = dyn.rnea(dh, links, Q, Q, Q, g=GRAVITY, armature=rotor)
    M = dyn.mass_matrix(dh, links, Q, armature=rotor)
    C = dyn.rnea(dh, links, Q, Q, zero, g=(0.0, 0.0, 0.0), armature=rotor)
    G = dyn.rnea(dh, links, Q, zero, zero, g=GRAVITY, armature=rotor)
    assert np.allclose(M @ Q + C + G, tau, atol=1e-12)
    write(os.path.join(OUT, "dynamics_%s.csv" % name), [Q, tau] + list(M) + [C, G])


def self_collisions(name, count=3, seed=11):
    """Seeded random postures within the limits whose inscribed capsules overlap; the deepest."""
    model = by_name(name)
    caps = [[(p0, p1, r * geometry.INSCRIBED) for p0, p1, r in link]
            for link in geometry.link_capsules(model)]
    rng = np.random.default_rng(seed)
    lo, hi = np.array(model["lower"]), np.array(model["upper"])
    Qs = np.round(lo + (hi - lo) * rng.random((4000, 6)), 4)
    clear = geometry.pair_clearance(model, Qs, caps)
    worst = np.min([c for p, c in clear.items() if p[1] - p[0] > 1], axis=0)
    chosen = Qs[np.argsort(worst)[:count]]
    for q in chosen:
        assert geometry.self_collides(model, q, geometry.INSCRIBED)
    write(os.path.join(OUT, "self_collision_%s.csv" % name), list(chosen))


def main():
    os.makedirs(OUT, exist_ok=True)
    kinematics("vire_r5")
    for name in ("vire_r5", "vire_W3", "vire_W6"):
        dynamics(name)
    self_collisions("vire_r5")


if __name__ == "__main__":
    main()
