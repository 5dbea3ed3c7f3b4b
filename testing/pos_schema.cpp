#include "testing/pos_schema.h"

namespace {

// Generated at configuration from demo/schema_sqlite.sql,
// demo/schema_postgres.sql and demo/schema_sqlserver.sql.
#include "pos_schema.inc"

std::vector<std::string> Statements(const std::string& script) {
  std::vector<std::string> statements;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == ';' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (!line.empty() && line.rfind("--", 0) != 0) statements.push_back(line);
  }
  return statements;
}

}  // namespace

std::vector<std::string> PosSchema(Engine engine) {
  switch (engine) {
    case Engine::kSqlite:
      return Statements(kSqliteSchema);
    case Engine::kPostgres:
      return Statements(kPostgresSchema);
    case Engine::kSqlServer:
      return Statements(kSqlServerSchema);
  }
  return {};
}
