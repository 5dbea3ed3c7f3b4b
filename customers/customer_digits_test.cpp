#include "customers/customer_digits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

std::vector<int64_t> Sorted(std::vector<int64_t> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Against a plain map searched one by one, through additions, changes and
// removals before and after the run index is rebuilt.
TEST(CustomerDigitsTest, CandidatesAreExactlyTheCustomersHoldingTheDigits) {
  std::mt19937 random(3);
  const auto digits = [&](int length) {
    std::string d;
    for (int i = 0; i < length; ++i) d += static_cast<char>('0' + random() % 4);
    return d;
  };
  CustomerDigits index;
  std::map<int64_t, std::string> truth;
  for (int round = 0; round < 60; ++round) {
    for (int n = 0; n < 80; ++n) {
      const int64_t key = static_cast<int64_t>(random() % 400) - 100;
      if (random() % 5 == 0) {
        index.Remove(key);
        truth.erase(key);
      } else {
        truth[key] = digits(random() % 12);
        index.Set(key, 0, truth[key]);
      }
    }
    if (round % 3 == 0) index.Settle();
    ASSERT_EQ(index.size(), truth.size());
    for (int q = 0; q < 20; ++q) {
      const std::string wanted = digits(1 + random() % 6);
      std::vector<int64_t> expected;
      for (const auto& [key, d] : truth)
        if (d.find(wanted) != std::string::npos) expected.push_back(key);
      ASSERT_EQ(Sorted(index.Candidates(wanted)), expected) << wanted << " round " << round;
      for (int64_t key : expected) ASSERT_TRUE(index.MayHold(key, wanted));
    }
  }
  for (const auto& [key, d] : truth) EXPECT_EQ(index.DigitsOf(key), d);
}

// What the copy keeps is bounded by the agent: a customer with a million
// digits keeps none of them and is a candidate for every caller, whether
// indexed or not, so that the server's search decides for it; a change of
// its digits is still told.
TEST(CustomerDigitsTest, ACustomerWithMoreDigitsThanARecordHoldsKeepsNoneAndMayHoldAny) {
  CustomerDigits index;
  const std::string million(1000000, '7');
  index.Set(1, 0, "5551234");
  index.Set(2, 0, million);
  EXPECT_EQ(Sorted(index.Candidates("5551234")), (std::vector<int64_t>{1, 2}));
  index.Settle();
  EXPECT_EQ(Sorted(index.Candidates("5551234")), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(Sorted(index.Candidates("99")), (std::vector<int64_t>{2}));
  EXPECT_TRUE(index.MayHold(2, "5550000"));
  EXPECT_EQ(index.DigitsOf(2), "");
  EXPECT_LT(index.MemoryUsage(), 200000u);
  EXPECT_TRUE(index.Unchanged(2, million));
  EXPECT_FALSE(index.Unchanged(2, million + "1"));
  index.Set(2, 0, "5559999");  // short again: kept, and only itself
  EXPECT_EQ(Sorted(index.Candidates("5551234")), (std::vector<int64_t>{1}));
  index.Remove(1);
  index.Set(3, 0, million);
  index.Remove(3);
  EXPECT_TRUE(index.Candidates("5551234").empty());
}

}  // namespace
