// atan2 of two argument pairs at once, one per vector lane: the closed-form inverse kinematics
// takes its angles in pairs (the two wrist branches, the two shoulder branches), and the scalar
// library calls were a large part of it. The argument is reduced to |r| <= 7/16 about atan(0),
// atan(1/2), atan(1), atan(3/2) or pi/2 (each held in two parts) and the odd polynomial of degree
// 23 is the classic minimax one for that interval; each result is within 2 ulp of the C
// library's (the kinematics tests measure it). Zeros, infinities, NaN and huge values go to the C
// library.
#pragma once

#include <array>
#include <cmath>
#include <cstring>

#include "model/sincos.h"

namespace zemo {

namespace atan2_detail {

using sincos_detail::Pack;
using sincos_detail::PackBits;

constexpr double kMaxPackedArgument = 1e300;

inline Pack select(PackBits mask, Pack a, Pack b) {
  PackBits ab, bb;
  std::memcpy(&ab, &a, sizeof ab);
  std::memcpy(&bb, &b, sizeof bb);
  const PackBits r = (ab & mask) | (bb & ~mask);
  Pack out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

inline Pack absPack(Pack x) {
  PackBits b;
  std::memcpy(&b, &x, sizeof b);
  b &= 0x7fffffffffffffffLL;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// atan2(y, x) for finite, non-zero y and x in both lanes.
inline Pack atan2Pack(Pack y, Pack x) {
  const Pack ay = absPack(y), ax = absPack(x);
  const Pack t = ay / ax;
  // Reduction: atan(t) = atan(c) + atan((t - c) / (1 + c t)), as ratios of ay and ax.
  const PackBits r0 = t < 0.4375, r1 = t < 0.6875, r2 = t < 1.1875, r3 = t < 2.4375;
  Pack num = select(r0, ay, select(r1, 2.0 * ay - ax, select(r2, ay - ax, 2.0 * ay - 3.0 * ax)));
  Pack den = select(r0, ax, select(r1, 2.0 * ax + ay, select(r2, ay + ax, 2.0 * ax + 3.0 * ay)));
  num = select(r3, num, -ax);
  den = select(r3, den, ay);
  const Pack hi =
      select(r0, Pack{0.0, 0.0},
             select(r1, Pack{4.63647609000806093515e-01, 4.63647609000806093515e-01},
                    select(r2, Pack{7.85398163397448278999e-01, 7.85398163397448278999e-01},
                           select(r3, Pack{9.82793723247329054082e-01, 9.82793723247329054082e-01},
                                  Pack{1.57079632679489655800e+00, 1.57079632679489655800e+00}))));
  const Pack lo =
      select(r0, Pack{0.0, 0.0},
             select(r1, Pack{2.26987774529616870924e-17, 2.26987774529616870924e-17},
                    select(r2, Pack{3.06161699786838301793e-17, 3.06161699786838301793e-17},
                           select(r3, Pack{1.39033110312309984516e-17, 1.39033110312309984516e-17},
                                  Pack{6.12323399573676603587e-17, 6.12323399573676603587e-17}))));
  const Pack r = num / den;
  const Pack z = r * r, w = z * z;
  const Pack s1 =
      z * (3.33333333333329318027e-01 +
           w * (1.42857142725034663711e-01 +
                w * (9.09088713343650656196e-02 +
                     w * (6.66107313738753120669e-02 +
                          w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
  const Pack s2 =
      w * (-1.99999999998764832476e-01 +
           w * (-1.11111104054623557880e-01 +
                w * (-7.69187620504482999495e-02 +
                     w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
  // atan(t) in [0, pi/2], the small correction term added before the large constant.
  const Pack a = hi - ((r * (s1 + s2) - lo) - r);
  // x < 0: pi - atan(t), pi's tail first.
  const PackBits x_negative = x < 0.0;
  const Pack turned =
      select(x_negative, 3.14159265358979311600e+00 - (a - 1.22464679914735317723e-16), a);
  return select(y < 0.0, -turned, turned);
}

}  // namespace atan2_detail

// out[i] = atan2(y[i], x[i]).
template <std::size_t N>
inline void atan2Packed(const std::array<double, N>& y, const std::array<double, N>& x,
                        std::array<double, N>& out) noexcept {
  using atan2_detail::Pack;
  for (std::size_t i = 0; i < N; i += 2) {
    const bool pair = i + 1 < N;
    const Pack yp = {y[i], pair ? y[i + 1] : 1.0}, xp = {x[i], pair ? x[i + 1] : 1.0};
    const Pack r = atan2_detail::atan2Pack(yp, xp);
    out[i] = r[0];
    if (pair) out[i + 1] = r[1];
  }
  for (std::size_t i = 0; i < N; ++i) {
    const double ay = std::abs(y[i]), ax = std::abs(x[i]);
    // Zeros, infinities and NaN (which fail the comparisons) take the C library's conventions;
    // so do huge values, where the reduction's 3 |y| would overflow.
    if (!(ay > 0.0 && ax > 0.0 && ay < atan2_detail::kMaxPackedArgument &&
          ax < atan2_detail::kMaxPackedArgument))
      out[i] = std::atan2(y[i], x[i]);
  }
}

}  // namespace zemo
