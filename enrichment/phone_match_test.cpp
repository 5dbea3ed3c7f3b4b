// Callers matched as telephone numbers, through whole cycles, by the plain
// lookup and by the remembering search, on every engine.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/engine_test.h"

namespace {

CallerMatch ByNumber() {
  CallerMatch match;
  match.by_number = true;
  return match;
}

// One number as a customer's record writes it and as a caller sends it;
// the other way round too, unless the record holds two numbers.
struct WrittenPair {
  const char* record;
  const char* caller;
  bool both_ways = true;
};

// Each pair is a number of its own; the text rule finds none of them.
const WrittenPair kPairs[] = {
    {"0532 555 12 34", "+90 (532) 555-1234"},
    {"+90 (533) 555-1234", "0533 555 12 34"},
    {"(0216) 555 01 01", "2165550101"},
    {"0090 534 5551234", "0534 555 1234"},
    {"5355551234", "0090 535 555 12 34"},
    {"+90 (0) 536 555 12 34", "536.555.12.34"},
    {"537.555.12.34", "+90 (0) 537 555 12 34"},
    {"0538 555 12 34 / 0216 555 02 02", "(0216) 555 02 02", false},
    {"+49 30 1234567", "+49301234567"},
    {"0049 30 7654321", "+49 30 7654321"},
    {"+1 (212) 555-0100", "+1 212 555 0100"},
};

// Values a number rule never matches, though the text rule finds them.
const char* const kNoNumbers[] = {"5", "300", "12345", "Ayşe"};
const char kShortValuesRecord[] = R"({"Ad":"Ayşe","Adres":"Kat 5 No 300","PK":"12345"})";

class PhoneMatchTest : public EngineTest {
 protected:
  // The name a call got; empty when none.
  std::string NameOf(int task) {
    const std::string row = fixture_->Task(task);
    return row.substr(0, row.find('|'));
  }
  void Empty() {
    fixture_->Exec("DELETE FROM Tasks");
    fixture_->Exec("DELETE FROM Entities");
  }
  // One cycle, remembering across them in `memory` when given.
  void Cycle(const CallerMatch& match, CycleMemory* memory) {
    const CycleResult r = RunCycle(db_, nullptr, memory, match);
    ASSERT_TRUE(r.query.ok()) << r.query.ToString();
    ASSERT_EQ(r.counts.failures, 0u);
  }
};

TEST_P(PhoneMatchTest, WrittenFormsNameTheirCallsBothWaysAndTextStaysAsItWas) {
  for (const bool remembering : {false, true}) {
    for (const bool by_number : {true, false}) {
      for (const bool record_first : {true, false}) {
        SCOPED_TRACE(std::string(remembering ? "remembering" : "plain") +
                     (by_number ? ", by number" : ", as text") +
                     (record_first ? ", record as written" : ", caller written in the record"));
        Empty();
        std::vector<std::string> records;
        int id = 1;
        for (const WrittenPair& pair : kPairs) {
          const std::string record = record_first ? pair.record : pair.caller;
          const std::string caller = record_first ? pair.caller : pair.record;
          fixture_->AddEntity(id, Value("C" + std::to_string(id)),
                              Value(R"({"Telefon":")" + record + R"("})"));
          fixture_->AddTask(id, Value(""), Value(Call(caller)), Value("2024-01-02 03:04:05"));
          records.push_back(record);
          ++id;
        }
        const int short_customer = id;
        fixture_->AddEntity(short_customer, Value("Short"), Value(kShortValuesRecord));
        for (const char* value : kNoNumbers)
          fixture_->AddTask(id++, Value(""), Value(Call(value)), Value("2024-01-02 03:04:05"));
        CycleMemory memory;
        Cycle(by_number ? ByNumber() : CallerMatch(), remembering ? &memory : nullptr);
        for (int task = 1; task < id; ++task) {
          const bool pair = task < short_customer;
          const std::string caller = !pair          ? kNoNumbers[task - short_customer]
                                     : record_first ? kPairs[task - 1].caller
                                                    : kPairs[task - 1].record;
          if (by_number) {
            const bool named = pair && (record_first || kPairs[task - 1].both_ways);
            EXPECT_EQ(NameOf(task), named ? "C" + std::to_string(task) : "") << caller;
            continue;
          }
          // The text rule: any customer whose record contains the caller value as it is.
          std::set<std::string> containing;
          for (size_t i = 0; i < records.size(); ++i)
            if (records[i].find(caller) != std::string::npos)
              containing.insert("C" + std::to_string(i + 1));
          if (std::string(kShortValuesRecord).find(caller) != std::string::npos)
            containing.insert("Short");
          if (containing.empty())
            EXPECT_EQ(NameOf(task), "") << caller;
          else
            EXPECT_TRUE(containing.count(NameOf(task))) << caller << ": " << NameOf(task);
        }
        if (!by_number) EXPECT_EQ(NameOf(short_customer + 1), "Short");  // "300"
      }
    }
  }
}

TEST_P(PhoneMatchTest, ANumberTwoCustomersShareNamesTheFirstByKey) {
  for (const bool remembering : {false, true}) {
    SCOPED_TRACE(remembering ? "remembering" : "plain");
    Empty();
    // The later key is stored first, so that no engine finds the first by key by chance.
    fixture_->AddEntity(21, Value("Second"), Value("Cep +90 540 555 1234"));
    fixture_->AddEntity(7, Value("First"), Value(R"({"Telefon":"0540 555 12 34"})"));
    fixture_->AddEntity(3, Value("Part only"), Value(R"({"Telefon":"0540 555 12 345"})"));
    fixture_->AddTask(1, Value(""), Value(Call("5405551234")), Value("2024-01-02 03:04:05"));
    CycleMemory memory;
    Cycle(ByNumber(), remembering ? &memory : nullptr);
    EXPECT_EQ(NameOf(1), "First");
  }
}

// A caller no customer holds is remembered; a customer added with its number,
// written another way, names the waiting call at the next cycle.
TEST_P(PhoneMatchTest, AWaitingCallIsNamedOnceACustomerHoldsItsNumber) {
  CycleMemory memory;
  fixture_->AddEntity(1, Value("Other"), Value("0532 555 12 35"));
  fixture_->AddTask(1, Value(""), Value(Call("0532 555 12 34")), Value("2024-01-02 03:04:05"));
  Cycle(ByNumber(), &memory);
  EXPECT_EQ(NameOf(1), "");
  fixture_->AddEntity(9, Value("Later"), Value("+90 (532) 555-1234 / 0216 555 01 01"));
  fixture_->AddEntity(8, Value("Earlier"), Value("5325551234"));
  Cycle(ByNumber(), &memory);
  EXPECT_EQ(NameOf(1), "Earlier");
}

INSTANTIATE_TEST_SUITE_P(Engines, PhoneMatchTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
