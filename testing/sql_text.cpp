#include "testing/sql_text.h"

#include <cctype>

std::vector<std::string> AggregateArguments(const std::string& sql) {
  std::vector<std::string> arguments;
  for (const char* name : {"sum(", "count(", "min(", "max(", "avg("}) {
    for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(sql[at - 1])) || sql[at - 1] == '_'))
        continue;
      size_t end = at + std::string(name).size();
      for (int depth = 1; end < sql.size() && depth > 0; ++end)
        depth += sql[end] == '(' ? 1 : sql[end] == ')' ? -1 : 0;
      arguments.push_back(sql.substr(at, end - at));
    }
  }
  return arguments;
}

std::vector<std::string> UncastBigConstants(const std::string& sql) {
  std::vector<std::string> found;
  const auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {  // a quoted text or name
      const char close = c == '[' ? ']' : c;
      for (++i; i < sql.size(); ++i)
        if (sql[i] == close && !(i + 1 < sql.size() && sql[i + 1] == close))
          break;
        else if (sql[i] == close)
          ++i;
      ++i;
      continue;
    }
    const bool starts_word = i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) ||
                                         sql[i - 1] == '_' || sql[i - 1] == '.');
    if (!std::isdigit(static_cast<unsigned char>(c)) || !starts_word) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
    const std::string number = sql.substr(i, end - i);
    const bool big = number.size() > 10 || (number.size() == 10 && number > "2147483647");
    const std::string before = lower(sql.substr(0, i)), after = lower(sql.substr(end, 11));
    const bool cast = before.size() >= 5 && before.compare(before.size() - 5, 5, "cast(") == 0 &&
                      after == " as bigint)";
    if (big && !cast) found.push_back(number);
    i = end;
  }
  return found;
}
