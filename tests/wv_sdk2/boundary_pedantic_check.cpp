// Compiled with -pedantic-errors: both boundary headers, on their own, are standard C++.
#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <gtest/gtest.h>

namespace {

TEST(BoundaryPedantic, RecordsHaveTheHostsSizesOn32BitBuilds) {
  if (!WV_BOUNDARY_32) {
    GTEST_SKIP() << "64-bit build: the records are widened";
  }
  EXPECT_EQ(sizeof(WVModuleRecord), 48u);
  EXPECT_EQ(sizeof(WVModuleProperties), 24u);
  EXPECT_EQ(sizeof(WVPinProperties), 32u);
  EXPECT_EQ(sizeof(WVEvent), 24u);
  EXPECT_EQ(sizeof(WVProcessHandle), 16u);
  EXPECT_EQ(sizeof(WVProcessInfo), 16u);
  EXPECT_EQ(sizeof(WVGuiRecord), 40u);
}

} // namespace
