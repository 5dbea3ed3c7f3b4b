#include "enrichment/search_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;
using Keys = std::vector<int64_t>;
using Among = SearchStatement::Among;

// The statements of `plan` that search `among`.
std::vector<SearchStatement> Statements(const SearchPlan& plan, Among among) {
  std::vector<SearchStatement> out;
  for (const SearchStatement& statement : plan.statements)
    if (statement.among == among) out.push_back(statement);
  return out;
}

// The callers searched among every customer.
Strings Full(const SearchPlan& plan) {
  Strings callers;
  for (const SearchStatement& statement : Statements(plan, Among::kEveryCustomer))
    callers.insert(callers.end(), statement.callers.begin(), statement.callers.end());
  return callers;
}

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
  SearchPlan Plan(const Strings& wanted, const std::vector<int64_t>& changed, size_t max_keys = 600,
                  size_t max_callers = 300) {
    SearchPlanInput in;
    in.trusted = true;
    in.remembered = &remembered_;
    in.changed_count = changed.size();
    in.digits = &digits_;
    in.changed_keys = &changed;
    return PlanSearches(wanted, in, {max_keys, max_callers});
  }

  CustomerDigits digits_;
  std::unordered_set<std::string> remembered_;
};

// By number, a caller is narrowed by its significant digits however it is
// written, and one that is no number matches nobody without a search.
TEST_F(SearchPlanTest, ByNumberCallersAreNarrowedByTheirSignificantDigits) {
  const PhoneRule rule;
  SearchPlanInput in;
  in.digits = &digits_;
  in.phone = &rule;
  const SearchPlan plan = PlanSearches(
      {"0555 12 34", "+90 555-1234", "444 99 99", "0532 000 00 00", "Ayşe", "300"}, in, {600, 300});
  const std::vector<SearchStatement> among = Statements(plan, Among::kCandidates);
  ASSERT_EQ(among.size(), 1u);
  EXPECT_EQ(among[0].callers, (Strings{"0555 12 34", "+90 555-1234", "444 99 99"}));
  Keys keys = among[0].keys;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Keys{1, 2, 3}));
  EXPECT_EQ(plan.unmatched, (Strings{"0532 000 00 00", "Ayşe", "300"}));
  EXPECT_TRUE(Full(plan).empty());

  in.digits = nullptr;  // followed without digits: numbers in full, the rest still unsearched
  const SearchPlan full = PlanSearches({"0555 12 34", "Ayşe"}, in, {600, 300});
  EXPECT_EQ(Full(full), (Strings{"0555 12 34"}));
  EXPECT_EQ(full.unmatched, (Strings{"Ayşe"}));
}

TEST_F(SearchPlanTest, WithoutDigitsOrMemoryEveryCallerIsSearchedInFull) {
  SearchPlanInput in;  // nothing known
  const SearchPlan plan = PlanSearches({"5551234", "Ayşe"}, in, {600, 300});
  EXPECT_EQ(Full(plan), (Strings{"5551234", "Ayşe"}));
  EXPECT_EQ(plan.statements.size(), 2u);  // one statement each
  EXPECT_TRUE(plan.unmatched.empty());
}

TEST_F(SearchPlanTest, DigitsNarrowNewCallersToTheirCandidates) {
  const SearchPlan plan = Plan({"5551234", "1112222", "05551234x"}, {});
  const std::vector<SearchStatement> among = Statements(plan, Among::kCandidates);
  ASSERT_EQ(among.size(), 1u);
  EXPECT_EQ(among[0].callers, Strings{"5551234"});
  EXPECT_EQ(among[0].keys.size(), 2u);
  EXPECT_EQ(among[0].remembered, std::vector<bool>{false});
  EXPECT_EQ(plan.unmatched, Strings{"1112222"});  // no customer's digits hold it
  EXPECT_EQ(plan.narrowed_unsearched, 1u);
  EXPECT_EQ(Full(plan), Strings{"05551234x"});  // not made of digits alone
}

TEST_F(SearchPlanTest, RememberedCallersAreSearchedAgainOnlyWhereCustomersChanged) {
  remembered_ = {"5551234", "4449999", "Ayşe"};
  // Nothing changed: nobody can match them now, and nothing is counted.
  SearchPlan plan = Plan({"5551234", "4449999", "Ayşe"}, {});
  EXPECT_EQ(plan.unmatched, (Strings{"5551234", "4449999", "Ayşe"}));
  EXPECT_EQ(plan.rechecked_unsearched, 0u);
  // Customer 2 changed: only it is searched, and only for the caller it may hold.
  plan = Plan({"5551234", "4449999", "Ayşe"}, {2});
  const std::vector<SearchStatement> among = Statements(plan, Among::kCandidates);
  ASSERT_EQ(among.size(), 1u);
  EXPECT_EQ(among[0].keys, Keys{2});
  EXPECT_EQ(among[0].remembered, std::vector<bool>{true});
  EXPECT_EQ(plan.unmatched, Strings{"4449999"});
  EXPECT_EQ(plan.rechecked_unsearched, 1u);
  // No digits: searched among the changed.
  const std::vector<SearchStatement> changed = Statements(plan, Among::kChangedCustomers);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].callers, Strings{"Ayşe"});
  EXPECT_TRUE(Full(plan).empty());
}

TEST_F(SearchPlanTest, BeyondOneStatementsBoundsTheSearchIsFull) {
  remembered_ = {"Ayşe"};
  // More changed customers than one statement names: the full search costs no more.
  SearchPlan plan = Plan({"Ayşe", "7770000"}, {1, 2, 3}, /*max_keys=*/2);
  EXPECT_TRUE(Statements(plan, Among::kChangedCustomers).empty());
  // More candidates than one statement names: searched in full too.
  EXPECT_EQ(Full(plan), (Strings{"7770000", "Ayşe"}));
  // An untrusted memory remembers nothing.
  SearchPlanInput in;
  in.remembered = &remembered_;
  in.digits = &digits_;
  plan = PlanSearches({"Ayşe"}, in, {600, 300});
  EXPECT_EQ(Full(plan), Strings{"Ayşe"});
}

TEST_F(SearchPlanTest, CallersArePackedIntoAsFewStatementsAsTheBoundsAllow) {
  for (int64_t key = 200; key < 205; ++key) digits_.Set(key, key, "3330000");
  digits_.Settle();
  remembered_ = {"Ayşe", "Bora", "Cem"};
  // Rechecks first, then candidates, then full searches, in the order sent.
  SearchPlan plan = Plan({"Ayşe", "5551234", "Bora", "7770000", "3330000", "Cem", "x1"}, {1},
                         /*max_keys=*/12, /*max_callers=*/2);
  std::vector<Among> order;
  for (const SearchStatement& statement : plan.statements) order.push_back(statement.among);
  EXPECT_EQ(order,
            (std::vector<Among>{Among::kChangedCustomers, Among::kChangedCustomers,
                                Among::kCandidates, Among::kCandidates, Among::kEveryCustomer}));
  // At most two callers a statement.
  EXPECT_EQ(plan.statements[0].callers, (Strings{"Ayşe", "Bora"}));
  EXPECT_EQ(plan.statements[1].callers, Strings{"Cem"});
  EXPECT_EQ(plan.statements[1].remembered, std::vector<bool>{true});
  // 5551234 (keys 1, 2) and 7770000 (ten keys) fit twelve key values;
  // 3330000's five more do not, and start the next statement.
  EXPECT_EQ(plan.statements[2].callers, (Strings{"5551234", "7770000"}));
  EXPECT_EQ(plan.statements[2].keys.size(), 12u);
  EXPECT_EQ(plan.statements[3].callers, Strings{"3330000"});
  Keys keys = plan.statements[3].keys;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Keys{200, 201, 202, 203, 204}));
  EXPECT_EQ(plan.statements[4].callers, Strings{"x1"});

  // Two callers with the same candidates name them once.
  digits_.Set(300, 300, "1234567");
  digits_.Set(301, 301, "1234567");
  digits_.Settle();
  plan = Plan({"1234567", "234567"}, {}, 12, 2);
  ASSERT_EQ(plan.statements.size(), 1u);
  EXPECT_EQ(plan.statements[0].callers, (Strings{"1234567", "234567"}));
  EXPECT_EQ(plan.statements[0].keys.size(), 2u);
}

}  // namespace
