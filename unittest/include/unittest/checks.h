/*
 * Provides the comparison templates behind the check macros. The CheckEqual and CheckClose
 * families test values and, on a mismatch, build a message in a MemoryOutStream and pass it to
 * OnTestFailure; nothing is recorded on success. Scalar and array forms share AreEqual and
 * AreClose, so an array passes only if each of its first count elements does. Failure texts print
 * whole arrays through WriteArray.
 */
#pragma once

#include <cmath>
#include <type_traits>

#include <unittest/memory_out_stream.h>
#include <unittest/test_details.h>
#include <unittest/test_results.h>

namespace UnitTest {

template <typename Value>
bool Check(const Value& value) {
  // !! turns any value usable in a condition, such as a pointer or a type with an explicit bool
  // conversion, into a plain bool.
  return !!value;
}

namespace Detail {
// Equality that does not let -1 equal 4294967295u when signed meets unsigned.
template <typename Expected, typename Actual>
bool AreEqual(const Expected& expected, const Actual& actual) {
  // bool on either side is left to the plain comparison below.
  if constexpr (std::is_integral_v<Expected> && std::is_integral_v<Actual> &&
                !std::is_same_v<Expected, bool> && !std::is_same_v<Actual, bool> &&
                std::is_signed_v<Expected> != std::is_signed_v<Actual>) {
    if constexpr (std::is_signed_v<Expected>) {
      // Example: expected -1 as int and actual 4294967295u give false because -1 >= 0 fails; 4 and
      // 4u both become 4u and compare equal.
      return expected >= 0 && static_cast<std::make_unsigned_t<Expected>>(expected) == actual;
    } else {
      return actual >= 0 && expected == static_cast<std::make_unsigned_t<Actual>>(actual);
    }
  } else {
    // Integers of the same signedness, floating values, bool and class types use their own ==.
    return expected == actual;
  }
}
}  // namespace Detail

template <typename Expected, typename Actual>
void CheckEqual(TestResults& results, const Expected& expected, const Actual& actual,
                const TestDetails& details) {
  if (!Detail::AreEqual(expected, actual)) {
    MemoryOutStream stream;
    stream << "Expected " << expected << " but was " << actual;
    results.OnTestFailure(details, stream.GetText());
  }
}

// When both arguments are char pointers, in any mix of const, these overloads are picked instead
// of the template.
void CheckEqual(TestResults& results, const char* expected, const char* actual,
                const TestDetails& details);
void CheckEqual(TestResults& results, char* expected, char* actual, const TestDetails& details);
void CheckEqual(TestResults& results, char* expected, const char* actual,
                const TestDetails& details);
void CheckEqual(TestResults& results, const char* expected, char* actual,
                const TestDetails& details);

template <typename Expected, typename Actual, typename Tolerance>
bool AreClose(const Expected& expected, const Actual& actual, const Tolerance& tolerance) {
  // Both bounds are inclusive: expected 1.0 with tolerance 0.5 accepts 1.5 and rejects 1.6. A NaN
  // on either side makes both comparisons false, so it never passes.
  return (actual >= (expected - tolerance)) && (actual <= (expected + tolerance));
}

template <typename Expected, typename Actual, typename Tolerance>
void CheckClose(TestResults& results, const Expected& expected, const Actual& actual,
                const Tolerance& tolerance, const TestDetails& details) {
  if (!AreClose(expected, actual, tolerance)) {
    MemoryOutStream stream;
    stream << "Expected " << expected << " +/- " << tolerance << " but was " << actual;
    results.OnTestFailure(details, stream.GetText());
  }
}

namespace Detail {
template <typename Value>
void WriteValue(MemoryOutStream& stream, const Value& value) {
  stream << value;
}
// A '\0' would end the message where it is written: it is shown as the two characters \0.
inline void WriteValue(MemoryOutStream& stream, char value) {
  if (value == '\0')
    stream << "\\0";
  else
    stream << value;
}

template <typename Array>
void WriteArray(MemoryOutStream& stream, const Array& values, int count) {
  // For count 3 this produces "[ 1 2 3 ]", with each value followed by a space.
  stream << "[ ";
  for (int i = 0; i < count; ++i) {
    WriteValue(stream, values[i]);
    stream << " ";
  }
  stream << "]";
}
}  // namespace Detail

template <typename Expected, typename Actual>
void CheckArrayEqual(TestResults& results, const Expected& expected, const Actual& actual,
                     int count, const TestDetails& details) {
  bool equal = true;
  // After the first mismatch, && skips the remaining AreEqual calls. A count of 0 or less compares
  // nothing and passes.
  for (int i = 0; i < count; ++i) equal = equal && Detail::AreEqual(expected[i], actual[i]);
  if (!equal) {
    MemoryOutStream stream;
    stream << "Expected ";
    // On failure all count elements of both arrays are printed, not only the differing ones.
    Detail::WriteArray(stream, expected, count);
    stream << " but was ";
    Detail::WriteArray(stream, actual, count);
    results.OnTestFailure(details, stream.GetText());
  }
}

template <typename Expected, typename Actual, typename Tolerance>
bool ArrayAreClose(const Expected& expected, const Actual& actual, int count,
                   const Tolerance& tolerance) {
  bool close = true;
  // Same short-circuit as the exact form: count <= 0 passes, and any single element outside its
  // band fails the whole array.
  for (int i = 0; i < count; ++i) close = close && AreClose(expected[i], actual[i], tolerance);
  return close;
}

template <typename Expected, typename Actual, typename Tolerance>
void CheckArrayClose(TestResults& results, const Expected& expected, const Actual& actual,
                     int count, const Tolerance& tolerance, const TestDetails& details) {
  if (!ArrayAreClose(expected, actual, count, tolerance)) {
    MemoryOutStream stream;
    stream << "Expected ";
    Detail::WriteArray(stream, expected, count);
    stream << " +/- " << tolerance << " but was ";
    Detail::WriteArray(stream, actual, count);
    results.OnTestFailure(details, stream.GetText());
  }
}

}  // namespace UnitTest
