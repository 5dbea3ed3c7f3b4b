#include "testing/sqlite_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "database/recordset.h"
#include "testing/pos_schema.h"

SqliteDatabase::SqliteDatabase() : path_(dir_.File("pos.db")) {
  Status s = admin_.Open(connection_string());
  EXPECT_TRUE(s.ok()) << s.ToString();
  for (const std::string& sql : PosSchema(Engine::kSqlite)) Exec(sql);
}

std::string SqliteDatabase::connection_string() const {
  return "Driver=SQLite3;Database=" + PathForDriver(path_) + ";Timeout=5000;";
}

void SqliteDatabase::Exec(const std::string& sql, const std::vector<Value>& params) {
  Status s = admin_.Execute(sql, params);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
}

std::vector<std::string> SqliteDatabase::Column(const std::string& sql) {
  Recordset rows;
  Status s = rows.Open(admin_, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.ToString();
  std::vector<std::string> out;
  for (; !rows.Eof(); rows.MoveNext()) {
    const Value& v = rows.FieldAt(0);
    if (v.is_null()) {
      out.push_back("<null>");
    } else if (v.is_datetime()) {
      const DateTime& d = v.datetime();
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                    d.hour, d.minute, d.second);
      out.push_back(text);
    } else {
      out.push_back(v.text());
    }
  }
  return out;
}

std::string SqliteDatabase::Scalar(const std::string& sql) {
  std::vector<std::string> values = Column(sql);
  return values.empty() ? "<none>" : values.front();
}
