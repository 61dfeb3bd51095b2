/*
 * Loads a six-joint serial arm into a RobotModel from URDF text, optional SRDF text and an
 * optional JSON parameter file. load works on a fresh local model and runs the steps in a fixed
 * order. parseUrdf walks the chain from the root, turns each moving joint's origin into a
 * modified-DH row and collects limits, inertials and collision meshes. parseSrdf adds the disabled
 * pairs, and parseParameters overrides rows and constants, checking its DH table against the URDF
 * one. checkModel rejects values no arm has, and only then is the model moved into the caller's.
 * Before the URDF parser runs, checkUrdfNumbers scans every numeric attribute with tinyxml2.
 */
#include "model/model_loader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>
#include <urdf_parser/urdf_parser.h>

#include "model/dh.h"
#include "return_value_definition.h"
#include "utility/argument_checks.h"
#include "zemo_utility.h"

namespace zemo {
namespace {

using namespace ZEMO::interface;

// A URDF joint origin counts as a modified-DH transform when it matches its DH reconstruction.
constexpr double kDHMatchTolerance = 1e-9;

// Binary mode keeps the bytes as they are. The result is false only when the file cannot be
// opened; an empty file gives "" and true.
bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

Eigen::Isometry3d toIsometry(const urdf::Pose& pose) {
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  // Eigen's quaternion constructor takes w first. Normalizing first means a quaternion slightly
  // off unit length still gives an orthonormal rotation.
  T.linear() =
      Eigen::Quaterniond(pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z)
          .normalized()
          .toRotationMatrix();
  T.translation() << pose.position.x, pose.position.y, pose.position.z;
  return T;
}

// Decomposes T = RotX(alpha) TransX(a) RotZ(theta) TransZ(d); false when T has another form.
bool decomposeDH(const Eigen::Isometry3d& T, double& alpha, double& a, double& theta, double& d) {
  const Eigen::Matrix3d& R = T.linear();
  const Eigen::Vector3d& p = T.translation();
  // The DH form has R(1,2) = -sin(alpha), R(2,2) = cos(alpha), R(0,1) = -sin(theta), R(0,0) =
  // cos(theta) and p = (a, -sin(alpha) d, cos(alpha) d). The other entries are not read here; only
  // the rebuild comparison checks them.
  alpha = std::atan2(-R(1, 2), R(2, 2));
  theta = std::atan2(-R(0, 1), R(0, 0));
  a = p.x();
  // Projects p onto the rotated z axis: sin^2 d + cos^2 d gives d back. For alpha = pi/2, p = (a,
  // -d, 0) and d = -p.y().
  d = -std::sin(alpha) * p.y() + std::cos(alpha) * p.z();
  // isApprox is relative to the matrix norm, and the second test bounds the largest absolute entry
  // difference; passing either one is enough.
  return dhTransform(alpha, a, theta, d).isApprox(T, kDHMatchTolerance) ||
         (dhTransform(alpha, a, theta, d).matrix() - T.matrix()).cwiseAbs().maxCoeff() <
             kDHMatchTolerance;
}

std::string resolveMeshPath(const std::string& filename, const std::string& description_dir) {
  const std::string file_scheme = "file://";
  // rfind(prefix, 0) == 0 is a prefix test.
  if (filename.rfind(file_scheme, 0) == 0) return filename.substr(file_scheme.size());
  const std::string package_scheme = "package://";
  if (filename.rfind(package_scheme, 0) == 0) {
    // package://<package>/<path>: the description directory is the package.
    const std::string rest = filename.substr(package_scheme.size());
    const auto slash = rest.find('/');
    return description_dir + (slash == std::string::npos ? rest : rest.substr(slash + 1));
  }
  if (!filename.empty() && filename[0] == '/') return filename;
  return description_dir + filename;
}

// Body inertial of a URDF link (centre-of-mass form in an origin frame) as DH-frame origin form.
LinkInertial toLinkInertial(const urdf::Inertial& in) {
  const Eigen::Isometry3d T = toIsometry(in.origin);
  Eigen::Matrix3d I_com;
  I_com << in.ixx, in.ixy, in.ixz, in.ixy, in.iyy, in.iyz, in.ixz, in.iyz, in.izz;
  // Turns the inertia from the inertial origin's axes into the link frame: R I R^T.
  const Eigen::Matrix3d I_c = T.linear() * I_com * T.linear().transpose();
  const Eigen::Vector3d c = T.translation();
  LinkInertial link;
  link.m = in.mass;
  link.mc = in.mass * c;
  // Parallel-axis shift to the frame origin. For m = 2, c = (0, 0, 0.5) and I_com = 0, the
  // diagonal is 2 * 0.25 = 0.5 for x and y, and 0.5 - 0.5 = 0 for z.
  link.I_o = I_c + in.mass * (c.squaredNorm() * Eigen::Matrix3d::Identity() - c * c.transpose());
  return link;
}

// The numeric attributes a description may carry, and the code of each when it is not a list of
// finite numbers.
struct NumericAttribute {
  const char* element;
  const char* attribute;
  int code;
};
// Entries match on element name alone, whatever the parent, so an origin under an inertial, joint,
// visual or collision element is checked alike. The first failing entry's code is returned.
constexpr NumericAttribute kNumericAttributes[] = {
    {"mass", "value", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "ixx", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "ixy", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "ixz", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "iyy", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "iyz", E_URDF_INERTIA_INVALID_PARA},
    {"inertia", "izz", E_URDF_INERTIA_INVALID_PARA},
    {"origin", "xyz", E_URDF_INVALID_XYZ},
    {"origin", "rpy", E_URDF_INVALID_RPY},
    {"axis", "xyz", E_URDF_INVALID_JOINT_AXIS},
    {"limit", "lower", E_URDF_INVALID_JOINT_LOWER_LIMIT},
    {"limit", "upper", E_URDF_INVALID_JOINT_UPPER_LIMIT},
    {"limit", "effort", E_URDF_INVALID_JOINT_EFFORT},
    {"limit", "velocity", E_URDF_INVALID_JOINT_LIMIT},
    {"dynamics", "damping", E_URDF_INVALID_JOINT_DAMPING},
    {"dynamics", "friction", E_URDF_INVALID_JOINT_FRICTION},
    {"safety_controller", "soft_lower_limit", E_URDF_INVALID_JOINT_SOFT_LOWER_LIMIT},
    {"safety_controller", "soft_upper_limit", E_URDF_INVALID_JOINT_SOFT_UPPER_LIMIT},
    {"safety_controller", "k_position", E_URDF_INVALID_JOINT_K_POSITION},
    {"safety_controller", "k_velocity", E_URDF_INVALID_JOINT_K_VELOCITY},
    {"calibration", "rising", E_URDF_INVALID_JOINT_RISING},
    {"calibration", "falling", E_URDF_INVALID_JOINT_FALLING},
    {"mimic", "multiplier", E_URDF_INVALID_JOINT_MIMIC_MULTIPLIER},
    {"mimic", "offset", E_URDF_INVALID_JOINT_MIMIC_OFFSET},
    {"box", "size", E_URDF_BOX_INVALID_SIZE},
    {"sphere", "radius", E_URDF_SPHERE_INVALID_RADIUS},
    {"cylinder", "radius", E_URDF_CYLINDER_INVALID_PARA},
    {"cylinder", "length", E_URDF_CYLINDER_INVALID_PARA},
    {"mesh", "scale", E_URDF_MESH_INVALID_PARA},
    {"color", "rgba", E_URDF_INVALID_COLOR},
};

// The URDF parser logs a number it cannot read ("nan", "inf", a typo) and goes on with the
// element dropped or zeroed: a link with <mass value="nan"/> would load as a massless link.
// Every numeric attribute is therefore read here first and must hold finite numbers only.
int checkUrdfNumbers(const tinyxml2::XMLElement* e, const std::string& owner, std::string& error) {
  // Depth-first over siblings and their children; `where` names the nearest enclosing named link
  // or joint, else the owner passed down (starting at "robot").
  for (; e; e = e->NextSiblingElement()) {
    const char* name = e->Attribute("name");
    const bool named =
        name && (std::strcmp(e->Name(), "link") == 0 || std::strcmp(e->Name(), "joint") == 0);
    const std::string where = named ? std::string(e->Name()) + " '" + name + "'" : owner;
    for (const NumericAttribute& a : kNumericAttributes) {
      const char* value =
          std::strcmp(e->Name(), a.element) == 0 ? e->Attribute(a.attribute) : nullptr;
      if (!value) continue;
      // A value is split on whitespace, so each of the three numbers of an xyz is checked. An
      // attribute with no words passes.
      std::istringstream words(value);
      std::string word;
      double v = 0.0;
      while (words >> word)
        if (ZEMO::StrToDouble(word.c_str(), v) < 0 || !std::isfinite(v)) {
          error = where + ": <" + a.element + " " + a.attribute + "=\"" + value + "\">: '" + word +
                  "' is not a finite number";
          return a.code;
        }
    }
    // Children are checked after the element's own attributes; the first non-zero code goes
    // straight back up.
    if (const int ret = checkUrdfNumbers(e->FirstChildElement(), where, error)) return ret;
  }
  return 0;
}

int parseUrdf(const std::string& text, const std::string& description_dir, RobotModel& model,
              std::string& error) {
  {
    // The tree lives only in this block, so it is freed before the URDF parser builds its own.
    tinyxml2::XMLDocument doc;
    // A text that does not parse is left to the URDF parser, which names what is wrong.
    if (doc.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS)
      if (const int ret = checkUrdfNumbers(doc.RootElement(), "robot", error)) return ret;
  }
  urdf::ModelInterfaceSharedPtr urdf = urdf::parseURDF(text);
  if (!urdf || !urdf->getRoot()) {
    error = "the URDF text does not parse";
    return E_INVALID_URDF_FILE;
  }
  model.name = urdf->getName();
  model.link_names.clear();
  model.collision.clear();
  model.end_effector.clear();

  // Every link gets one collision entry, an empty default when it has no mesh, so `collision`
  // stays index-aligned with link_names. Only the link's first collision element is read, and only
  // mesh geometry is kept.
  auto addLink = [&](const urdf::LinkConstSharedPtr& link) {
    model.link_names.push_back(link->name);
    LinkCollision col;
    if (link->collision && link->collision->geometry &&
        link->collision->geometry->type == urdf::Geometry::MESH) {
      auto mesh = std::dynamic_pointer_cast<urdf::Mesh>(link->collision->geometry);
      col.mesh_path = resolveMeshPath(mesh->filename, description_dir);
      col.T_link_mesh = toIsometry(link->collision->origin);
      col.scale << mesh->scale.x, mesh->scale.y, mesh->scale.z;
    }
    model.collision.push_back(col);
  };

  urdf::LinkConstSharedPtr link = urdf->getRoot();
  addLink(link);
  int dof = 0;
  // Follows the single child joint at each step and stops at a link with none.
  while (!link->child_joints.empty()) {
    if (link->child_joints.size() > 1) {
      error = "link '" + link->name + "' branches; only serial chains are supported";
      return E_URDF_LINK_JOINT_PARENT;
    }
    const urdf::JointSharedPtr& joint = link->child_joints.front();
    link = urdf->getLink(joint->child_link_name);
    if (!link) {
      error = "joint '" + joint->name + "' has no child link";
      return E_URDF_NO_CHILD_LINK;
    }
    if (joint->type == urdf::Joint::FIXED) {
      // Fixed links after the last joint: the end effector (the first one) and its children.
      if (dof == kMaxDof && model.end_effector.empty()) model.end_effector = link->name;
      addLink(link);
      continue;
    }
    if (joint->type != urdf::Joint::REVOLUTE && joint->type != urdf::Joint::CONTINUOUS) {
      error = "joint '" + joint->name + "' is neither revolute nor fixed";
      return E_URDF_INVALID_JOINT_TYPE;
    }
    // A seventh moving joint is refused before anything is written at index 6.
    if (dof == kMaxDof) {
      error = "more than six moving joints";
      return E_ROBOT_DOF_DISMATCH;
    }
    // The axis must be +z within 1e-12; a -z axis is refused too.
    if (std::abs(joint->axis.x) > 1e-12 || std::abs(joint->axis.y) > 1e-12 ||
        std::abs(joint->axis.z - 1.0) > 1e-12) {
      error = "joint '" + joint->name + "' does not turn about z of its frame";
      return E_URDF_INVALID_JOINT_AXIS;
    }
    const Eigen::Isometry3d T = toIsometry(joint->parent_to_joint_origin_transform);
    double alpha, a, theta, d;
    if (!decomposeDH(T, alpha, a, theta, d)) {
      error = "joint '" + joint->name + "' origin is not a modified-DH transform";
      return E_URDF_INVALID_JOINT_POSE;
    }
    // link_names holds the base plus one name per moving joint so far. A fixed link earlier makes
    // it longer: base, a fixed mount, then joint 1 gives 2 against 1. That would break the
    // link_names[k + 1] mapping.
    if (model.link_names.size() != static_cast<std::size_t>(dof) + 1) {
      error = "fixed link before joint '" + joint->name + "'";
      return E_URDF_INVALID_JOINT_TYPE;
    }
    model.dh_nominal.alpha[dof] = alpha;
    model.dh_nominal.a[dof] = a;
    model.dh_nominal.theta[dof] = theta;
    model.dh_nominal.d[dof] = d;
    model.dh_nominal.beta[dof] = 0.0;
    if (joint->limits) {
      model.limits.lower[dof] = joint->limits->lower;
      model.limits.upper[dof] = joint->limits->upper;
      model.limits.velocity[dof] = joint->limits->velocity;
      model.limits.max_avg_torque[dof] = joint->limits->effort;
    } else {
      // Without limits, velocity and effort keep their zero defaults.
      model.limits.lower[dof] = -2.0 * M_PI;
      model.limits.upper[dof] = 2.0 * M_PI;
    }
    // A continuous joint gets +/-2 pi even when its URDF gives limits.
    if (joint->type == urdf::Joint::CONTINUOUS) {
      model.limits.lower[dof] = -2.0 * M_PI;
      model.limits.upper[dof] = 2.0 * M_PI;
    }
    // A link without an inertial loads as a zero-mass body.
    model.links[dof] = link->inertial ? toLinkInertial(*link->inertial) : LinkInertial{};
    addLink(link);
    ++dof;
  }
  // After this check dof is always six.
  if (dof != kMaxDof) {
    error = "the chain has " + std::to_string(dof) + " moving joints, six are needed";
    return E_ROBOT_DOF_DISMATCH;
  }
  model.dof = dof;
  return 0;
}

int parseSrdf(const std::string& text, RobotModel& model, std::string& error) {
  model.disabled_pairs.clear();
  // Empty text yields no pairs.
  if (text.empty()) return 0;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
    error = "the SRDF text does not parse";
    return E_ROBOT_MODEL_CONSTRUCT;
  }
  // Only direct children of the root are read. Link names are not checked against link_names.
  for (auto* e = doc.RootElement()->FirstChildElement("disable_collisions"); e;
       e = e->NextSiblingElement("disable_collisions")) {
    const char* l1 = e->Attribute("link1");
    const char* l2 = e->Attribute("link2");
    if (!l1 || !l2) {
      error = "disable_collisions without link1/link2";
      return E_ROBOT_MODEL_CONSTRUCT;
    }
    const char* reason = e->Attribute("reason");
    model.disabled_pairs.push_back({l1, l2, reason ? reason : "User"});
  }
  return 0;
}

template <class Array>
bool readArray(const nlohmann::json& j, const char* key, Array& out) {
  // A missing key leaves `out` as it is and counts as success. A present one must be an array of
  // exactly out.size() numbers, so "a": [0, 0.1] for six joints fails.
  if (!j.contains(key)) return true;
  const auto& v = j.at(key);
  if (!v.is_array() || v.size() != out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<double>();
  }
  return true;
}

// The parameter file adds what the URDF cannot hold. Its DH table must agree with the URDF
// joint origins; it then replaces the decomposed values, which carry round-off.
int parseParameters(const std::string& text, RobotModel& model, std::string& error) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the parameter file is not a JSON object";
    return E_ROBOT_MODEL_CONSTRUCT;
  }
  bool ok = true;
  if (j.contains("dh")) {
    // Read into a copy, so a malformed row leaves dh_nominal alone; keys not given keep the URDF
    // values.
    DHTable dh = model.dh_nominal;
    const auto& jd = j.at("dh");
    ok = ok && readArray(jd, "alpha", dh.alpha) && readArray(jd, "a", dh.a) &&
         readArray(jd, "d", dh.d) && readArray(jd, "theta", dh.theta) &&
         readArray(jd, "beta", dh.beta);
    if (ok) {
      for (int i = 0; i < kMaxDof; ++i) {
        // Rows are compared by their transforms at q = 0, not member by member. A theta 2 pi off
        // still matches, and beta, absent from the transform, is never compared.
        const Eigen::Isometry3d A = dhTransform(dh, i, 0.0);
        const Eigen::Isometry3d B = dhTransform(model.dh_nominal, i, 0.0);
        if ((A.matrix() - B.matrix()).cwiseAbs().maxCoeff() > 1e-6) {
          error = "DH row " + std::to_string(i) + " of the parameter file disagrees with the URDF";
          return E_DH_ERROR_UPDATE_FAILED;
        }
      }
      model.dh_nominal = dh;
    }
  }
  // These arrays are written straight into the model. load discards the whole model on any error,
  // so partial writes never reach the caller.
  ok = ok && readArray(j, "rotor_inertia", model.rotor_inertia) &&
       readArray(j, "joint_module_constant", model.joint_module_constant) &&
       readArray(j, "start_stop_torque", model.start_stop_torque);
  if (ok && j.contains("joint_limits")) {
    const auto& jl = j.at("joint_limits");
    // Each given array replaces the URDF's limits, or the +/-2 pi defaults.
    ok = readArray(jl, "upper", model.limits.upper) && readArray(jl, "lower", model.limits.lower) &&
         readArray(jl, "velocity", model.limits.velocity) &&
         readArray(jl, "max_avg_torque", model.limits.max_avg_torque);
  }
  if (ok && j.contains("payload")) {
    // Only the type is checked here; the sign is checked in checkModel.
    ok = j.at("payload").is_number();
    if (ok) model.payload = j.at("payload").get<double>();
  }
  if (!ok) {
    error = "the parameter file has a malformed entry";
    return E_ROBOT_MODEL_CONSTRUCT;
  }
  return 0;
}

// What no real arm has: refused here as at the parameter setters (same rules, one home).
int checkModel(const RobotModel& model, std::string& error) {
  // link_names[k + 1] exists because parseUrdf keeps one name per moving joint after the base. An
  // empty message means the check passed.
  for (int k = 0; k < model.dof; ++k) {
    const LinkInertial& l = model.links[k];
    error = checks::inertiaAboutOrigin("link '" + model.link_names[k + 1] + "'", l.m, l.mc, l.I_o);
    if (!error.empty()) return E_URDF_INERTIA_INVALID_PARA;
  }
  error = checks::limits("position range", model.limits.lower, model.limits.upper);
  if (!error.empty()) return E_URDF_INVALID_JOINT_LIMIT;
  error = checks::finite("velocity limit", model.limits.velocity, true);
  // The effort limit is checked only when the velocity one passed, so `error` holds the first
  // message.
  if (error.empty()) error = checks::finite("effort limit", model.limits.max_avg_torque, true);
  if (!error.empty()) return E_URDF_INVALID_JOINT_LIMIT;
  error = checks::finite("rotor inertia", model.rotor_inertia, true);
  if (!error.empty()) return E_URDF_INVALID_JOINT_INERTIA;
  error = checks::finite("start/stop torque", model.start_stop_torque, true);
  if (!error.empty()) return E_URDF_INVALID_JOINT_START_STOP;
  error = checks::finite("joint module constant", model.joint_module_constant);
  if (!error.empty()) return E_URDF_INVALID_JOINT_MOTOR_CONSTANT;
  // Each of the five DH rows must be finite, beta included.
  for (const auto* row : {&model.dh_nominal.alpha, &model.dh_nominal.a, &model.dh_nominal.d,
                          &model.dh_nominal.theta, &model.dh_nominal.beta}) {
    error = checks::finite("DH table", *row);
    if (!error.empty()) return E_DH_ERROR_UPDATE_FAILED;
  }
  if (!std::isfinite(model.payload) || model.payload < 0.0) {
    error = "payload = " + std::to_string(model.payload) + " must be finite and >= 0";
    return E_URDF_INERTIA_INVALID_PARA;
  }
  return 0;
}

int load(const std::string& urdf, const std::string& srdf, const std::string* parameters,
         const std::string& description_dir, RobotModel& out, std::string& error) {
  RobotModel model;
  int ret = parseUrdf(urdf, description_dir, model, error);
  // Order matters: the parameter file is compared against the URDF's DH table, and checkModel must
  // see the overridden values.
  if (ret < 0) return ret;
  ret = parseSrdf(srdf, model, error);
  if (ret < 0) return ret;
  if (parameters) {
    ret = parseParameters(*parameters, model, error);
    if (ret < 0) return ret;
  }
  ret = checkModel(model, error);
  if (ret < 0) return ret;
  // The caller's model is replaced only here, after every step succeeded.
  out = std::move(model);
  return 0;
}

}  // namespace

int loadRobotModel(const std::string& name, const std::string& description_dir, RobotModel& model,
                   std::string& error) {
  std::string dir = description_dir;
  // The trailing slash lets the paths below join. An empty directory stays empty, so the files are
  // looked up relative to the working directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string urdf, srdf, parameters;
  if (!readFile(dir + "urdf/" + name + ".urdf", urdf)) {
    error = "no description of model '" + name + "' in " + dir + "urdf/";
    return ZEMO::E_FILE_NOT_EXIST;
  }
  readFile(dir + "urdf/" + name + ".srdf", srdf);  // optional: no pairs disabled
  // Without the parameter file, load gets nullptr and the URDF values and defaults stand.
  const bool has_parameters = readFile(dir + "config/" + name + ".json", parameters);
  const int ret = load(urdf, srdf, has_parameters ? &parameters : nullptr, dir, model, error);
  // The requested name replaces the robot name read from the URDF.
  if (ret >= 0) model.name = name;
  return ret;
}

int loadRobotModelFromString(const std::string& urdf, const std::string& srdf, RobotModel& model,
                             std::string& error, const std::string* parameters) {
  return load(urdf, srdf, parameters, "", model, error);
}

}  // namespace zemo
