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

}  // namespace
