/*
 * Checks the convex-hull and mesh distance functions against exact answers: closed-form gaps
 * between unit cubes, and, on the arm's own STL meshes, a brute-force minimum over every triangle
 * pair. boxCorners and pose build the cube inputs, and bruteForceDistance supplies the slow
 * reference. The mesh test runs only when ZEMO_DESCRIPTION_DIR is defined and skips if any mesh
 * file cannot be read. It compares three things at random joint angles: CollisionWorld's minimum
 * over non-adjacent link pairs, meshDistance per pair, and the brute-force value.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>
#include <gtest/gtest.h>

#include "collision/collision_world.h"
#include "collision/hull_distance.h"
#include "collision/mesh_distance.h"
#include "collision/mesh_pieces.h"
#include "collision/stl_reader.h"
#include "kinematics/forward.h"

namespace zemo::collision {
namespace {

using Eigen::Isometry3d;
using Eigen::Vector3d;

// Bits 1, 2 and 4 of i pick the sign on x, y and z, so the 8 indices give every corner of a box of
// full size `size` centred on the origin; the unit cube gives ±0.5.
std::vector<Vector3d> boxCorners(const Vector3d& size) {
  std::vector<Vector3d> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(0.5 * Vector3d((i & 1) ? size.x() : -size.x(), (i & 2) ? size.y() : -size.y(),
                                     (i & 4) ? size.z() : -size.z()));
  return corners;
}

// The rotation is about the normalized axis, so the axis need not be unit length; with the default
// angle 0 only the translation is applied.
Isometry3d pose(const Vector3d& t, double angle = 0.0, const Vector3d& axis = Vector3d::UnitZ()) {
  Isometry3d T = Isometry3d::Identity();
  T.linear() = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
  T.translation() = t;
  return T;
}

// Worked gaps: at x = 1.25 the second cube's -x face sits at 0.75 against the first cube's +x face
// at 0.5, giving 0.25. Turned 45° about z, its nearest edge lies 0.5·sqrt(2) from its centre,
// leaving 1.0. At (1.3, 1.3) the edges are 0.3 apart in both x and y, giving 0.3·sqrt(2). At (1.2,
// 1.2, 1.2) the corners are 0.2 apart on each axis, giving 0.2·sqrt(3).
TEST(HullDistance, BoxPairsMatchTheirClosedFormDistance) {
  const auto cube = boxCorners(Vector3d::Ones());  // unit cube about its centre
  const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0);
  const struct {
    const char* what;
    Isometry3d T_b;
    double distance;
  } cases[] = {
      {"faces facing", pose(Vector3d(1.25, 0.0, 0.0)), 0.25},
      {"faces sheared", pose(Vector3d(1.5, 0.4, -0.3)), 0.5},
      {"edge to face", pose(Vector3d(1.5 + 0.5 * s2, 0.0, 0.0), M_PI / 4), 1.0},
      {"edge to edge", pose(Vector3d(1.0 + 0.3, 1.0 + 0.3, 0.0)), 0.3 * s2},
      {"corner to corner", pose(Vector3d(1.2, 1.2, 1.2)), 0.2 * s3},
      {"far", pose(Vector3d(0.0, 0.0, 101.0), 0.7, Vector3d(1, 2, 3)), -1.0},
  };
  for (const auto& c : cases) {
    const HullDistance h =
        hullDistance(cube, Vector3d::Zero(), Isometry3d::Identity(), cube, Vector3d::Zero(), c.T_b);
    ASSERT_FALSE(h.overlap) << c.what;
    // A negative expected distance marks the far case, where only the bounds and their gap are
    // checked.
    if (c.distance > 0.0) {
      EXPECT_NEAR(h.lower, c.distance, 1e-12) << c.what;
      EXPECT_NEAR(h.upper, c.distance, 1e-12) << c.what;
    } else {
      // A turned cube 101 m above: its lowest corner sits 0.5 to 0.5 sqrt(3) below its centre.
      EXPECT_GT(h.lower, 100.5 - 0.5 * s3 - 1e-9) << c.what;
      // The first cube's top is at 0.5 and the turned cube's lowest corner is at least 0.5 below
      // 101, so the true gap is at most 100.0.
      EXPECT_LT(h.upper, 100.0 + 1e-9) << c.what;
      EXPECT_LT(h.upper - h.lower, 1e-9) << c.what;
    }
    // The tiny slack lets lower equal upper up to rounding.
    EXPECT_LE(h.lower, h.upper + 1e-15) << c.what;
    EXPECT_GE(h.witnesses, 1) << c.what;
  }
  // The second pose puts B exactly on A; both poses must report overlap with a lower bound of
  // exactly zero.
  for (const Isometry3d& inside : {pose(Vector3d(0.5, 0.2, 0.1), 0.3), pose(Vector3d::Zero())}) {
    const HullDistance h = hullDistance(cube, Vector3d::Zero(), Isometry3d::Identity(), cube,
                                        Vector3d::Zero(), inside);
    EXPECT_TRUE(h.overlap);
    EXPECT_EQ(h.lower, 0.0);
  }
}

// Every triangle pair of two placed meshes: slow and plain, the reference for the hulls.
double bruteForceDistance(const TriangleMesh& mesh_a, const Isometry3d& T_a,
                          const TriangleMesh& mesh_b, const Isometry3d& T_b) {
  // Infinity is the start value, so meshes with no triangles give an infinite distance.
  double best = std::numeric_limits<double>::infinity();
  for (const auto& ta : mesh_a.triangles)
    for (const auto& tb : mesh_b.triangles) {
      Vector3d a[3], b[3], p, q;
      for (int k = 0; k < 3; ++k) {
        a[k] = T_a * mesh_a.vertices[ta[k]];
        b[k] = T_b * mesh_b.vertices[tb[k]];
      }
      // triDistance returns the distance and fills p and q with the nearest points, which are not
      // used here.
      best = std::min(best, fcl::detail::TriangleDistance<double>::triDistance(a, b, p, q));
    }
  return best;
}

#ifdef ZEMO_DESCRIPTION_DIR
// The arm's own meshes carry single-precision vertices, so their flat faces are coplanar only to
// about 1e-9 m: where the hull search must stop on rounding, not cycle.
TEST(MeshDistance, ArmMeshesAgreeWithEveryTrianglePair) {
  // Link k is read from file link<k>.STL and placed with poses[k], so this order must match the
  // mesh files and the frame order.
  const std::vector<std::string> links = {"base_Link",    "shoulder_Link", "upperArm_Link",
                                          "foreArm_Link", "wrist1_Link",   "wrist2_Link",
                                          "wrist3_Link"};
  const std::string dir = std::string(ZEMO_DESCRIPTION_DIR) + "meshes/vire_r5/collision/";
  std::vector<TriangleMesh> meshes(links.size());
  std::vector<std::vector<MeshPiece>> pieces;
  CollisionWorld world(links);
  for (std::size_t k = 0; k < links.size(); ++k) {
    const std::string path = dir + "link" + std::to_string(k) + ".STL";
    // A missing mesh skips the whole test instead of failing it.
    if (readStl(path, meshes[k]) != MeshStatus::Ok) GTEST_SKIP() << "no mesh " << path;
    ASSERT_EQ(world.addMesh(links[k], links[k], meshes[k], Isometry3d::Identity()),
              GeometryStatus::Ok);
    // Parts keep every triangle; the shoulder and the forearm are two solids each.
    pieces.push_back(meshPieces(meshes[k]));
    std::size_t triangles = 0;
    for (const auto& p : pieces.back()) triangles += p.triangles.size();
    EXPECT_EQ(triangles, meshes[k].triangles.size());
    EXPECT_EQ(pieces.back().size(), (k == 1 || k == 3) ? 2u : 1u) << links[k];
  }
  // Non-adjacent pairs only, as the description leaves them.
  PairMap map;
  std::vector<std::pair<int, int>> enabled;
  // Only consecutive links enter the pair map, as adjacent; every other pair is kept in `enabled`
  // for the brute-force comparison.
  for (int i = 0; i < 7; ++i)
    for (int j = i + 1; j < 7; ++j) {
      if (j == i + 1)
        map[{links[i], links[j]}] = {PairReason::Adjacent, true};
      else
        enabled.push_back({i, j});
    }
  world.setPairMap(map);

  // The same DH values as the nominal vire_r5 table used in the kinematic calibration test.
  DHTable dh;
  dh.alpha = {0, -M_PI / 2, M_PI, M_PI, -M_PI / 2, M_PI / 2};
  dh.a = {0, 0, 0.408, 0.376, 0, 0};
  dh.d = {0.122, 0.1215, 0, 0, 0.1025, 0.094};
  dh.theta = {M_PI, -M_PI / 2, 0, -M_PI / 2, 0, 0};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-M_PI, M_PI);
  int apart = 0, pairs_apart = 0, pairs_settled = 0;
  for (int trial = 0; trial < 24; ++trial) {
    JointVector q;
    for (int j = 0; j < 6; ++j) q[j] = u(rng);
    FrameArray frames;
    forwardFrames(dh, q, frames);
    const std::vector<Isometry3d> poses(frames.begin(), frames.end());
    DistanceReport d;
    ASSERT_EQ(world.minimumDistance(poses, 2.0, true, false, d), GeometryStatus::Ok);
    ASSERT_TRUE(d.found) << q.transpose();
    double brute = std::numeric_limits<double>::infinity();
    for (const auto& [i, j] : enabled) {
      const double pair = bruteForceDistance(meshes[i], poses[i], meshes[j], poses[j]);
      brute = std::min(brute, pair);
      // A brute-force distance of zero or less means touching or overlapping, where the hull
      // bounds are not compared.
      if (pair <= 0.0) continue;
      // Apart, the hulls must nearly always settle the distance themselves, and then exactly.
      const MeshDistance m = meshDistance(pieces[i], poses[i], pieces[j], poses[j],
                                          std::numeric_limits<double>::infinity());
      ++pairs_apart;
      if (!m.settled) continue;
      ++pairs_settled;
      EXPECT_NEAR(m.distance, pair, 1e-9) << links[i] << "/" << links[j] << " " << q.transpose();
    }
    // If any enabled pair touches, the world only has to report a distance of zero or less.
    if (brute <= 0.0) {
      EXPECT_LE(d.distance, 0.0) << q.transpose();
      continue;
    }
    ++apart;
    EXPECT_NEAR(d.distance, brute, 1e-9) << q.transpose();
    // The reported witness points must lie exactly the reported distance apart.
    EXPECT_NEAR((d.point_b - d.point_a).norm(), d.distance, 1e-12) << q.transpose();
  }
  EXPECT_GE(apart, 12) << "fixture meant to sample mostly free postures";
  // Unsettled pairs are allowed, but they must stay under 5 percent of the pairs that are apart.
  EXPECT_GE(pairs_settled, 0.95 * pairs_apart) << pairs_settled << " of " << pairs_apart;

  // The hull bounds on their own: two wrist parts kept 5 mm apart face to face settle to the
  // distance of their nearest triangles.
  const auto wrist = meshPieces(meshes[6]);
  const Isometry3d T_b = pose(Vector3d(0.0, 0.0, 0.040608 + 0.03384 + 0.005));
  const MeshDistance m = meshDistance(wrist, Isometry3d::Identity(), wrist, T_b, 1.0);
  ASSERT_TRUE(m.settled);
  // The 0.005 term in T_b's offset is the gap expected here.
  EXPECT_NEAR(m.distance, 0.005, 1e-7);
  EXPECT_NEAR((m.point_b - m.point_a).norm(), m.distance, 1e-12);
  // With a cutoff of 0.001, below the true 0.005, the search still settles, but it reports an
  // infinite distance.
  const MeshDistance beyond = meshDistance(wrist, Isometry3d::Identity(), wrist, T_b, 0.001);
  EXPECT_TRUE(beyond.settled);
  EXPECT_EQ(beyond.distance, std::numeric_limits<double>::infinity());
}
#endif

}  // namespace
}  // namespace zemo::collision
