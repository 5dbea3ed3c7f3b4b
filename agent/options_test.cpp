#include "agent/options.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionsTest, ReadsEveryOptionInBothForms) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions(
      {"--settings", "/x/s.txt", "--odbc-driver=FreeTDS", "--once", "--verbose", "--log", "a.log"},
      &o, &error))
      << error;
  EXPECT_EQ(o.log_path, "a.log");
  EXPECT_EQ(o.settings_path, "/x/s.txt");
  EXPECT_EQ(o.odbc_driver, "FreeTDS");
  EXPECT_TRUE(o.once);
  EXPECT_TRUE(o.verbose);
  Options none;
  ASSERT_TRUE(ParseOptions({}, &none, &error));
  EXPECT_TRUE(none.settings_path.empty());
  EXPECT_FALSE(none.once);
}

TEST(OptionsTest, RefusesWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string>> bad = {{"--bogus"}, {"--settings"}, {"--once=yes"},
                                                     {"extra"},   {"--log"},      {"--log="}};
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
