#include "customers/phone_number.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const PhoneRule kTurkey{"90", "0"};
const PhoneRule kGermany{"49", "0"};
const PhoneRule kNorthAmerica{"1", "1"};

TEST(SignificantNumberTest, ReadsTheWaysPeopleWriteANumber) {
  const struct {
    const char* caller;
    PhoneRule rule;
    const char* significant;
  } cases[] = {
      {"0532 555 12 34", kTurkey, "5325551234"},
      {"+90 (532) 555-1234", kTurkey, "5325551234"},
      {"(0216) 555 01 01", kTurkey, "2165550101"},
      {"0090 532 5551234", kTurkey, "5325551234"},
      {"5325551234", kTurkey, "5325551234"},
      {"+90 (0) 532 555 12 34", kTurkey, "5325551234"},
      {"532.555.12.34", kTurkey, "5325551234"},
      {"  0532/555 12 34\t", kTurkey, "5325551234"},
      {"(+90) 532 555 12 34", kTurkey, "5325551234"},
      {"555 12 34", kTurkey, "5551234"},  // the shortest that names a line
      // Another country's number keeps its international digits.
      {"+49 30 1234567", kTurkey, "+49301234567"},
      {"0049 30 1234567", kTurkey, "+49301234567"},
      {"+1 (212) 555-0100", kTurkey, "+12125550100"},
      {"+90 532 555 12 34", kGermany, "+905325551234"},
      // The rule is the site's own.
      {"030 1234567", kGermany, "301234567"},
      {"+49 (0)30 1234567", kGermany, "301234567"},
      {"1 (212) 555-0100", kNorthAmerica, "2125550100"},
      {"+1 212 555 0100", kNorthAmerica, "2125550100"},
      {"0532 555 12 34", PhoneRule{"90", ""}, "05325551234"},
      // Digits of other scripts are read as their digits.
      {"\xD9\xA0\xD9\xA5\xD9\xA3\xD9\xA2 \xD9\xA5\xD9\xA5\xD9\xA5 \xD9\xA1\xD9\xA2 "
       "\xD9\xA3\xD9\xA4",
       kTurkey, "5325551234"},  // Arabic-Indic
      {"\xEF\xBC\x90\xEF\xBC\x95\xEF\xBC\x93\xEF\xBC\x92 555 12 34", kTurkey,
       "5325551234"},  // fullwidth
      {"0532\xC2\xA0"
       "555 12 34",
       kTurkey, "5325551234"},  // a no-break space
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignificantNumber(c.caller, c.rule), c.significant) << c.caller;
}

TEST(SignificantNumberTest, TextAndShortValuesAreNoNumber) {
  const char* const callers[] = {
      "",
      "   ",
      "5",
      "300",
      "12345",
      "0555 12 3",  // six significant digits
      "+90 532",
      "00",
      "+",
      "Ayşe Yılmaz",
      "0532 555 12 34 ev",
      "tel 0532 555 12 34",
      "0532 555 12 34 +90",
      "++90 532 555 12 34",
      "0532_555_12_34",
      "\xFF"
      "0532 555 12 34",             // a malformed byte
      "0532 555 12 3\xE2\x91\xA9",  // a circled ten folds to two digits
      "0532 555 12 3\xCC\x81"
      "4",  // a combining mark
  };
  for (const char* caller : callers) EXPECT_EQ(SignificantNumber(caller, kTurkey), "") << caller;
}

// Each written form, in a customer's record, holds the number of each
// other form as a caller value; and nothing holds a short value.
TEST(HoldsNumberTest, EveryWrittenFormHoldsEveryOtherAsACaller) {
  const char* const forms[] = {
      "0532 555 12 34",        "+90 (532) 555-1234", "0090 532 5551234", "5325551234",
      "+90 (0) 532 555 12 34", "532.555.12.34",      "05325551234",      "0532-555-1234",
  };
  for (const char* written : forms) {
    const std::string record = std::string(R"({"Phone":")") + written + R"(","Adres":"No 5/3"})";
    for (const char* caller : forms)
      EXPECT_TRUE(HoldsNumber(record, SignificantNumber(caller, kTurkey), kTurkey))
          << record << " / " << caller;
  }
}

TEST(HoldsNumberTest, ARecordHoldsItsNumbersAndNoOthers) {
  const struct {
    const char* record;
    const char* caller;
    bool held;
  } cases[] = {
      // Numbers side by side, split at '/' or told apart by other text.
      {"0532 555 12 34 / 0216 555 01 01", "(0216) 555 01 01", true},
      {"0532 555 12 34 / 0216 555 01 01", "0532 555 12 34", true},
      {"0532 555 12 34/0216 555 01 01", "0216 555 01 01", true},
      {"Cep: 05325551234, Ev: 02165550101", "0216 555 01 01", true},
      {"0216 555 01 01+90 532 555 12 34", "05325551234", true},
      {"0216 555 01 01+90 532 555 12 34", "02165550101", true},
      {"0532 555 12 34 dahili 12", "0532 555 12 34", true},
      // Only the whole number: not a part of it, nor more than it.
      {"0532 555 12 34", "555 12 34", false},
      {"0532 555 12 34", "532 555 12 3", false},
      {"532 555 12 34 5", "0532 555 12 34", false},
      {"tel0532 555 12 34x", "0532 555 12 34", true},
      // Another country's number matches only itself.
      {"+49 30 1234567", "+49301234567", true},
      {"0049 30 1234567", "+49301234567", true},
      {"+49 30 1234567", "030 1234567", false},
      {"030 1234567", "+49 30 1234567", false},
      {"+1 (212) 555-0100", "+1 212 555 0100", true},
      {"+1 (212) 555-0100", "0212 555 01 00", false},
      // Short values and text name nobody.
      {"Kat 5 Daire 300, 12345", "5", false},
      {"Kat 5 Daire 300, 12345", "300", false},
      {"Kat 5 Daire 300, 12345", "12345", false},
      {"Ayşe 0532 555 12 34", "Ayşe", false},
      {"", "0532 555 12 34", false},
      {"\xFF\xFE\xE2\x82", "0532 555 12 34", false},
  };
  for (const auto& c : cases) {
    const std::string caller = SignificantNumber(c.caller, kTurkey);
    EXPECT_EQ(HoldsNumber(c.record, caller, kTurkey), c.held) << c.record << " / " << c.caller;
    // The numbers a record is listed with are those it holds.
    const std::vector<std::string> numbers = NumbersIn(c.record, kTurkey);
    EXPECT_EQ(!caller.empty() && std::count(numbers.begin(), numbers.end(), caller) > 0, c.held)
        << c.record << " / " << c.caller;
  }
}

TEST(HoldsNumberTest, NationalDigitsEqualToAForeignNumberAreAnotherNumber) {
  // 0451 234 56 78 is national; +45 12 34 56 78 is Danish: the same ten digits.
  EXPECT_FALSE(
      HoldsNumber("0451 234 56 78", SignificantNumber("+45 12 34 56 78", kTurkey), kTurkey));
  EXPECT_FALSE(
      HoldsNumber("+45 12 34 56 78", SignificantNumber("0451 234 56 78", kTurkey), kTurkey));
}

TEST(DigitsOfTest, DropsTheMarkOfAnotherCountry) {
  EXPECT_EQ(DigitsOf("+49301234567"), "49301234567");
  EXPECT_EQ(DigitsOf("5325551234"), "5325551234");
}

}  // namespace
