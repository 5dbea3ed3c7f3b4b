#include "enrichment/search_plan.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

class SearchPlanTest : public testing::Test {
 protected:
  void SetUp() override {
    digits_.Set(1, 11, "5551234");
    digits_.Set(2, 12, "5551234");
    digits_.Set(3, 13, "4449999");
    for (int64_t key = 100; key < 110; ++key) digits_.Set(key, key, "7770000");
    digits_.Settle();
  }
  // A plan with the digits known, `remembered` trusted, and `changed` keys.
  SearchPlan Plan(const Strings& wanted, const std::vector<int64_t>& changed,
                  size_t max_keys = 600) {
    SearchPlanInput in;
    in.trusted = true;
    in.remembered = &remembered_;
    in.changed_count = changed.size();
    in.digits = &digits_;
    in.changed_keys = &changed;
    return PlanSearches(wanted, in, max_keys);
  }

  CustomerDigits digits_;
  std::unordered_set<std::string> remembered_;
};

TEST_F(SearchPlanTest, WithoutDigitsOrMemoryEveryCallerIsSearchedInFull) {
  SearchPlanInput in;  // nothing known
  const SearchPlan plan = PlanSearches({"5551234", "Ayşe"}, in, 600);
  EXPECT_EQ(plan.full, (Strings{"5551234", "Ayşe"}));
  EXPECT_TRUE(plan.unmatched.empty());
  EXPECT_TRUE(plan.among_candidates.empty());
}

TEST_F(SearchPlanTest, DigitsNarrowNewCallersToTheirCandidates) {
  const SearchPlan plan = Plan({"5551234", "1112222", "05551234x"}, {});
  ASSERT_EQ(plan.among_candidates.size(), 1u);
  EXPECT_EQ(plan.among_candidates[0].caller, "5551234");
  EXPECT_EQ(plan.among_candidates[0].keys.size(), 2u);
  EXPECT_FALSE(plan.among_candidates[0].remembered);
  EXPECT_EQ(plan.unmatched, Strings{"1112222"});  // no customer's digits hold it
  EXPECT_EQ(plan.narrowed_unsearched, 1u);
  EXPECT_EQ(plan.full, Strings{"05551234x"});  // not made of digits alone
}

TEST_F(SearchPlanTest, RememberedCallersAreSearchedAgainOnlyWhereCustomersChanged) {
  remembered_ = {"5551234", "4449999", "Ayşe"};
  // Nothing changed: nobody can match them now, and nothing is counted.
  SearchPlan plan = Plan({"5551234", "4449999", "Ayşe"}, {});
  EXPECT_EQ(plan.unmatched, (Strings{"5551234", "4449999", "Ayşe"}));
  EXPECT_EQ(plan.rechecked_unsearched, 0u);
  // Customer 2 changed: only it is searched, and only for the caller it may hold.
  plan = Plan({"5551234", "4449999", "Ayşe"}, {2});
  ASSERT_EQ(plan.among_candidates.size(), 1u);
  EXPECT_EQ(plan.among_candidates[0].keys, std::vector<int64_t>{2});
  EXPECT_TRUE(plan.among_candidates[0].remembered);
  EXPECT_EQ(plan.unmatched, Strings{"4449999"});
  EXPECT_EQ(plan.rechecked_unsearched, 1u);
  EXPECT_EQ(plan.recheck_among_changed, Strings{"Ayşe"});  // no digits: searched among the changed
  EXPECT_TRUE(plan.full.empty());
}

TEST_F(SearchPlanTest, BeyondOneStatementsBoundsTheSearchIsFull) {
  remembered_ = {"Ayşe"};
  // More changed customers than one statement names: the full search costs no more.
  SearchPlan plan = Plan({"Ayşe", "7770000"}, {1, 2, 3}, /*max_keys=*/2);
  EXPECT_TRUE(plan.recheck_among_changed.empty());
  // More candidates than one statement names: searched in full too.
  EXPECT_EQ(plan.full, (Strings{"7770000", "Ayşe"}));
  // An untrusted memory remembers nothing.
  SearchPlanInput in;
  in.remembered = &remembered_;
  in.digits = &digits_;
  plan = PlanSearches({"Ayşe"}, in, 600);
  EXPECT_EQ(plan.full, Strings{"Ayşe"});
}

}  // namespace
