#include "utilities/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimTest, RemovesSpacesOnly) {
  EXPECT_EQ(Trim("  Ali Veli  "), "Ali Veli");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\tx\t"), "\tx\t");
}

}  // namespace
