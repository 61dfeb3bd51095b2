// A second sample program: more failures than an exit status can hold.
#include <unittest/unittest.h>

SUITE(FW_MANY) {
  TEST(ThreeHundredFailures) {
    for (int i = 0; i < 300; ++i) CHECK(false);
  }
}
