#!/usr/bin/python3
"""Writes a C++ header with the recording proxy of the library interface: a class that
implements every pure virtual operation by forwarding it to a wrapped instance, hands the status
of every operation that returns one to the audit's CallAudit and, for the planning operations of
RECORDED, the call and its result to the audit's PlanRecorder.

Usage: gen_recording_proxy.py INTERFACE_HEADER OUTPUT_HEADER [--check]

With --check the header is not written; the exit status is 1 when OUTPUT_HEADER differs from
what would be written (the committed proxy is stale).
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_interface_stub import DECL, strip_defaults  # noqa: E402

# Operations whose calls the audit needs: limits, range, queued moves, stops, fetched points.
RECORDED = ("mdlSetJointPositionRange", "tpSetVelAccLimits", "tpSetVelAccRatio", "tpAddPathPoint",
            "tpAddPathPoints", "tpAddSpeedMove", "tpPopTrajectoryPoint", "tpTrackTargetPoint",
            "tpStopMove", "tpSetInitialState", "tpPreviewPath", "tpAddTrackingPoint")
# Operations whose status and arguments the audits compare: name -> (audit, arguments handed on).
OBSERVED = {
    "rlInitialRobot": [("calls_", ["robot_name"]), ("state_", ["robot_name"]),
                       ("calib_", ["robot_name"]), ("model_", ["robot_name"])],
    "calibDynamicParameter": [("calib_", ["config", "para_est"])],
    "mdlSetGravityVectorInbase": [("calls_", ["gravity"]), ("model_", [])],
    "mdlSetDynamicPara": [("model_", ["para"])],
    "mcSetControlPeriod": [("model_", ["period"])],
    "mcSetMaxJointSpeed": [("model_", ["speed"])],
    "kdCalForwardPosition": [("model_", ["q", "real_fk", "end_in_base", "T_out"])],
    "kdCalForwardPositions": [("model_", ["q", "real_fk", "T_out"])],
    "kdCalForwardVelocity": [("model_", ["q", "qd", "v"])],
    "kdCalForwardVelocities": [("model_", ["q", "qd", "v"])],
    "kdSpaceTransform": [("model_", ["q", "qd", "qdd", "T_out", "v", "a"])],
    "kdCalJacobian": [("model_", ["q", "in_base", "jac"]), ("calib_", ["q", "in_base", "jac"])],
    "kdCalInverseVelocity": [("model_", ["q", "v", "qd"])],
    "kdCalInverseAcceleration": [("model_", ["q", "v", "a", "qd", "qdd"])],
    "kdCalInversePosition": [("model_", ["config", "real_ik", "joint_res", "*library_"])],
    "kdCalInversePositionAll": [("model_", ["config", "real_ik", "joint_res", "*library_"])],
    "mdlCheckRobotCollision": [("model_", ["q", "checkSelf", "result", "*library_"])],
    "kdCalInverseDynamics": [("model_", ["q", "qd", "qdd", "ft_ext", "torque"])],
    "kdCalInertiaMatrix": [("model_", ["q", "M"])],
    "kdCalForwardDynamics": [("model_", ["q", "qd", "torque", "ft_ext", "qdd"])],
    "kdCalCoriolisTorque": [("model_", ["q", "qd", "C"])],
    "kdCalGravityTorque": [("model_", ["q", "G"])],
    "kdTransformOrientation": [("frames_", ["from", "to", "in", "out", "*library_"])],
    "utlKalmanFilterPVA": [("filters_", ["x", "xd", "xdd"])],
    "utlLowpassFilter": [("filters_", ["count", "x"])],
    "utlIIRFilter": [("filters_", ["output"])],
    "utlNotchFilter": [("filters_", ["output"])],
    "utlNotchFilterStep": [("filters_", ["y"])],
    "calibToolWithFTSensor": [("calib_", ["result"])],
    "mdlSetJointRotorInertia": [("calls_", ["inertia"])],
    "mdlSetJointModuleConstant": [("calls_", ["constant"])],
    "mdlSetToolPose": [("calls_", ["T_flange_tool"])],
    "mdlGetToolPose": [("calls_", ["T_flange_tool"])],
    "rlInitialRobotFromString": [("calls_", []), ("model_", [])],
    "rsInitialRobotState": [("state_", [])],
    "rsDetectRobotCollision": [("state_", ["collision_threshold", "result"])],
}
# Operations that change the model's parameters: ModelAudit compares only unchanged models with
# the description.
MODEL_CHANGES = ("mdlSetRobotDHPara", "mdlSetJointRotorInertia", "mdlSetSegmentPara",
                 "mdlSetToolPose", "mdlSetEndSensorPose", "mdlSetToolInertia",
                 "mdlSetEndSensorInertia")
# Operations whose result an audit compares: name -> audit, or (audit, arguments handed on after
# the result).
OBSERVED_RESULT = {"mdlGetRobotName": "calls_", "mdlGetGravityVectorInbase": "calls_",
                   "mdlGetJointRotorInertia": "calls_", "mdlGetJointModuleConstant": "calls_",
                   "rsGetExternalForceEstimate": "state_", "mdlGetRobotDOF": "model_",
                   "kdCalJacobianDeterminant": ("model_", ["q", "in_base"]),
                   "kdCalTcpWrenchFromEndSensor": ("model_", ["ft_sensor", "q", "qd", "qdd"]),
                   "kdChangeReferenceFrame": ("frames_", ["F_b_a", "F_c_b"]),
                   "kdInverseFrame": ("frames_", ["F_b_a"]),
                   "kdChangeWrenchBase": ("frames_", ["ft_in_a", "F_b_a"]),
                   "kdChangeVectorBase": ("frames_", ["V_in_a", "F_b_a"]),
                   "kdChangeWrenchFrame": ("frames_", ["ft_in_a", "F_b_a"]),
                   "kdAddDeltaPose": ("frames_", ["F_w_a", "da_w"]),
                   "kdAddDeltaOri": ("frames_", ["R_w_a", "ra_w", "dt"]),
                   "kdCalDifferPose": ("frames_", ["F_a_b1", "F_a_b2", "*library_"]),
                   "kdChangeReferenceFrameInertia": ("frames_", ["body_a_a", "F_b_a", "*library_"]),
                   "kdAddInertia": ("frames_", ["body_a", "body_b", "*library_"]),
                   "kdInertiaTransform": ("frames_", ["body"]),
                   "tpGetDuration": ("recorder_", ["path_id"])}
BUILTIN = {"int", "double", "float", "bool", "char", "unsigned", "signed", "long", "short", "void"}


def split_params(args):
    out, depth, cur = [], 0, ""
    for ch in args:
        if ch in "<({":
            depth += 1
        elif ch in ">)}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def param_name(param, index):
    """The declared name of a parameter, or a made-up one with the declaration completed."""
    m = re.match(r"^(.*?[\s&*>])(\w+)$", param)
    if m and m.group(2) not in BUILTIN and m.group(1).strip():
        return m.group(1).strip(), m.group(2)
    return param, "arg%d" % index


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--check"):
        sys.exit(__doc__)
    src, dst = sys.argv[1:3]
    text = re.sub(r"//[^\n]*", "", open(src, encoding="utf-8").read())
    lines = ["// Generated by tools/gen_recording_proxy.py from robot_library_interface.h; do not edit.",
             "// clang-format off",
             "#pragma once", "", "#include <utility>", "", '#include "robot_library_interface.h"',
             '#include "test/calib_audit.h"', '#include "test/call_audit.h"',
             '#include "test/filter_audit.h"', '#include "test/frame_audit.h"',
             '#include "test/model_audit.h"', '#include "test/state_audit.h"',
             '#include "test/trajectory_audit.h"', "",
             "namespace ZEMO {", "namespace interface {", "",
             "// Forwards every operation to the library; audits the statuses and records what the",
             "// planner was asked.",
             "class RecordingIntface : public ZEMOIntface {", " public:",
             "  explicit RecordingIntface(ZEMOIntfacePtr library) : library_(std::move(library)) {}",
             "  // What only the end of the test shows (a preview never executed, a stream's length).",
             "  ~RecordingIntface() override { recorder_.finish(library_); }",
             "  const audit::PlanRecorder& recorder() const { return recorder_; }", ""]
    found = set()
    for m in DECL.finditer(text):
        ret, name = " ".join(m.group("ret").split()), m.group("name")
        params = [param_name(" ".join(p.split()), i)
                  for i, p in enumerate(split_params(strip_defaults(m.group("args"))))]
        decl = ", ".join("%s %s" % p for p in params)
        call = "library_->%s(%s)" % (name, ", ".join(n for _, n in params))
        const = " const" if m.group("const") else ""
        head = "  %s %s(%s)%s override {" % (ret, name, decl, const)
        if name in RECORDED and ret != "int":
            sys.exit("%s: a recorded operation must return int" % name)
        if ret == "int":
            body = ["    const int ret = %s;" % call, '    calls_.returned("%s", ret);' % name]
            for audit, names in OBSERVED.get(name, []):
                found.add(name)
                body.append("    %s.%s(%s);" % (audit, name, ", ".join(["ret"] + names)))
            if name in MODEL_CHANGES:
                found.add(name)
                body.append("    model_.changed(ret);")
            if name in RECORDED:
                found.add(name)
                args = ", ".join(["ret"] + [n for _, n in params])
                body.append("    recorder_.%s(%s);" % (name, args))
            lines += [head] + body + ["    return ret;", "  }"]
        elif name in OBSERVED_RESULT:
            found.add(name)
            audit, names = OBSERVED_RESULT[name], []
            if isinstance(audit, tuple):
                audit, names = audit
            lines += [head, "    %s result = %s;" % (ret, call),
                      "    %s.%s(%s);" % (audit, name, ", ".join(["result"] + names)),
                      "    return result;", "  }"]
        elif ret == "void":
            lines += [head, "    %s;" % call, "  }"]
        else:
            lines += [head, "    return %s;" % call, "  }"]
    missing = (set(RECORDED) | set(OBSERVED) | set(OBSERVED_RESULT) | set(MODEL_CHANGES)) - found
    if missing:
        sys.exit("recorded operations not in the interface: " + ", ".join(sorted(missing)))
    lines += ["", " private:", "  ZEMOIntfacePtr library_;", "  audit::CallAudit calls_;", "  audit::StateAudit state_;",
              "  audit::CalibAudit calib_;", "  audit::ModelAudit model_;",
              "  audit::FilterAudit filters_;", "  audit::FrameAudit frames_;",
              "  audit::PlanRecorder recorder_;",
              "};", "", "}  // namespace interface", "}  // namespace ZEMO", ""]
    out = "\n".join(lines)
    if len(sys.argv) == 4:
        current = open(dst, encoding="utf-8").read() if os.path.exists(dst) else ""
        if current != out:
            print("%s is not what %s writes from %s: run it again" % (dst, sys.argv[0], src))
            return 1
        return 0
    with open(dst, "w", encoding="utf-8") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
