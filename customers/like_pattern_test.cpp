#include "customers/like_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeLikeTest, EscapesWildcardsAndTheEscape) {
  EXPECT_EQ(EscapeLike(R"(50%_a[b]\c'd)"), R"(50\%\_a\[b]\\c'd)");
  EXPECT_EQ(EscapeLike("5551234"), "5551234");
  EXPECT_EQ(BracketLikeWildcards(R"(50%_a[b]\c'd)"), R"(50[%][_]a[[]b]\c'd)");
  EXPECT_EQ(BracketLikeWildcards("5551234"), "5551234");
}

}  // namespace
