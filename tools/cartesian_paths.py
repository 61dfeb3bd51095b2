"""Cartesian paths on the NumPy arm models of tools/description, solved for joints and checked
reachable along their whole length (for the planning data generators).

A path is solved by damped least squares, each sample seeded with the previous solution; a
sample passes when the IK reaches it exactly, the smallest singular value of the Jacobian stays
above the chain's bound and no joint jumps between neighbouring samples (no branch change).
Orientation between two poses follows the slerp of their rotations."""
import numpy as np

from description import kinematics as kin
from description import models


def rot_log(R):
    ang = np.arccos(np.clip((np.trace(R) - 1) / 2, -1, 1))
    if ang < 1e-12:
        return np.zeros(3)
    w = np.array([R[2, 1] - R[1, 2], R[0, 2] - R[2, 0], R[1, 0] - R[0, 1]])
    return w * ang / (2 * np.sin(ang))


def rot_exp(w):
    ang = np.linalg.norm(w)
    if ang < 1e-12:
        return np.eye(3)
    k = w / ang
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(ang) * K + (1 - np.cos(ang)) * K @ K


def slerp(R0, R1, s):
    return R0 @ rot_exp(s * rot_log(R0.T @ R1))


def offset_T(T, dp, drot=(0.0, 0.0, 0.0)):
    """T moved by dp in the base and turned by the rotation vector drot (base axes)."""
    out = T.copy()
    out[:3, 3] = T[:3, 3] + np.asarray(dp, float)
    out[:3, :3] = rot_exp(np.asarray(drot, float)) @ T[:3, :3]
    return out


def circle(p0, pv, p1, min_radius=0.02):
    """Centre, radius, in-plane axes and swept angle of the arc p0 -> pv -> p1."""
    a, b = pv - p0, p1 - p0
    n = np.cross(a, b)
    assert np.linalg.norm(n) > 1e-6, "arc points in line"
    n /= np.linalg.norm(n)
    A = np.array([a, b, n])
    rhs = np.array([a @ (p0 + pv) / 2, b @ (p0 + p1) / 2, n @ p0])
    c = np.linalg.solve(A, rhs)
    r = np.linalg.norm(p0 - c)
    assert r > min_radius, "arc radius"
    u = (p0 - c) / r
    v = np.cross(n, u)

    def ang(p):
        d = p - c
        return np.arctan2(d @ v, d @ u) % (2 * np.pi)

    assert ang(pv) < ang(p1), "via point not between"
    return c, r, u, v, ang(p1)


class Chain:
    """One arm with one tool, and the bounds its paths are checked against."""

    def __init__(self, model, tool, sigma_min=0.05, samples=20, max_joint_step=0.25,
                 joint_limit=None):
        m = models.by_name(model)
        self.dh = m["dh"]
        self.T_flange_tool = kin.pose_to_T(np.asarray(tool, float))
        self.lower = np.asarray(m["lower"]) if joint_limit is None else -joint_limit * np.ones(6)
        self.upper = np.asarray(m["upper"]) if joint_limit is None else joint_limit * np.ones(6)
        self.bound = sigma_min
        self.samples = samples
        self.max_joint_step = max_joint_step

    def fk(self, q):
        return kin.fk(self.dh, q, self.T_flange_tool)

    def sigma_min(self, q, eps=1e-7):
        T = self.fk(q)
        J = np.zeros((6, 6))
        for i in range(6):
            dq = np.zeros(6)
            dq[i] = eps
            J[:, i] = kin.pose_error(T, self.fk(q + dq)) / eps
        return np.linalg.svd(J, compute_uv=False)[-1]

    def solve(self, T, seed):
        q, res = kin.ik(self.dh, T, seed, self.T_flange_tool)
        assert res < 1e-9, ("unreachable", res)
        assert np.all(q > self.lower) and np.all(q < self.upper), "joint range"
        return q

    def check_joints(self, q):
        assert np.all(q > self.lower) and np.all(q < self.upper), "joint range"
        assert self.sigma_min(q) > self.bound, "near a singularity"

    def follow(self, q, T_at, label):
        """Solves T_at(s) for s in (0, 1], continuing from q; returns the last solution."""
        for k in range(1, self.samples + 1):
            q_next = self.solve(T_at(k / self.samples), q)
            assert np.max(np.abs(q_next - q)) < self.max_joint_step, (label, "joint jump")
            assert self.sigma_min(q_next) > self.bound, (label, "near a singularity")
            q = q_next
        return q

    def line(self, q, T0, T1):
        def at(s):
            out = np.eye(4)
            out[:3, 3] = (1 - s) * T0[:3, 3] + s * T1[:3, 3]
            out[:3, :3] = slerp(T0[:3, :3], T1[:3, :3], s)
            return out

        return self.follow(q, at, "line")

    def arc(self, q, T0, Tv, T1):
        """Returns (joints at the via point, joints at the end)."""
        c, r, u, v, sweep = circle(T0[:3, 3], Tv[:3, 3], T1[:3, 3])

        def at(s):
            out = np.eye(4)
            phi = s * sweep
            out[:3, 3] = c + r * (np.cos(phi) * u + np.sin(phi) * v)
            out[:3, :3] = slerp(T0[:3, :3], T1[:3, :3], s)
            return out

        return self.solve(Tv, q), self.follow(q, at, "arc")


def pose_of(T):
    return kin.T_to_pose(T)


def write_rows(path, rows, fmt="%.10g"):
    with open(path, "w") as f:
        for row in rows:
            f.write(",".join(fmt % x for x in row) + "\n")
