// Dual-arm kinematic calibration on the recorded closed-chain samples (simulated by an
// independent NumPy model from a known truth): convergence from the nominal set to the truth,
// and refusal of selections the closure cannot determine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/kinematic_calibration.h"

namespace zemo {
namespace {

using calibration::KinCalibVector;
using calibration::kKinCalibParams;
using Selection = std::array<bool, kKinCalibParams>;

// The selection the conformance test passes, in the mask's order (base, dh1, tcp, dh2).
const char* kMask =
    "001100001101111011011110111111011110"
    "001000001101111011011110111111011110";

Selection selection() {
  Selection s{};
  for (int i = 0; i < kKinCalibParams; ++i) s[i] = kMask[i] == '1';
  return s;
}

// The nominal set: vire_r5's DH table in both arms, the base and tool frames of the test.
KinCalibVector nominal() {
  const double alpha[6] = {0, -M_PI / 2, M_PI, M_PI, -M_PI / 2, M_PI / 2};
  const double a[6] = {0, 0, 0.408, 0.376, 0, 0};
  const double d[6] = {0.122, 0.1215, 0, 0, 0.1025, 0.094};
  const double theta[6] = {M_PI, -M_PI / 2, 0, -M_PI / 2, 0, 0};
  KinCalibVector x;
  x.head<6>() << -1.57079633, -0.1, -2.0943951, -0.4, -1.57079633, 0.1;
  x.segment<6>(36) << 3.14159265, 0.0095, -1.57079633, -0.23, 0, -0.0095;
  for (int off : {6, 42})
    for (int j = 0; j < 6; ++j) x.segment<5>(off + 5 * j) << alpha[j], a[j], d[j], theta[j], 0.0;
  return x;
}

std::vector<std::vector<double>> readRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line, field;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream ss(line);
    while (std::getline(ss, field, ',')) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

struct Recorded {
  std::vector<calibration::DualSample> samples;
  KinCalibVector truth;
};

Recorded recorded() {
  const std::string dir = std::string(ZEMO_SOURCE_DIR) + "test/data/calibration/robot_dh_calib/";
  Recorded r;
  for (const auto& row : readRows(dir + "testdata.csv")) {
    calibration::DualSample s;
    for (int j = 0; j < 6; ++j) {
      s.q1[j] = row.at(j);
      s.q2[j] = row.at(12 + j);
    }
    r.samples.push_back(s);
  }
  // The reference lists base, dh1, dh2, tcp; the parameter vector base, dh1, tcp, dh2.
  std::vector<double> ref;
  for (const auto& row : readRows(dir + "res_ref.txt")) ref.push_back(row.at(0));
  EXPECT_EQ(ref.size(), 72u);
  ref.resize(72);
  for (int i = 0; i < 36; ++i) r.truth[i] = ref[i];
  for (int i = 0; i < 30; ++i) r.truth[42 + i] = ref[36 + i];
  for (int i = 0; i < 6; ++i) r.truth[36 + i] = ref[66 + i];
  return r;
}

TEST(KinematicCalibration, ConvergesFromTheNominalSetToTheTruth) {
  const Recorded data = recorded();
  ASSERT_GE(data.samples.size(), 10u);
  const KinCalibVector x0 = nominal();
  ASSERT_GT((data.truth - x0).cwiseAbs().maxCoeff(), 1e-3);
  // The samples close the chain of the truth, not of the nominal set.
  double nominal_gap = 0, truth_gap = 0;
  for (const auto& s : data.samples) {
    nominal_gap = std::max(nominal_gap, calibration::closureResidual(x0, s).cwiseAbs().maxCoeff());
    truth_gap =
        std::max(truth_gap, calibration::closureResidual(data.truth, s).cwiseAbs().maxCoeff());
  }
  EXPECT_GT(nominal_gap, 1e-3);
  EXPECT_LT(truth_gap, 1e-12);

  calibration::KinCalibResult result;
  std::string error;
  ASSERT_TRUE(calibration::calibrateDualArm(x0, selection(), data.samples, result, error)) << error;
  EXPECT_LE((result.x - data.truth).cwiseAbs().maxCoeff(), 1e-10);
  EXPECT_LE(result.iterations, 10);
  for (double e : result.position_error) EXPECT_LT(e, 1e-12);
  // Parameters outside the selection are handed back exactly as given.
  const Selection sel = selection();
  for (int i = 0; i < kKinCalibParams; ++i) {
    if (!sel[i]) {
      EXPECT_EQ(result.x[i], x0[i]) << "parameter " << i;
    }
  }
}

TEST(KinematicCalibration, RefusesSelectionsTheClosureCannotDetermine) {
  const Recorded data = recorded();
  struct Case {
    const char* what;
    std::vector<int> add;
    std::size_t samples;
  } cases[] = {
      // Joints 2 and 3 are parallel: a shift along them is d2 or d3 alike.
      {"d of joint 3 with d of joint 2", {18}, data.samples.size()},
      // The tool frame ends with a shift along arm 2's flange axis, which d of arm 2's joint 6
      // already is.
      {"the tool's last shift with d6 of arm 2", {41}, data.samples.size()},
      {"too few samples", {}, 5},
  };
  for (const Case& c : cases) {
    Selection sel = selection();
    for (int i : c.add) sel[i] = true;
    const std::vector<calibration::DualSample> samples(data.samples.begin(),
                                                       data.samples.begin() + c.samples);
    calibration::KinCalibResult result;
    std::string error;
    EXPECT_FALSE(calibration::calibrateDualArm(nominal(), sel, samples, result, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  calibration::KinCalibResult result;
  std::string error;
  EXPECT_FALSE(calibration::calibrateDualArm(nominal(), Selection{}, data.samples, result, error));
}

}  // namespace
}  // namespace zemo
