// Differential tests: the same random history on two databases, one cycled
// the literal way (every waiting call read and every caller searched among
// every customer, every cycle), one with the memory the agent keeps. Every
// task must end the same after every cycle, whatever the engine's collation
// makes of the text and whoever edits old calls between cycles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "enrichment/cycle.h"
#include "testing/call_data.h"
#include "testing/test_database.h"
#include "utilities/utf8.h"

namespace {

using Random = std::mt19937;

int Pick(Random& random, int n) {
  return static_cast<int>(random() % n);
}

std::string Utf8(char32_t cp) {
  std::string out;
  utf8::Append(cp, out);
  return out;
}

// How a customer's CustomData holds its phone number.
using Rendering = std::function<std::string(const std::string& phone, Random& random)>;

std::string Plain(const std::string& phone, Random& random) {
  return Pick(random, 2) ? "{\"Phone\":\"" + phone + "\"}" : "tel " + phone;
}

// The number with digits of other scripts and compatibility forms, combining
// marks and separators inside it, amid text of other scripts; half of the
// digits stay ASCII, so that some customers match under any collation.
std::string LookAlike(const std::string& phone, Random& random) {
  static const char* const kAround[] = {"tel ", "Тел: ", "هاتف ", "電話", "{\"Phone\":\""};
  static const char32_t kSeparators[] = {'-', ' ', '.', '/', 0x00A0, 0x200B, 0x00AD, 0x2011};
  std::string out = kAround[Pick(random, 5)];
  for (size_t i = 0; i < phone.size(); ++i) {
    const int d = phone[i] - '0';
    if (i > 0 && Pick(random, 8) == 0) out += Utf8(kSeparators[Pick(random, 8)]);
    switch (Pick(random, 16)) {
      case 0:
        out += Utf8(0xFF10 + d);
        break;  // fullwidth
      case 1:
        out += Utf8(0x0660 + d);
        break;  // Arabic-Indic
      case 2:
        out += Utf8(0x0966 + d);
        break;  // Devanagari
      case 3:
        out += Utf8(0x1D7CE + d);
        break;  // mathematical bold, beyond the BMP
      case 4:
        out += Utf8(d == 1 ? 0xB9 : d == 2 ? 0xB2 : d == 3 ? 0xB3 : 0x2070 + d);
        break;
      case 5:
        out += Utf8(d == 0 ? 0x24EA : 0x2460 + d - 1);
        break;  // circled
      case 6:
        out += std::string(1, phone[i]) + Utf8(0x0301);
        break;  // combining acute
      case 7:
        out += std::string(1, phone[i]) + Utf8(0x20E3);
        break;  // combining keycap
      default:
        out += phone[i];
        break;
    }
  }
  return out + (Pick(random, 2) ? "\"}" : " ev");
}

// The number with some of its digits fullwidth, always at least one.
std::string Fullwidth(const std::string& phone, Random& random) {
  const size_t wide = random() % phone.size();
  std::string out = "tel ";
  for (size_t i = 0; i < phone.size(); ++i)
    out +=
        i == wide || Pick(random, 2) ? Utf8(0xFF10 + (phone[i] - '0')) : std::string(1, phone[i]);
  return out;
}

// The national number `n` of a pool of 40, for the number rule.
std::string NationalNumber(int n) {
  return "532610" + std::to_string(1000 + n);
}

// A national number of ten digits as people write it.
std::string Written(const std::string& national, Random& random) {
  const std::string a = national.substr(0, 3), b = national.substr(3, 3), c = national.substr(6, 2),
                    d = national.substr(8);
  switch (Pick(random, 6)) {
    case 0:
      return "0" + a + " " + b + " " + c + " " + d;
    case 1:
      return "+90 (" + a + ") " + b + "-" + c + d;
    case 2:
      return "0090 " + a + " " + b + c + d;
    case 3:
      return "+90 (0) " + a + " " + b + " " + c + " " + d;
    case 4:
      return a + "." + b + "." + c + "." + d;
    default:
      return national;
  }
}

// Its number written some way, and at times a second one after a '/', so
// that customers share numbers and the first by key is put to the test.
std::string WrittenNumbers(const std::string& phone, Random& random) {
  std::string text = "{\"Telefon\":\"" + Written(phone, random);
  if (Pick(random, 3) == 0) text += " / " + Written(NationalNumber(Pick(random, 40)), random);
  return text + "\"}";
}

// `entities`, when given, makes the customers' table afresh on both databases.
void ExpectSameResults(Engine engine, unsigned seed, int rounds, const Rendering& render,
                       const std::string& entities = "", const CallerMatch& match = {}) {
  TestDatabase literal_db(engine), remembering_db(engine);
  if (!literal_db.unavailable().empty()) GTEST_SKIP() << literal_db.unavailable();
  ASSERT_TRUE(literal_db.ok()) << literal_db.error();
  ASSERT_TRUE(remembering_db.ok()) << remembering_db.error();
  if (!entities.empty()) {
    for (TestDatabase* db : {&literal_db, &remembering_db}) {
      db->Exec("DROP TABLE Entities");
      db->Exec(entities);
    }
  }
  Connection literal, remembering;
  ASSERT_TRUE(literal.Open(literal_db.connection_string()).ok());
  ASSERT_TRUE(remembering.Open(remembering_db.connection_string()).ok());
  const auto both = [&](const std::string& sql, const std::vector<Value>& params = {}) {
    literal_db.Exec(sql, params);
    remembering_db.Exec(sql, params);
  };
  Random random(seed);
  const auto pick = [&](int n) { return Pick(random, n); };
  const auto phone = [&](int n) {
    return match.by_number ? NationalNumber(n) : "6" + std::to_string(1000 + n);
  };
  const auto caller_of = [&](int n) {
    return match.by_number ? Written(phone(n), random) : phone(n);
  };
  // Each number is held by one customer at most, so a search has one answer.
  std::map<int, int> holder;     // number -> customer id
  std::map<int, int> number_of;  // customer id -> number
  CycleMemory memory;
  int next_task = 1, next_customer = 1;
  CycleCounts totals;
  for (int round = 0; round < rounds; ++round) {
    for (int n = pick(3); n > 0; --n) {
      const int kind = pick(12);
      std::string caller = caller_of(pick(40));
      if (kind == 1) caller = "  ";
      if (kind == 2) caller = Utf8(0xFF16) + caller.substr(1);  // a fullwidth 6
      const std::string custom_data = kind == 0 ? kCallWithoutCaller : Call(caller);
      for (TestDatabase* db : {&literal_db, &remembering_db})
        db->AddTask(next_task, Value(""), Value(custom_data), Value("2024-01-02 03:04:05"));
      ++next_task;
    }
    const int free_number = pick(40);
    const auto any_customer = [&] {
      auto it = number_of.begin();
      std::advance(it, pick(static_cast<int>(number_of.size())));
      return it;
    };
    switch (pick(8)) {
      case 0:
      case 5:  // customers come more often than they go
        if (!holder.count(free_number)) {
          holder[free_number] = next_customer;
          number_of[next_customer] = free_number;
          const std::string text = render(phone(free_number), random);
          for (TestDatabase* db : {&literal_db, &remembering_db})
            db->AddEntity(next_customer, Value("C" + std::to_string(next_customer)), Value(text));
          ++next_customer;
        }
        break;
      case 1:
        if (!number_of.empty() && !holder.count(free_number)) {
          auto it = any_customer();
          holder.erase(it->second);
          holder[free_number] = it->first;
          it->second = free_number;
          both("UPDATE Entities SET CustomData = ? WHERE Id = ?",
               {Value(render(phone(free_number), random)), Value(std::to_string(it->first))});
        }
        break;
      case 2:
        if (!number_of.empty()) {
          auto it = any_customer();
          const Value names[] = {Value(), Value(""), Value(" "), Value("Renamed")};
          both("UPDATE Entities SET Name = ? WHERE Id = ?",
               {names[pick(4)], Value(std::to_string(it->first))});
        }
        break;
      case 3:
        if (!number_of.empty()) {
          auto it = any_customer();
          holder.erase(it->second);
          both("DELETE FROM Entities WHERE Id = ?", {Value(std::to_string(it->first))});
          number_of.erase(it);
        }
        break;
      case 4:
        if (pick(4) == 0) memory.Forget();
        break;
      default:
        break;
    }
    // Someone edits an old call: the remembering side may have left it
    // waiting, and must act on the edit as the literal side does.
    if (next_task > 1 && pick(3) == 0) {
      const Value id(std::to_string(1 + pick(next_task - 1)));
      const std::string edits[] = {
          "UPDATE Tasks SET Name = '' WHERE Id = ?",
          "UPDATE Tasks SET State = 'x' WHERE Id = ?",
          "UPDATE Tasks SET State = NULL, StateLog = NULL WHERE Id = ?",
          "UPDATE Tasks SET StateLog = '00:00:00' WHERE Id = ?",
          "UPDATE Tasks SET StartDate = '2024-01-02 03:04:06' WHERE Id = ?",
          "UPDATE Tasks SET CustomData = ? WHERE Id = ?",
          "UPDATE Tasks SET CustomData = 'V 6' WHERE Id = ?",
      };
      const int edit = pick(7);
      if (edit == 5)
        both(edits[edit], {Value(Call(caller_of(pick(40)))), id});
      else
        both(edits[edit], {id});
    }
    RunCycle(literal, nullptr, nullptr, match);
    const CycleCounts c = RunCycle(remembering, nullptr, &memory, match).counts;
    totals.rechecked += c.rechecked;
    totals.narrowed += c.narrowed;
    totals.named += c.named;
    const std::string tasks = "SELECT Id, Name, State, StateLog FROM Tasks ORDER BY Id";
    ASSERT_EQ(remembering_db.Rows(tasks), literal_db.Rows(tasks)) << "round " << round;
  }
  // The history did reach every path of the memory, and some calls were named.
  EXPECT_GT(totals.named, 0u);
  EXPECT_GT(totals.rechecked, 0u);
  EXPECT_GT(totals.narrowed, 0u);
}

class CycleEquivalenceTest : public testing::TestWithParam<Engine> {};

TEST_P(CycleEquivalenceTest, PlainNumbers) {
  ExpectSameResults(GetParam(), 7, 300, Plain);
}

TEST_P(CycleEquivalenceTest, LookAlikeDigitsSeparatorsMixedScriptsAndCombiningMarks) {
  ExpectSameResults(GetParam(), 11, 300, LookAlike);
}

// A collation that takes fullwidth digits for digits, so that the database
// itself matches look-alikes and the narrowing by digits is put to the test:
// every customer holds its number with fullwidth digits.
TEST(CycleEquivalenceOnSqlServerTest, FullwidthDigitsUnderAWidthInsensitiveCollation) {
  const std::string entities =
      "CREATE TABLE Entities (Id int IDENTITY PRIMARY KEY, Name nvarchar(255) NULL, "
      "CustomData nvarchar(max) COLLATE Latin1_General_CI_AI NULL)";
  {
    TestDatabase probe(Engine::kSqlServer);
    if (!probe.unavailable().empty()) GTEST_SKIP() << probe.unavailable();
    ASSERT_TRUE(probe.ok()) << probe.error();
    probe.Exec("DROP TABLE Entities");
    probe.Exec(entities);
    probe.AddEntity(1, Value("Wide"),
                    Value("tel 6\xEF\xBC\x91"
                          "000"));  // a fullwidth 1
    ASSERT_EQ(probe.Scalar("SELECT COUNT(*) FROM Entities WHERE CustomData LIKE '%61000%'"), "1")
        << "the collation does not match look-alike digits: the test would prove nothing";
  }
  ExpectSameResults(Engine::kSqlServer, 13, 300, Fullwidth, entities);
}

// Numbers written many ways and shared by customers; a shorter history on
// the servers, where a cycle costs more.
TEST_P(CycleEquivalenceTest, NumbersAsPeopleWriteThem) {
  CallerMatch match;
  match.by_number = true;
  ExpectSameResults(GetParam(), 17, GetParam() == Engine::kSqlite ? 300 : 50, WrittenNumbers, "",
                    match);
}

INSTANTIATE_TEST_SUITE_P(Engines, CycleEquivalenceTest, testing::ValuesIn(TestEngines()),
                         EngineParamName());

}  // namespace
