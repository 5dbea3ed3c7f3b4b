// The product's rooms stand on one another: a room includes only from the
// rooms below it, and no two units (a header with its sources) include each
// other, however far round. Read from the #include lines of the sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each room, and the rooms it may include from, besides itself.
const std::map<std::string, std::set<std::string>> kBelow = {
    {"utilities", {}},
    {"database", {"utilities"}},
    {"config", {"utilities"}},
    {"customers", {"database", "utilities"}},
    {"link", {"database", "utilities"}},
    {"enrichment", {"customers", "database", "utilities"}},
    {"agent", {"config", "customers", "database", "enrichment", "link", "utilities"}},
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "link/windows_login" for link/windows_login.h, its .cpp and its
// platform files; empty for tests and fuzzers, no part of the product.
std::string UnitOf(const std::string& path) {
  std::string unit = path.substr(0, path.rfind('.'));
  if (EndsWith(unit, "_test") || EndsWith(unit, "_fuzzer")) return "";
  // A class's private half (connection_impl.h) is of its unit.
  for (const char* part : {"_posix", "_win32", "_impl"})
    if (EndsWith(unit, part)) unit.resize(unit.size() - std::string(part).size());
  return unit;
}

std::string RoomOf(const std::string& unit) {
  return unit.substr(0, unit.find('/'));
}

// Every product unit and the units its files include.
std::map<std::string, std::set<std::string>> ReadIncludes() {
  std::map<std::string, std::set<std::string>> includes;
  for (const auto& [room, below] : kBelow) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / room)) {
      const std::string name = entry.path().filename().string();
      if (!EndsWith(name, ".h") && !EndsWith(name, ".cpp")) continue;
      const std::string unit = UnitOf(room + "/" + name);
      if (unit.empty()) continue;
      std::set<std::string>& to = includes[unit];
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("#include \"", 0) != 0) continue;
        const std::string header = line.substr(10, line.find('"', 10) - 10);
        const std::string included = UnitOf(header);
        if (included != unit) to.insert(included);
      }
    }
  }
  return includes;
}

TEST(IncludeLayersTest, EachRoomIncludesOnlyFromTheRoomsBelowIt) {
  const auto includes = ReadIncludes();
  ASSERT_GT(includes.size(), 50u) << "the sources were not found under " << SOURCE_DIR;
  for (const auto& [unit, to] : includes)
    for (const std::string& included : to) {
      const std::string room = RoomOf(unit), other = RoomOf(included);
      const bool known = kBelow.count(other) > 0;
      EXPECT_TRUE(room == other || (known && kBelow.at(room).count(other)))
          << unit << " includes " << included;
    }
}

TEST(IncludeLayersTest, NoUnitsIncludeEachOtherHoweverFarRound) {
  const auto includes = ReadIncludes();
  std::map<std::string, int> state;  // 1: on the path walked, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> walk = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    auto it = includes.find(unit);
    if (it != includes.end())
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          std::string circle;
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
            circle += *at + " -> ";
          ADD_FAILURE() << "include circle: " << circle << next;
        } else if (state[next] == 0) {
          walk(next);
        }
      }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, to] : includes)
    if (state[unit] == 0) walk(unit);
}

}  // namespace
