#!/usr/bin/python3
"""Recordings of the curved-surface following and peg-in-hole assembly pack tests, from a NumPy
simulation of vire_r5 (tools/description kinematics and dynamics) touching a simulated part, and
a NumPy re-implementation of the packs' documented laws (libzemo/src/control/curved_fit.h,
assembly.h); nothing here comes from libzemo.

The packs' algorithms are the library's own, so the reference commands are those laws, written
here a second time from their documentation: the joint commands in the files are what the laws
give for the rows as recorded (rounded as the files hold them). The arm follows each command one
cycle later (q of the next row = commanded q). The end sensor reads the payload's weight plus the
simulated contact force, moved from the tool point to the sensor.

fc_feat_pack.csv (testFPCurvedFit): payload 1.09017 kg, sensor 0.047 m and tool point 0.31 m
  along the flange axis, tool pointing down. The reference carries the tool along a straight line
  along base y over a cylindrical bump (radius 0.4 m, axis along base x, its crest 2 mm above the
  line and its surface 6 mm below the line at the line's ends); the pack presses the tool onto the
  bump with 5 N along the tool axis. Drive torques: the arm's model (the tests' 61 link
  parameters) with the payload and the contact. Rows: 0 row index, then groups of six:
  q, qd, qdd, ref q, ref qd, ref qdd, drive torque, temperature, drive friction (zero: the test
  sets no friction model), sensor wrench, command q, command qd.
locate_z.csv ... insert.csv (testFPFPAssembleCmd): payload as above, sensor 0.04 m, tool point
  (the peg's tip) 0.08 m; a peg of 8 mm in a hole of 8.2 mm with a 1 mm chamfer, stiff damped
  contact. One simulation runs the phases in the test's order and with its parameters; each file
  holds one phase, ending ten rows after the phase's event. Rows: 0 row index, then groups of
  six: q, qd, qdd, ref q, ref qd, ref qdd, sensor wrench, command q, command qd, commanded tool
  pose (x, y, z, rx, ry, rz).

Run: /usr/bin/python3 tools/gen_force_pack_data.py
"""
import os
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from description import dynamics as dyn  # noqa: E402
from description.kinematics import R_to_rpy, fk, hom, ik, pose_error  # noqa: E402
from description.models import by_name  # noqa: E402
from gen_state_data import DYN_A, write  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "test/data/control")
DT = 0.005
G = np.array([0.0, 0.0, -9.81])
PAYLOAD_MASS = 1.09017
PAYLOAD_CENTRE = np.array([0.00263204, 0.00100941, 0.141343])
R_DOWN = np.array([[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, -1.0]])  # tool z along -z
Q_DOWN = np.array([0.0, 0.0, np.pi / 2, 0.0, np.pi / 2, 0.0])
HOLD_ROWS = 10


class Arm:
    def __init__(self, sensor_z, tool_z):
        model = by_name("vire_r5")
        self.dh = model["dh"]
        self.armature = np.array(model["rotor_inertia"])
        self.links = dyn.links_from_form0(DYN_A, PAYLOAD_MASS, PAYLOAD_CENTRE)
        self.sensor_z, self.tool_z = sensor_z, tool_z
        self.T_tool = hom(p=(0.0, 0.0, tool_z))

    def tool(self, q):
        return fk(self.dh, q, self.T_tool)

    def jacobian(self, q):
        return dyn.jacobian_tool(self.dh, q, np.array([0.0, 0.0, self.tool_z]))

    def sensor(self, q, f_base):
        """Reading of the end sensor (sensor axes = flange axes): payload weight plus a contact
        force f_base (base coordinates) acting at the tool point."""
        R = fk(self.dh, q)[:3, :3]
        f_w = R.T @ (PAYLOAD_MASS * G)
        c_s = PAYLOAD_CENTRE - np.array([0.0, 0.0, self.sensor_z])
        f_c = R.T @ f_base
        p_st = np.array([0.0, 0.0, self.tool_z - self.sensor_z])
        return np.concatenate([f_w + f_c, np.cross(c_s, f_w) + np.cross(p_st, f_c)])

    def contact_in_tool(self, q, w_s):
        """The packs' view of a reading: weight removed, at the tool point, tool axes."""
        R = fk(self.dh, q)[:3, :3]
        f_w = R.T @ (PAYLOAD_MASS * G)
        c_s = PAYLOAD_CENTRE - np.array([0.0, 0.0, self.sensor_z])
        f = w_s[:3] - f_w
        m = w_s[3:] - np.cross(c_s, f_w)
        p_st = np.array([0.0, 0.0, self.tool_z - self.sensor_z])
        return np.concatenate([f, m - np.cross(p_st, f)])

    def solve(self, T_goal, seed):
        q = np.array(seed, float)
        for _ in range(20):
            e = pose_error(self.tool(q), T_goal)
            if np.abs(e).max() < 1e-13:
                break
            q = q + np.linalg.solve(self.jacobian(q), e)
        return q

    def offset_command(self, ref_q, ref_qd, dp, dr, rate, seed):
        T_ref = self.tool(ref_q)
        T_goal = np.eye(4)
        T_goal[:3, 3] = T_ref[:3, 3] + dp
        T_goal[:3, :3] = Rotation.from_rotvec(dr).as_matrix() @ T_ref[:3, :3]
        q = self.solve(T_goal, seed)
        qd = np.linalg.solve(self.jacobian(q), self.jacobian(ref_q) @ ref_qd + rate)
        return q, qd, T_goal

    def torque(self, q, qd, qdd, f_base):
        return dyn.rnea(self.dh, self.links, q, qd, qdd, armature=self.armature,
                        tool_point=np.array([0.0, 0.0, self.tool_z]),
                        f_ext_base=np.concatenate([f_base, np.zeros(3)]))


def reference(arm, positions, seed):
    """Joint reference through tool points (orientation R_DOWN), rates by differences."""
    qs = []
    for p in positions:
        seed = arm.solve(hom(R_DOWN, p), seed)
        qs.append(seed)
    qs = np.array(qs)
    qd = np.gradient(qs, DT, axis=0)
    qdd = np.gradient(qd, DT, axis=0)
    qd[np.abs(qd) < 1e-12] = 0.0
    qdd[np.abs(qdd) < 1e-12] = 0.0
    return qs, qd, qdd


def smooth(s):
    s = np.clip(s, 0.0, 1.0)
    return s * s * (3.0 - 2.0 * s)


def rounded(*xs):
    return [np.round(x, 9) for x in xs]


# --- curved surface following ---------------------------------------------------------------

CF_MASS = np.array([2.0, 2.0, 2.0, 0.05, 0.05, 0.05])
CF_DAMPING = np.array([100.0, 100.0, 100.0, 5.0, 5.0, 5.0])
CF_MAX_RATE, CF_MAX_OFFSET = 0.1, 0.05
CF_ENABLE = np.array([0, 0, 1, 0, 0, 0], bool)
CF_GOAL = np.array([0.0, 0.0, -5.0, 0.0, 0.0, 0.0])
BUMP_RADIUS, BUMP_K, BUMP_C = 0.4, 3000.0, 20.0


class CurvedFitLaw:
    def __init__(self, arm):
        self.arm, self.x, self.v, self.q_cmd = arm, np.zeros(6), np.zeros(6), None

    def step(self, q, w_s, ref_q, ref_qd):
        if self.q_cmd is None:
            self.q_cmd = q.copy()
        f = self.arm.contact_in_tool(q, w_s)
        for i in np.flatnonzero(CF_ENABLE):
            v = (CF_MASS[i] * self.v[i] + DT * (f[i] - CF_GOAL[i])) / (CF_MASS[i] + DT *
                                                                        CF_DAMPING[i])
            v = np.clip(v, -CF_MAX_RATE, CF_MAX_RATE)
            x = np.clip(self.x[i] + v * DT, -CF_MAX_OFFSET, CF_MAX_OFFSET)
            self.v[i], self.x[i] = (x - self.x[i]) / DT, x
        R_ref = self.arm.tool(ref_q)[:3, :3]
        w_ref = (self.arm.jacobian(ref_q) @ ref_qd)[3:]
        dp, dr = R_ref @ self.x[:3], R_ref @ self.x[3:]
        rate = np.concatenate([R_ref @ self.v[:3] + np.cross(w_ref, dp), R_ref @ self.v[3:]])
        q_cmd, qd_cmd, _ = self.arm.offset_command(ref_q, ref_qd, dp, dr, rate, self.q_cmd)
        self.q_cmd = q_cmd
        return q_cmd, qd_cmd


def curved_fit():
    arm = Arm(0.047, 0.31)
    p0 = arm.tool(Q_DOWN)[:3, 3]
    # The line runs along base y over the bump's crest at y = p0[1], 2 mm below it.
    crest = p0[2] - 0.002
    axis = np.array([0.0, p0[1], crest - BUMP_RADIUS])
    n, travel = 500, 0.16
    t = np.arange(n) * DT
    s = smooth((t - 0.25) / 2.0)
    positions = [np.array([p0[0], p0[1] - travel / 2 + travel * si, p0[2]]) for si in s]
    ref_q, ref_qd, ref_qdd = reference(arm, positions, Q_DOWN)
    law = CurvedFitLaw(arm)
    temp = np.array([30.0, 31.0, 30.5, 33.0, 32.5, 32.0])
    q, qd, qdd = ref_q[0].copy(), np.zeros(6), np.zeros(6)
    pen_prev, rows, forces = 0.0, [], []
    for k in range(n):
        tip = arm.tool(q)[:3, 3]
        r = tip[1:] - axis[1:]
        pen = BUMP_RADIUS - np.linalg.norm(r)
        f_base = np.zeros(3)
        if pen > 0.0:
            normal = np.array([0.0, *(r / np.linalg.norm(r))])
            f_base = max(0.0, BUMP_K * pen + BUMP_C * (pen - pen_prev) / DT) * normal
        pen_prev = max(pen, 0.0)
        w_s = arm.sensor(q, f_base)
        tau = arm.torque(q, qd, qdd, f_base)
        rq, rqd, rqdd, rrq, rrqd, rrqdd, rw = rounded(q, qd, qdd, ref_q[k], ref_qd[k],
                                                      ref_qdd[k], w_s)
        q_cmd, qd_cmd = law.step(rq, rw, rrq, rrqd)
        forces.append(arm.contact_in_tool(rq, rw)[2])
        rows.append(np.concatenate([[k], rq, rqd, rqdd, rrq, rrqd, rrqdd, tau, temp,
                                    np.zeros(6), rw, q_cmd, qd_cmd]))
        qdd = (qd_cmd - qd) / DT
        q, qd = q_cmd.copy(), qd_cmd.copy()
    forces = np.array(forces)
    settled = forces[100:]
    print(f"curved fit: tool-axis force after 0.5 s {settled.min():.2f} .. {settled.max():.2f} N"
          f" (goal -5)")
    return np.round(np.array(rows), 9)


# --- peg-in-hole assembly -----------------------------------------------------------------------

PEG_RADIUS, HOLE_RADIUS, CHAMFER, HOLE_DEPTH = 0.004, 0.0041, 0.001, 0.015
HOLE_K, HOLE_C = 20000.0, 400.0
M6 = np.array([30, 30, 30, 10, 10, 10], float)
LIMIT6 = np.array([100, 100, 100, 5, 5, 5], float)
THRESHOLD6 = np.array([1, 1, 1, 0.1, 0.1, 0.1])
D13, K13 = [300, 250, 200, 100, 100, 100], [500, 500, 500, 100, 100, 100]
# status: (fc_enable, D, K, craft assignments, goal_force or None for unchanged)
PHASES = {
    1: ([1, 1, 1, 0, 0, 0], D13, K13, {"sensor_limit": 5.0}, [0, 0, 0, 0, 0, 0]),
    2: ([1, 1, 0, 0, 0, 0], D13, K13, {"axle_offset": 0.002, "sensor_limit": 8.0},
        [-8, 0, 0, 0, 0, 0]),
    3: ([1, 1, 0, 0, 0, 0], D13, K13, {"sensor_limit": 4.0, "diameter": 0.008}, None),
    4: ([1, 1, 0, 0, 0, 0], D13, K13, {}, None),
    5: ([0, 0, 1, 0, 0, 0], [300, 300, 500, 100, 100, 100], [0] * 6,
        {"seek_distance": 0.02, "sensor_limit": 5.0}, None),
    7: ([0, 0, 1, 0, 0, 0], [600, 500, 500, 200, 200, 200], [0] * 6, {"sensor_limit": 1.0},
        [0, 0, 8.5, 0, 0, 0]),
    8: ([1] * 6, [600, 600, 600, 100, 100, 100], [10, 10, 500, 1, 1, 400],
        {"hole_depth": 0.006}, None),
}
FILES = {1: "locate_z.csv", 2: "local_insert_detect.csv", 3: "locate_xy.csv",
         4: "locate_move.csv", 5: "search_z.csv", 7: "search_xy.csv", 8: "insert.csv"}


class AssemblyLaw:
    """The assembly phases as documented in libzemo/src/control/assembly.h."""

    def __init__(self, arm):
        self.arm = arm
        self.x, self.v = np.zeros(6), np.zeros(6)
        self.q_cmd, self.T_cmd = None, None
        self.craft = {"sensor_limit": 0.0, "axle_offset": 0.0, "diameter": 0.0,
                      "seek_distance": 0.0, "hole_depth": 0.0}
        self.goal = np.zeros(6)

    def enable(self, status):
        fc, D, K, craft, goal = PHASES[status]
        self.phase, self.enable_ = status, np.array(fc, bool)
        self.D, self.K = np.array(D, float), np.array(K, float)
        self.craft.update(craft)
        if goal is not None:
            self.goal = np.array(goal, float)
        self.done, self.started, self.armed = False, False, False
        self.v = np.zeros(6)

    def step(self, q, w_s, ref_q, ref_qd):
        """(q_cmd, qd_cmd, tool pose, contact, over); the task frame is the base."""
        T = self.arm.tool(q)
        if self.q_cmd is None:
            self.q_cmd, self.T_cmd = q.copy(), T.copy()
        f_tool = self.arm.contact_in_tool(q, w_s)
        R = T[:3, :3]
        f = np.concatenate([R @ f_tool[:3], R @ f_tool[3:]])
        f[np.abs(f) <= THRESHOLD6] = 0.0
        contact = np.linalg.norm(f[:3]) > 0.0

        def held(over):
            return self.q_cmd, np.zeros(6), self.T_cmd, contact, over

        if self.done:
            return held(True)
        if not self.started:
            self.started, self.p_start = True, T[:3, 3].copy()
        assert np.all(np.abs(f) <= LIMIT6), "the recording must stay below the force limits"
        axis = R[:, 2]
        moved = T[:3, 3] - self.p_start
        axial = moved @ axis
        lateral = np.linalg.norm(moved - axial * axis)
        fa, fl = abs(f_tool[2]), np.linalg.norm(f_tool[:2])
        c, ended = self.craft, False
        if self.phase == 1:
            ended = fa >= c["sensor_limit"]
        elif self.phase == 2:
            ended = lateral >= c["axle_offset"]
        elif self.phase == 3:
            ended = fl >= c["sensor_limit"]
            assert ended or lateral < c["diameter"]
        elif self.phase == 4:
            if np.abs(ref_qd).max() > 1e-6:
                self.armed = True
            else:
                ended = self.armed
        elif self.phase == 5:
            ended = fa >= c["sensor_limit"]
            assert ended or axial < c["seek_distance"]
        elif self.phase == 7:
            if fa >= c["sensor_limit"]:
                self.armed = True
            else:
                ended = self.armed
        elif self.phase == 8:
            ended = axial >= c["hole_depth"]
        if ended:
            self.done = True
            self.v = np.zeros(6)
            return held(True)
        goal = self.goal if self.phase != 4 else np.zeros(6)
        for i in range(6):
            if not self.enable_[i]:
                self.v[i] = 0.0
                continue
            v = (M6[i] * self.v[i] + DT * (f[i] - goal[i] - self.K[i] * self.x[i])) / (
                M6[i] + DT * self.D[i] + DT * DT * self.K[i])
            x = np.clip(self.x[i] + v * DT, -0.05, 0.05)
            self.v[i], self.x[i] = (x - self.x[i]) / DT, x
        q_cmd, qd_cmd, T_cmd = self.arm.offset_command(ref_q, ref_qd, self.x[:3], self.x[3:],
                                                       self.v.copy(), self.q_cmd)
        self.q_cmd, self.T_cmd = q_cmd, T_cmd
        return q_cmd, qd_cmd, T_cmd, contact, False


class Hole:
    """A chamfered hole in a flat top at z = top; the peg's tip is a disc of PEG_RADIUS. The peg
    rests on the point of its rim farthest from the hole's axis: on the top, on the chamfer
    (normal up and towards the axis), or, inside the hole, on its wall or bottom."""

    def __init__(self, centre):
        self.centre = centre
        self.prev = 0.0

    def force(self, tip):
        d = tip[:2] - self.centre[:2]
        rho = np.linalg.norm(d)
        out = d / rho if rho > 1e-12 else np.zeros(2)
        z = tip[2] - self.centre[2]
        u = rho + PEG_RADIUS
        if z < -CHAMFER and u < HOLE_RADIUS + 0.002:
            pen_wall, pen_bottom = u - HOLE_RADIUS, -HOLE_DEPTH - z
            f = np.zeros(3)
            if pen_wall > 0:
                f[:2] = -HOLE_K * pen_wall * out
            if pen_bottom > 0:
                f[2] = HOLE_K * pen_bottom
            self.prev = 0.0
            return f
        if u >= HOLE_RADIUS + CHAMFER:
            pen, normal = -z, np.array([0.0, 0.0, 1.0])
        elif u >= HOLE_RADIUS:
            pen = (-(HOLE_RADIUS + CHAMFER - u) - z) / np.sqrt(2.0)
            normal = np.array([-out[0], -out[1], 1.0]) / np.sqrt(2.0)
        else:
            pen, normal = -1.0, np.zeros(3)
        if pen <= 0.0:
            self.prev = 0.0
            return np.zeros(3)
        magnitude = max(0.0, HOLE_K * pen + HOLE_C * (pen - self.prev) / DT)
        self.prev = pen
        return magnitude * normal


def assembly():
    arm = Arm(0.04, 0.08)
    p0 = arm.tool(Q_DOWN)[:3, 3]
    centre = p0 + np.array([0.003, 0.0, -0.004])  # the peg starts 3 mm off and 4 mm above
    hole = Hole(centre)
    law = AssemblyLaw(arm)
    q, qd, qdd = arm.solve(hom(R_DOWN, p0), Q_DOWN), np.zeros(6), np.zeros(6)
    ref_q, ref_qd, ref_qdd = q.copy(), np.zeros(6), np.zeros(6)
    files = {}
    for status in (1, 2, 3, 4, 5, 7, 8):
        law.enable(status)
        start = arm.tool(ref_q)[:3, 3]
        rows, over_at, k = [], None, 0
        while over_at is None or k < over_at + HOLD_ROWS:
            assert k < 2000, f"phase {status} never ends"
            t = k * DT
            if over_at is not None:  # the caller stops its reference once the phase ended
                ref_qd, ref_qdd = np.zeros(6), np.zeros(6)
            elif status == 1:
                target = start + np.array([0, 0, -0.015 * max(0.0, t - 0.05)])
                ref_q, ref_qd, ref_qdd = step_reference(arm, target, ref_q, ref_qd)
            elif status == 4:
                # Lift clear and move to where the search begins, off the hole's far edge.
                target = start + np.array([-0.0015, 0, 0.002]) * smooth(t / 0.3)
                ref_q, ref_qd, ref_qdd = step_reference(arm, target, ref_q, ref_qd)
            elif status == 5:
                target = start + np.array([0, 0, -0.01 * t])
                ref_q, ref_qd, ref_qdd = step_reference(arm, target, ref_q, ref_qd)
            elif status == 7:
                target = start + np.array([0.003 * t, 0, 0])
                ref_q, ref_qd, ref_qdd = step_reference(arm, target, ref_q, ref_qd)
            else:
                ref_qd, ref_qdd = np.zeros(6), np.zeros(6)
            f_base = hole.force(arm.tool(q)[:3, 3])
            w_s = arm.sensor(q, f_base)
            rq, rqd, rqdd, rrq, rrqd, rrqdd, rw = rounded(q, qd, qdd, ref_q, ref_qd, ref_qdd, w_s)
            q_cmd, qd_cmd, T_cmd, contact, over = law.step(rq, rw, rrq, rrqd)
            if over and over_at is None:
                over_at = k
            pose = np.concatenate([T_cmd[:3, 3], R_to_rpy(T_cmd[:3, :3])])
            rows.append(np.concatenate([[k], rq, rqd, rqdd, rrq, rrqd, rrqdd, rw, q_cmd, qd_cmd,
                                        pose]))
            qdd = (qd_cmd - qd) / DT
            q, qd = q_cmd.copy(), qd_cmd.copy()
            k += 1
        tip = arm.tool(q)[:3, 3] - centre
        print(f"assembly phase {status}: {len(rows)} rows, event at row {over_at}, tip relative "
              f"to the hole {np.round(tip * 1000, 3)} mm")
        files[FILES[status]] = np.round(np.array(rows), 9)
    return files


def step_reference(arm, target, ref_q, ref_qd):
    """The caller's reference one cycle on: the joints of the next tool point, rates by
    differences."""
    q = arm.solve(hom(R_DOWN, target), ref_q)
    qd = (q - ref_q) / DT
    qdd = (qd - ref_qd) / DT
    return q, qd, qdd


def main():
    os.makedirs(OUT, exist_ok=True)
    write(os.path.join(OUT, "fc_feat_pack.csv"), curved_fit())
    for name, rows in assembly().items():
        write(os.path.join(OUT, name), rows)


if __name__ == "__main__":
    main()
