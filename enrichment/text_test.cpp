#include "enrichment/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeOfDayTest, GivesHoursMinutesSecondsWhateverTheForm) {
  struct Case {
    Value start;
    Value expected;
  } cases[] = {
      {Value(DateTime{2023, 10, 4, 14, 35, 12, 500000000}), Value("14:35:12")},
      {Value(DateTime{2023, 10, 4, 0, 0, 0, 0}), Value("00:00:00")},  // midnight is a time too
      {Value(DateTime{2023, 10, 4, 9, 5, 7, 0}), Value("09:05:07")},
      {Value(), Value()},
      {Value("2023-10-04 14:35:12.123"), Value("14:35:12")},
      {Value("2023-10-04T08:01"), Value("08:01:00")},
      {Value("2023-10-04"), Value("00:00:00")},
      {Value("2023-10-04 14:35:12.1234567 +02:00"), Value("14:35:12")},  // with its offset
      {Value("14:35:12.1234567"), Value("14:35:12")},                    // a time alone
      {Value("14:35:12"), Value("14:35:12")},
      {Value("04.10.2023 14:35:12"), Value("14:35:12")},  // other text: characters 12 to 19
      {Value("short"), Value("")},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeOfDay(c.start), c.expected) << c.expected.text();
}

// Characters are counted as nvarchar counts them, one per UTF-16 code unit,
// and a cut never splits a character.
TEST(CutToColumnTest, CountsUtf16UnitsAndKeepsCharactersWhole) {
  const struct {
    std::string text;
    size_t limit;
    std::string cut;
  } cases[] = {
      {"Ayşe Yılmaz", 0, "Ayşe Yılmaz"},  // no limit
      {"Ayşe Yılmaz", 11, "Ayşe Yılmaz"},
      {"Ayşe Yılmaz", 4, "Ayşe"},
      {"a😀b", 2, "a"},  // the pair takes two units
      {"a😀b", 3, "a😀"},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutToColumn(c.text, c.limit), c.cut) << c.text << " " << c.limit;
    EXPECT_EQ(FitsColumn(c.text, c.limit), c.cut == c.text) << c.text << " " << c.limit;
  }
}

}  // namespace
