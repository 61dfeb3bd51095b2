#!/usr/bin/python3
"""Data sets of the blend-move tests (test/src/tp_module/tp_blend_data.h).

Each data set is a short chain of joint moves, lines and arcs of a gluing or handling cell on
vire_r5, built in Cartesian space as offsets from a start pose and turned into joint rows with
the NumPy model of tools/description (damped least squares, continued from the previous
solution). Every line and arc is sampled and solved along its whole length: the IK must reach
each sample, the smallest singular value of the Jacobian must stay above 0.05 and no joint
may jump between samples, so the planner never meets a singularity or a branch change; arcs
must have a clear radius. Orientation along lines and arcs is checked with the slerp between
the end orientations. Nothing comes from the library.

Run:  /usr/bin/python3 tools/gen_blend_data.py
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cartesian_paths as cp  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "src", "tp_module",
                   "tp_blend_data.h")


def chain(tool):
    return cp.Chain("vire_r5", tool, sigma_min=0.05, samples=20, max_joint_step=0.25)


def build(q0, tool, entries):
    """entries: ('J', dq) joint move by dq; ('L', dp, drot) line; ('A', dp_via, dp_end, drot) arc
    through the via offset to the end offset (offsets from the segment start). Each entry may
    end with a dict of extra fields (blend, cartesian, limits). Returns the segments."""
    arm = chain(tool)
    q = np.asarray(q0, float)
    arm.check_joints(q)
    T = arm.fk(q)
    segments = []
    for entry in entries:
        extra = entry[-1] if isinstance(entry[-1], dict) else {}
        kind = entry[0]
        seg = dict(kind=kind, blend=extra.get("blend", (0.0, 0.0)),
                   cartesian=extra.get("cartesian", False), limits=extra.get("limits"))
        if kind == "J":
            q = q + np.asarray(entry[1], float)
            arm.check_joints(q)
            T = arm.fk(q)
        elif kind == "L":
            T1 = cp.offset_T(T, entry[1], entry[2])
            q = arm.line(q, T, T1)
            T = T1
        else:
            Tv = cp.offset_T(T, entry[1], np.asarray(entry[3], float) / 2)
            T1 = cp.offset_T(T, entry[2], entry[3])
            qv, q = arm.arc(q, T, Tv, T1)
            seg.update(via_q=qv, via_T=Tv)
            T = T1
        seg.update(target_q=q.copy(), target_T=T.copy())
        segments.append(seg)
    return segments


# Start configurations of vire_r5 away from its singularities.
Q_READY = [0.0, -0.261799, 1.74533, 0.436332, 1.5708, 0.0]
Q_LEFT = [-0.369683, -0.387707, 1.51226, 0.662109, 1.518698, -0.403957]
Q_FRONT = [0.333567, -0.049675, 1.997151, 0.47603, 1.570796, 0.333567]
Q_LOW = [0.0, -0.572192, 1.926406, 0.927802, 1.570796, 0.0]
TOOL0 = [0.0] * 6
TOOL_GLUE = [-0.00834, 0.01332, 0.16948, 0, 0, 0]

SLOW = dict(maxV=[0.03, 1.0], maxA=[1.2, 1.2], maxJ=[9.6, 9.6])
SLOW_TURN = dict(maxV=[0.1, 0.03], maxA=[0.1, 1.2], maxJ=[0.8, 9.6])


def sq(dx, dy, dz=0.0):
    return (dx, dy, dz)


def data_sets():
    """Per test the generated data sets, in data-type order (the tests index them)."""
    b = lambda r: {"blend": (r, r)}  # noqa: E731
    sets = {}

    sets["LineLine"] = [
        # 2: a joint move, then three lines round a rectangle (targets as joints)
        (Q_READY, TOOL0, [("J", [0.3, 0.1, -0.2, 0.1, 0.0, 0.3], {"blend": (-1, -1)}),
                          ("L", sq(-0.2, 0, 0), [0, 0, 0], b(0.05)),
                          ("L", sq(0, -0.25, 0), [0, 0, 0], b(0.05)),
                          ("L", sq(0.2, 0, 0), [0, 0, 0], b(0.05))]),
        # 3: the given start and tool; five short lines as poses with process limits
        ([-0.317649, 0.725087, -1.33233, 0.174037, -0.687684, -3.28895],
         [0.00378, 0.00611, 0.34572, -2.91203, 0.81561, 0.266653],
         [("L", sq(0.03, 0, 0), [0, 0, 0], {"blend": (0.01, 0.01), "cartesian": True,
                                             "limits": SLOW}),
          ("L", sq(0, 0.03, 0), [0, 0, 0.05], {"blend": (0.01, 0.01), "cartesian": True,
                                                "limits": SLOW_TURN}),
          ("L", sq(-0.03, 0, 0), [0, 0, 0], {"blend": (0.005, 0.005), "cartesian": True,
                                              "limits": SLOW}),
          ("L", sq(0, -0.03, 0.01), [0, 0, -0.05], {"blend": (0.01, 0.01), "cartesian": True,
                                                     "limits": SLOW_TURN}),
          ("L", sq(0.02, 0.01, -0.01), [0, 0, 0], {"blend": (0.0, 0.0), "cartesian": True,
                                                    "limits": SLOW})]),
        # 4: lines with a turn on the spot in the middle (poses)
        (Q_FRONT, TOOL0, [("L", sq(0.1, 0, 0), [0, 0, 0], {"blend": (0.03, 0.03), "cartesian": True}),
                          ("L", sq(0, 0, 0), [0, 0, 0.4], {"blend": (0.03, 0.03), "cartesian": True}),
                          ("L", sq(0, 0.15, 0), [0, 0, 0], {"blend": (0.03, 0.03), "cartesian": True}),
                          ("L", sq(-0.1, -0.1, 0.05), [0, 0, -0.4],
                           {"blend": (0.0, 0.0), "cartesian": True})]),
        # 5: a zigzag with small blends and a tool (poses)
        (Q_LEFT, TOOL_GLUE, [("L", sq(-0.06, 0.05, 0), [0, 0, 0], {"blend": (0.01, 0.01), "cartesian": True}),
                             ("L", sq(-0.06, -0.05, 0), [0, 0, 0], {"blend": (0.01, 0.01), "cartesian": True}),
                             ("L", sq(-0.06, 0.05, 0), [0, 0, 0], {"blend": (0.01, 0.01), "cartesian": True}),
                             ("L", sq(-0.06, -0.05, 0), [0, 0, 0], {"blend": (0.0, 0.0), "cartesian": True})]),
        # 6: radii larger than half the next line (clipped by the planner)
        (Q_READY, TOOL0, [("L", sq(-0.15, 0, 0), [0, 0, 0], {"blend": (0.1, 0.1), "cartesian": True}),
                          ("L", sq(0, -0.06, 0), [0, 0, 0], {"blend": (0.1, 0.1), "cartesian": True}),
                          ("L", sq(0.15, 0, 0), [0, 0, 0], {"blend": (0.1, 0.1), "cartesian": True}),
                          ("L", sq(0, 0.06, 0), [0, 0, 0], {"blend": (0.0, 0.0), "cartesian": True})]),
    ]

    arc_blend = {"blend": (0.05, 0.05)}
    sets["ArcArc"] = [
        # 2: two arcs in a vertical plane (joints)
        (Q_READY, TOOL0, [("A", sq(-0.1, 0, 0.08), sq(-0.2, 0, 0), [0, 0, 0], arc_blend),
                          ("A", sq(-0.1, 0, -0.08), sq(-0.2, 0, 0), [0, 0, 0], arc_blend)]),
        # 3: an S in the horizontal plane (joints; the test lowers the limits)
        (Q_FRONT, TOOL0, [("A", sq(0.07, 0.07, 0), sq(0.0, 0.14, 0), [0, 0, 0.3], arc_blend),
                          ("A", sq(-0.07, 0.07, 0), sq(0.0, 0.14, 0), [0, 0, -0.3], arc_blend)]),
        # 4: the given start, arcs as poses
        ([1.38733e-09, -0.250032, 1.49482, 0.174057, 1.5708, 1.38733e-09], TOOL0,
         [("A", sq(-0.08, 0.08, 0), sq(-0.16, 0, 0), [0, 0, 0], {"blend": (0.05, 0.05), "cartesian": True}),
          ("A", sq(-0.08, -0.08, 0.03), sq(-0.16, 0, 0.05), [0, 0, 0.2],
           {"blend": (0.05, 0.05), "cartesian": True})]),
    ]

    def joint_set(q0, steps, blend=0.02):
        return (q0, TOOL0, [("J", s, {"blend": (blend, blend)}) for s in steps])

    sets["JointJoint"] = [
        joint_set(Q_READY, [[0.5, 0.2, -0.3, 0.2, 0.1, 0.6], [-0.8, -0.1, 0.2, -0.3, 0.0, -0.9],
                            [0.4, 0.3, 0.1, 0.2, -0.1, 0.4]]),
        joint_set(Q_LEFT, [[0.6, 0.1, 0.3, -0.2, 0.05, 0.5], [0.3, -0.2, -0.4, 0.3, 0.0, 0.3],
                           [-0.5, 0.2, 0.2, 0.1, -0.05, -0.4], [-0.4, -0.1, -0.1, -0.2, 0.0, -0.4]]),
        joint_set(Q_FRONT, [[-0.7, -0.2, -0.3, 0.1, 0.0, -0.7], [0.2, 0.2, 0.2, 0.2, 0.2, 0.2],
                            [0.5, 0.0, 0.1, -0.3, -0.2, 0.5]]),
        joint_set(Q_LOW, [[0.9, 0.3, 0.2, -0.4, 0.0, 0.9], [-0.3, 0.2, -0.4, 0.2, 0.1, -0.3],
                          [-0.6, -0.3, 0.1, 0.1, -0.1, -0.6], [0.3, 0.1, 0.3, 0.2, 0.0, 0.3],
                          [-0.3, -0.3, -0.2, -0.1, 0.0, -0.3]]),
        joint_set(Q_READY, [[0.05, 0.02, -0.02, 0.0, 0.0, 0.05], [0.05, 0.02, -0.02, 0.0, 0.0, 0.05],
                            [0.6, 0.1, 0.2, 0.0, 0.0, 0.6]]),
        # 7: the test's faster limits, radius 0.04
        joint_set(Q_FRONT, [[0.8, 0.2, 0.3, -0.3, 0.1, 0.8], [-0.9, -0.3, -0.2, 0.4, -0.1, -0.9],
                            [0.6, 0.2, -0.3, 0.2, 0.0, 0.6], [-0.5, -0.1, 0.2, -0.3, 0.0, -0.5]],
                  0.04),
        # 8: the fourth move runs long enough for the stop at 0.7 s into it
        joint_set(Q_READY, [[0.3, 0.1, -0.1, 0.1, 0.0, 0.3], [-0.3, -0.1, 0.1, -0.1, 0.0, -0.3],
                            [0.4, 0.1, 0.2, 0.0, 0.0, 0.4], [-0.9, -0.2, -0.3, 0.2, 0.0, -0.9]]),
    ]

    lb = {"blend": (0.03, 0.03)}
    sets["LineArc"] = [
        # 1: the given start; line, arc, line, arc, line, arc (targets as joints)
        ([3.51835, -0.503462, 1.38378, 0.643336, 1.59099, 0.327973], TOOL0,
         [("L", sq(0, 0, 0.1), [0, 0, 0], lb),
          ("A", sq(0.05, 0.05, 0.0), sq(0.0, 0.1, 0), [0, 0, 0], lb),
          ("L", sq(0, 0, -0.1), [0, 0, 0], lb),
          ("A", sq(-0.05, 0.05, 0.0), sq(0.0, 0.1, 0), [0, 0, 0], lb),
          ("L", sq(0, 0, 0.1), [0, 0, 0], lb),
          ("A", sq(0.04, 0.04, 0.0), sq(0.0, 0.08, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        (Q_READY, TOOL0, [("L", sq(-0.1, 0, 0), [0, 0, 0], lb),
                          ("A", sq(-0.06, -0.06, 0), sq(0, -0.12, 0), [0, 0, 0.2], lb),
                          ("L", sq(0.1, 0, 0), [0, 0, 0], lb),
                          ("A", sq(0.06, -0.06, 0), sq(0, -0.12, 0), [0, 0, -0.2], {"blend": (0.0, 0.0)})]),
        (Q_FRONT, TOOL0, [("A", sq(0.05, 0.05, 0), sq(0, 0.1, 0), [0, 0, 0], lb),
                          ("L", sq(-0.1, 0, 0), [0, 0, 0], lb),
                          ("A", sq(-0.05, 0.05, 0), sq(0, 0.1, 0), [0, 0, 0], lb),
                          ("L", sq(0.1, 0, 0), [0, 0, 0], lb),
                          ("L", sq(0, 0, 0.05), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        (Q_LEFT, TOOL_GLUE, [("L", sq(-0.1, 0, 0), [0, 0, 0], lb),
                             ("A", sq(-0.05, 0.05, 0), sq(0, 0.1, 0), [0, 0, 0], lb),
                             ("L", sq(0.1, 0, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        (Q_READY, TOOL0, [("A", sq(-0.05, 0, 0.05), sq(-0.1, 0, 0), [0, 0, 0], lb),
                          ("L", sq(-0.05, -0.1, 0), [0, 0, 0], lb),
                          ("A", sq(0.05, 0, -0.05), sq(0.1, 0, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
    ]

    jb = {"blend": (0.03, 0.03)}
    sets["JointArc"] = [
        # 1: the given start (checked variant)
        (Q_LOW, TOOL0, [("J", [0.3, 0.1, -0.1, 0.1, 0.0, 0.3], jb),
                        ("A", sq(0.05, 0.05, 0), sq(0, 0.1, 0), [0, 0, 0], jb),
                        ("J", [-0.3, 0.0, 0.1, -0.1, 0.0, -0.3], jb),
                        ("A", sq(-0.05, 0.05, 0), sq(-0.1, 0, 0), [0, 0, 0], jb),
                        ("J", [0.2, 0.1, 0.0, 0.0, 0.0, 0.2], jb),
                        ("A", sq(0.0, -0.05, 0.05), sq(0, -0.1, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        (Q_READY, TOOL0, [("J", [-0.2, 0.1, 0.1, 0.0, 0.0, -0.2], jb),
                          ("A", sq(-0.05, 0, 0.05), sq(-0.1, 0, 0), [0, 0, 0], jb),
                          ("J", [0.3, -0.1, 0.0, 0.1, 0.0, 0.3], jb),
                          ("A", sq(0.05, 0.05, 0), sq(0.1, 0, 0), [0, 0, 0], jb),
                          ("J", [-0.2, 0.0, 0.1, 0.0, 0.0, -0.2], jb),
                          ("A", sq(0, -0.05, -0.05), sq(0, -0.1, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        # 3 and 4: only the arcs are checked when queued
        (Q_FRONT, TOOL0, [("J", [0.2, 0.1, 0.0, 0.0, 0.0, 0.2], jb),
                          ("A", sq(0.04, 0.04, 0), sq(0, 0.08, 0), [0, 0, 0], jb),
                          ("J", [-0.4, 0.0, 0.1, 0.0, 0.0, -0.4], jb),
                          ("A", sq(-0.04, 0, 0.04), sq(-0.08, 0, 0), [0, 0, 0], jb),
                          ("J", [0.2, -0.1, -0.1, 0.0, 0.0, 0.2], jb),
                          ("A", sq(0.04, -0.04, 0), sq(0.08, 0, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
        (Q_LEFT, TOOL0, [("J", [0.3, 0.0, 0.1, 0.0, 0.0, 0.3], jb),
                         ("A", sq(-0.05, 0, 0.05), sq(-0.1, 0, 0), [0, 0, 0], jb),
                         ("J", [0.2, 0.1, -0.1, 0.0, 0.0, 0.2], jb),
                         ("A", sq(0, 0.05, 0.05), sq(0, 0.1, 0), [0, 0, 0], jb),
                         ("J", [-0.3, 0.0, 0.0, 0.1, 0.0, -0.3], jb),
                         ("A", sq(-0.05, -0.05, 0), sq(-0.1, 0, 0), [0, 0, 0], {"blend": (0.0, 0.0)})]),
    ]

    def mix(q0, steps):
        return (q0, TOOL0, steps)

    first = [1.3, 0.3, -0.2, 0.1, 0.0, 1.2]  # over 1.13 s at 1 rad/s: every speed change fires
    sets["Mix"] = [
        mix(Q_READY, [("J", first, b(0.05)), ("L", sq(0.1, 0.1, 0), [0, 0, 0], b(0.05)),
                      ("J", [-0.3, 0.0, 0.1, 0.0, 0.0, -0.3], b(0.05)),
                      ("L", sq(0, 0, 0.1), [0, 0, 0], b(0.0))]),
        mix(Q_LEFT, [("J", first, b(0.1)), ("L", sq(0.0, 0.15, 0), [0, 0, 0], b(0.1)),
                     ("L", sq(-0.15, 0, 0), [0, 0, 0], b(0.0))]),
        mix(Q_FRONT, [("J", [-1.3, -0.2, 0.2, -0.1, 0.0, -1.3], b(0.25)),
                      ("L", sq(0.2, 0.2, 0), [0, 0, 0], b(0.3)),
                      ("J", [0.5, 0.2, -0.2, 0.1, 0.0, 0.5], b(0.2)),
                      ("L", sq(0, 0, -0.15), [0, 0, 0], b(0.15)),
                      ("J", [-0.3, 0.0, 0.1, 0.0, 0.0, -0.3], b(0.0))]),
        mix(Q_LOW, [("J", first, b(0.02)), ("J", [-0.4, 0.0, 0.2, -0.2, 0.0, -0.4], b(0.02)),
                    ("L", sq(0.05, 0.05, 0.05), [0, 0, 0], b(0.0))]),
        mix(Q_READY, [("J", first, b(0.05)), ("L", sq(0, 0, 0), [0.3, 0, 0], b(0.05)),
                      ("L", sq(0.1, 0, 0), [0, 0, 0], b(0.0))]),
        mix(Q_LEFT, [("J", first, {"blend": (-1, -1)}), ("L", sq(0.1, 0, 0), [0, 0, 0], b(0.02)),
                     ("L", sq(0, 0.1, 0), [0, 0, 0], b(0.02)),
                     ("J", [-0.5, 0.1, 0.1, 0.0, 0.0, -0.5], b(0.0))]),
        mix(Q_FRONT, [("J", [-1.3, -0.1, 0.1, 0.1, 0.0, -1.3], b(0.1)),
                      ("L", sq(0, 0.1, 0.05), [0, 0, 0.2], b(0.1)),
                      ("L", sq(0.1, 0, 0), [0, 0, 0], b(0.0))]),
        mix(Q_READY, [("J", first, b(0.05)), ("J", [-0.6, -0.2, 0.1, 0.0, 0.0, -0.6], b(0.05)),
                      ("J", [0.3, 0.1, 0.1, 0.0, 0.0, 0.3], b(0.0))]),
        # 9: the first target is a pose the test solves for its joints itself
        mix(Q_READY, [("J", [0.4, 0.1, -0.1, 0.1, 0.0, 0.4], {"blend": (0.05, 0.05), "cartesian": True}),
                      ("L", sq(0.1, 0, 0), [0, 0, 0], b(0.0))]),
        mix(Q_LEFT, [("J", first, b(0.05)), ("L", sq(-0.1, 0.05, 0), [0, 0, 0], b(0.05)),
                     ("J", [-0.3, 0.0, 0.0, 0.0, 0.0, -0.3], b(0.0))]),
        mix(Q_FRONT, [("J", [-1.3, -0.2, 0.1, 0.0, 0.0, -1.3], b(0.05)),
                      ("L", sq(0.1, 0.1, -0.05), [0, 0, 0], b(0.05)),
                      ("L", sq(-0.05, 0.05, 0.05), [0, 0, 0], b(0.0))]),
        # 12: four segments under the test's second set of limits
        mix(Q_READY, [("J", [0.6, 0.2, -0.2, 0.1, 0.0, 0.6], b(0.05)),
                      ("L", sq(0.0, -0.15, 0.0), [0, 0, 0], b(0.05)),
                      ("L", sq(-0.15, 0.0, 0.0), [0, 0, 0], b(0.05)),
                      ("J", [-0.4, 0.0, 0.1, 0.0, 0.0, -0.4], b(0.0))]),
    ]
    return sets


def cpp_array(values):
    return "{" + ", ".join("%.12g" % v for v in values) + "}"


def cpp_vector(values):
    return "{" + ", ".join("%.12g" % v for v in values) + "}" if values else "{}"


def emit_set(q0, tool, segments):
    lines = ["      {%s,\n       %s,\n       {" % (cpp_array(q0), cpp_array(tool))]
    for seg in segments:
        kind = {"J": "kJointMove", "L": "kLine", "A": "kArc"}[seg["kind"]]
        target = cp.pose_of(seg["target_T"]) if seg["cartesian"] else seg["target_q"]
        via = np.zeros(6)
        if seg["kind"] == "A":
            via = cp.pose_of(seg["via_T"]) if seg["cartesian"] else seg["via_q"]
        lim = seg["limits"] or {}
        lines.append("        {%s, %s,\n         %s,\n         %s,\n         %s, %s, %s, %s},"
                     % (kind, "true" if seg["cartesian"] else "false", cpp_array(via),
                        cpp_array(target), cpp_array(seg["blend"]),
                        cpp_vector(lim.get("maxV", [])), cpp_vector(lim.get("maxA", [])),
                        cpp_vector(lim.get("maxJ", []))))
    lines.append("       }},")
    return "\n".join(lines)


HEADER = """// Generated by tools/gen_blend_data.py from the NumPy model of vire_r5; do not edit.
// Chains of joint moves, lines and arcs checked reachable along their whole length.
#pragma once

#include <array>
#include <vector>

namespace blend_data {

enum SegmentKind { kJointMove, kLine, kArc };

struct Segment {
  SegmentKind kind;
  bool cartesian;               // targets as poses, else as joints
  std::array<double, 6> via;    // arcs only
  std::array<double, 6> target;
  std::array<double, 2> blend;  // [m] {entry, exit}; -1: stop at the corner
  std::vector<double> maxV, maxA, maxJ;  // empty: the test's limits for the kind
};

struct DataSet {
  std::array<double, 6> q0;
  std::array<double, 6> tool;
  std::vector<Segment> segments;
};
"""

FIRST_TYPE = {"LineLine": 2, "ArcArc": 2, "JointJoint": 2, "LineArc": 1, "JointArc": 1, "Mix": 1}


def main():
    out = [HEADER]
    for name, sets in data_sets().items():
        out.append("\n// Data types %d and up.\ninline const std::vector<DataSet>& %sSets() {"
                   % (FIRST_TYPE[name], name[0].lower() + name[1:]))
        out.append("  static const std::vector<DataSet> sets = {")
        for i, (q0, tool, entries) in enumerate(data_sets()[name]):
            try:
                segs = build(q0, tool, entries)
            except AssertionError as e:
                raise SystemExit("%s data type %d: %s" % (name, FIRST_TYPE[name] + i, e))
            out.append(emit_set(q0, tool, segs))
        out.append("  };\n  return sets;\n}")
    out.append("\n}  // namespace blend_data\n")
    with open(OUT, "w") as f:
        f.write("\n".join(out))
    # in the repository's layout, like every C++ file
    subprocess.run(["clang-format", "-i", OUT], check=True)


if __name__ == "__main__":
    main()
