// Sine and cosine of several angles at once, two per vector lane pair: every pass over the chain
// takes those of the six joint angles, and the scalar library calls were the larger part of a
// forward pass. Each result is within 1 ulp of the exact value and so at most 2 ulp from the C
// library's (the kinematics tests measure it); NaN stays NaN.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zemo {

namespace sincos_detail {

using Pack = double __attribute__((vector_size(16)));
using PackBits = long long __attribute__((vector_size(16)));

// Beyond this the argument goes to the C library: the reduction below keeps its accuracy only
// while k pi/2 is formed exactly (a few hundred turns), far beyond any joint angle.
constexpr double kMaxFastArgument = 1024.0;  // [rad]
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kPio2_1 + kPio2_2 + kPio2_3 + kPio2Tail, the first three with 33 significant bits, so
// that k times each is exact for |k| < 2^20.
constexpr double kPio2_1 = 0x1.921fb544p+0;
constexpr double kPio2_2 = 0x1.0b4611a6p-34;
constexpr double kPio2_3 = 0x1.3198a2ep-69;
constexpr double kPio2Tail = 0x1.b839a252049c1p-104;
// Adding 1.5 * 2^52 rounds to an integer (nearest, ties to even) held in the low mantissa bits.
constexpr double kRoundShift = 0x1.8p52;

// Rounding error of s = a + b (s already computed), exact for any magnitudes.
inline Pack twoSumError(Pack a, Pack b, Pack s) {
  const Pack bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

// The polynomial parts of the kernels below: sin r = r + r^3 (S1 + z sinTail), cos r = 1 - z/2 +
// z cosTail, z = r^2, w = z^2 (minimax, degree 13 and 14).
constexpr double kSin1 = -1.66666666666666324348e-01;
inline Pack sinTail(Pack z, Pack w) {
  return 8.33333333332248946124e-03 +
         z * (-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06) +
         z * w * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10);
}
inline Pack cosTail(Pack z, Pack w) {
  return z * (4.16666666666666019037e-02 +
              z * (-1.38888888888741095749e-03 + z * 2.48015872894767294178e-05)) +
         w * w *
             (-2.75573143513906633035e-07 +
              z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11));
}

// k = x 2/pi rounded to the nearest integer, its low bits (the quadrant) in quadrant.
inline Pack nearestQuadrant(Pack x, PackBits& quadrant) {
  const Pack shifted = x * kTwoOverPi + kRoundShift;
  std::memcpy(&quadrant, &shifted, sizeof quadrant);
  return shifted - kRoundShift;
}

// sin and cos of k pi/2 + r from those of r: the quadrant's swap and signs, in SSE2 integer lanes.
inline void toQuadrant(Pack s, Pack c, PackBits quadrant, Pack& s_out, Pack& c_out) {
  PackBits s_bits, c_bits;
  std::memcpy(&s_bits, &s, sizeof s_bits);
  std::memcpy(&c_bits, &c, sizeof c_bits);
  // All ones where the quadrant is odd (64-bit compares are not in SSE2, a negation is).
  const PackBits swap = -(quadrant & 1);
  const PackBits flip = s_bits ^ c_bits;
  PackBits sin_bits = s_bits ^ (flip & swap);
  PackBits cos_bits = c_bits ^ (flip & swap);
  sin_bits ^= (quadrant & 2) << 62;
  cos_bits ^= ((quadrant + 1) & 2) << 62;
  std::memcpy(&s_out, &sin_bits, sizeof s_out);
  std::memcpy(&c_out, &cos_bits, sizeof c_out);
}

// sin and cos of x in [-pi/4, pi/4] given as hi + lo (|lo| well below ulp(hi)), the tail entering
// through the first-order term.
inline void sinCosKernel(Pack hi, Pack lo, Pack& s, Pack& c) {
  const Pack z = hi * hi, w = z * z, v = z * hi;
  const Pack rs = sinTail(z, w);
  s = hi - ((z * (0.5 * lo - v * rs) - lo) - v * kSin1);
  const Pack rc = cosTail(z, w);
  const Pack hz = 0.5 * z, one_minus_hz = 1.0 - hz;
  c = one_minus_hz + (((1.0 - one_minus_hz) - hz) + (z * rc - hi * lo));
}

// Two lanes: x = k pi/2 + r with r in [-pi/4, pi/4] carried to about 100 bits, then the kernel
// and the quadrant's swap and signs.
inline void sinCosPack(Pack x, Pack& s_out, Pack& c_out) {
  PackBits quadrant;
  const Pack k = nearestQuadrant(x, quadrant);
  const Pack t1 = x - k * kPio2_1;
  const Pack b2 = -(k * kPio2_2);
  const Pack t2 = t1 + b2;
  const Pack b3 = -(k * kPio2_3);
  const Pack t3 = t2 + b3;
  const Pack tail = (twoSumError(t1, b2, t2) + twoSumError(t2, b3, t3)) - k * kPio2Tail;
  const Pack hi = t3 + tail;
  const Pack lo = (t3 - hi) + tail;
  Pack s, c;
  sinCosKernel(hi, lo, s, c);
  toQuadrant(s, c, quadrant, s_out, c_out);
}

// kernel(x pack, sin pack, cos pack) over x two at a time (an odd last angle is paired with 0).
template <std::size_t N, class Kernel>
inline void forEachPack(const std::array<double, N>& x, std::array<double, N>& s,
                        std::array<double, N>& c, Kernel&& kernel) {
  for (std::size_t i = 0; i < N; i += 2) {
    const Pack xp = {x[i], i + 1 < N ? x[i + 1] : 0.0};
    Pack sp, cp;
    kernel(xp, sp, cp);
    s[i] = sp[0];
    c[i] = cp[0];
    if (i + 1 < N) {
      s[i + 1] = sp[1];
      c[i + 1] = cp[1];
    }
  }
}

}  // namespace sincos_detail

// s[i] = sin(x[i]), c[i] = cos(x[i]).
template <std::size_t N>
inline void sinCos(const std::array<double, N>& x, std::array<double, N>& s,
                   std::array<double, N>& c) noexcept {
  sincos_detail::forEachPack(x, s, c, sincos_detail::sinCosPack);
  for (std::size_t i = 0; i < N; ++i)
    if (!(std::abs(x[i]) <= sincos_detail::kMaxFastArgument)) {
      s[i] = std::sin(x[i]);
      c[i] = std::cos(x[i]);
    }
}

namespace sincos_detail {

// Bounded variant: the dynamics take every joint's sine and cosine on each call, and their angles
// stay within a few turns of zero, where a reduction without the error-free sums above keeps the
// results within 2 ulp of the C library's (measured by the dynamics tests).
constexpr double kMaxBoundedArgument = 64.0;  // [rad]
// pi/2 - kPio2_1 - kPio2_2 to 53 bits.
constexpr double kPio2_3Full = 0x1.3198a2e037073p-69;

// x = k pi/2 + r: x - k kPio2_1 is exact (Sterbenz) and so is the next step wherever it cancels
// (where r is small), so r keeps its relative accuracy at every multiple of pi/2 in range; then the
// kernel without a tail term and the quadrant's swap and signs.
inline void sinCosPackBounded(Pack x, Pack& s_out, Pack& c_out) {
  PackBits quadrant;
  const Pack k = nearestQuadrant(x, quadrant);
  const Pack r = ((x - k * kPio2_1) - k * kPio2_2) - k * kPio2_3Full;
  const Pack z = r * r, w = z * z;
  const Pack s = r + z * r * (kSin1 + z * sinTail(z, w));
  const Pack hz = 0.5 * z, one_minus_hz = 1.0 - hz;
  const Pack c = one_minus_hz + (((1.0 - one_minus_hz) - hz) + z * cosTail(z, w));
  toQuadrant(s, c, quadrant, s_out, c_out);
}

}  // namespace sincos_detail

// The same for angles a joint can reach: within 2 ulp of the C library for |x[i]| <= 64 rad,
// larger arguments, infinities and NaN go to the C library.
template <std::size_t N>
inline void sinCosBounded(const std::array<double, N>& x, std::array<double, N>& s,
                          std::array<double, N>& c) noexcept {
  using sincos_detail::Pack;
  using sincos_detail::PackBits;
  const Pack limit = {sincos_detail::kMaxBoundedArgument, sincos_detail::kMaxBoundedArgument};
  const PackBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  PackBits inside = {-1, -1};
  sincos_detail::forEachPack(x, s, c, [&](Pack xp, Pack& sp, Pack& cp) {
    PackBits bits;
    std::memcpy(&bits, &xp, sizeof bits);
    bits &= magnitude;
    Pack abs_x;
    std::memcpy(&abs_x, &bits, sizeof abs_x);
    inside &= abs_x <= limit;
    sincos_detail::sinCosPackBounded(xp, sp, cp);
  });
  if (__builtin_expect((inside[0] & inside[1]) == 0, 0))
    for (std::size_t i = 0; i < N; ++i)
      if (!(std::abs(x[i]) <= sincos_detail::kMaxBoundedArgument)) {
        s[i] = std::sin(x[i]);
        c[i] = std::cos(x[i]);
      }
}

}  // namespace zemo
