#include "agent/options.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionsTest, ReadsEveryOptionInBothForms) {
  Options o;
  const Status parsed = ParseOptions(
      {"--settings", "/x/s.txt", "--odbc-driver=FreeTDS", "--once", "--verbose", "--log", "a.log"},
      &o);
  ASSERT_TRUE(parsed.ok()) << parsed.ToString();
  EXPECT_EQ(o.log_path, "a.log");
  EXPECT_EQ(o.settings_path, "/x/s.txt");
  EXPECT_EQ(o.odbc_driver, "FreeTDS");
  EXPECT_TRUE(o.once);
  EXPECT_TRUE(o.verbose);
  Options none;
  ASSERT_TRUE(ParseOptions({}, &none).ok());
  EXPECT_TRUE(none.settings_path.empty());
  EXPECT_FALSE(none.once);
}

TEST(OptionsTest, MatchesAsTextUnlessToldPhoneWithTheSitesRule) {
  Options o;
  ASSERT_TRUE(ParseOptions({}, &o).ok());
  EXPECT_FALSE(o.match.by_number);
  EXPECT_EQ(o.match.rule.country_code, "90");
  EXPECT_EQ(o.match.rule.trunk_prefix, "0");
  const Status parsed =
      ParseOptions({"--match", "phone", "--country-code=49", "--trunk-prefix="}, &o);
  ASSERT_TRUE(parsed.ok()) << parsed.ToString();
  EXPECT_TRUE(o.match.by_number);
  EXPECT_EQ(o.match.rule.country_code, "49");
  EXPECT_EQ(o.match.rule.trunk_prefix, "");
  ASSERT_TRUE(ParseOptions({"--match=text"}, &o).ok());
  EXPECT_FALSE(o.match.by_number);
}

TEST(OptionsTest, RefusesWhatItDoesNotKnow) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--settings"}, "option --settings needs a value"},
      {{"--once=yes"}, "option --once takes no value"},
      {{"extra"}, "unknown option extra"},
      {{"--log"}, "option --log needs a value"},
      {{"--log="}, "option --log needs a value"},
      {{"--match", "fuzzy"}, "option --match takes text or phone, not fuzzy"},
      {{"--match="}, "option --match needs a value"},
      {{"--country-code", "+90"}, "option --country-code takes 1 to 3 digits"},
      {{"--country-code", "9012"}, "option --country-code takes 1 to 3 digits"},
      {{"--country-code="}, "option --country-code takes 1 to 3 digits"},
      {{"--trunk-prefix", "0a"}, "option --trunk-prefix takes at most 3 digits"},
      {{"--trunk-prefix"}, "option --trunk-prefix needs a value"},
  };
  for (const auto& c : bad) {
    Options o;
    const Status parsed = ParseOptions(c.args, &o);
    EXPECT_TRUE(parsed.IsUsage()) << c.args[0];
    EXPECT_EQ(parsed.message(), c.error);
  }
}

}  // namespace
