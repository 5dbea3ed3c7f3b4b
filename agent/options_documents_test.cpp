// The options are written down three times besides the parser: the usage
// text, the manual page and the manual. Each must list every option, once
// per item, and only options the program takes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "agent/options.h"

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif

namespace {

using Names = std::set<std::string>;

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Listing(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The usage's items are the lines that begin with two blanks and an option.
Names InUsage() {
  Names names;
  std::istringstream lines(kUsage);
  const std::regex item("^  (--[a-z][a-z-]*)");
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, item)) names.insert(m[1]);
  return names;
}

// The manual page's items are the tagged paragraphs (.TP) of its OPTIONS
// section, whose tag line names the option, with its hyphens escaped.
Names InManualPage() {
  Names names;
  std::istringstream lines(SourceFile("packaging/mutfaknotgonder.1"));
  const std::regex item("^\\.BI? (--[a-z][a-z-]*)");
  bool in_options = false;
  std::string previous;
  std::smatch m;
  for (std::string line; std::getline(lines, line); previous = line) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    const std::string plain = std::regex_replace(line, std::regex("\\\\-"), "-");
    if (in_options && previous == ".TP" && std::regex_search(plain, m, item)) names.insert(m[1]);
  }
  return names;
}

// The manual's items are the list items of its "Options" section.
Names InManual() {
  Names names;
  std::istringstream lines(SourceFile("docs/manual.md"));
  const std::regex item("^- `(--[a-z][a-z-]*)");
  bool in_options = false;
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) in_options = line == "## Options";
    if (in_options && std::regex_search(line, m, item)) names.insert(m[1]);
  }
  return names;
}

TEST(OptionsDocumentsTest, UsageManualPageAndManualListTheSameOptions) {
  const Names usage = InUsage(), manual_page = InManualPage(), manual = InManual();
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(manual_page, usage) << "packaging/mutfaknotgonder.1 lists: " << Listing(manual_page)
                                << "\nthe usage text lists: " << Listing(usage);
  EXPECT_EQ(manual, usage) << "docs/manual.md (its Options section) lists: " << Listing(manual)
                           << "\nthe usage text lists: " << Listing(usage);
}

TEST(OptionsDocumentsTest, EveryListedOptionIsOneTheProgramTakes) {
  Names listed = InUsage();
  for (const Names& more : {InManualPage(), InManual()}) listed.insert(more.begin(), more.end());
  for (const std::string& name : listed) {
    Options options;
    // Alone, an option that takes a value is refused for lacking it; only
    // an option the parser does not know is refused as unknown.
    const Status parsed = ParseOptions({name}, &options);
    EXPECT_NE(parsed.message(), "unknown option " + name) << name << " is listed but not taken";
  }
}

}  // namespace
