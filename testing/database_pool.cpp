#include "testing/database_pool.h"

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "database/recordset.h"

namespace {

// Far more than the tests that run at once ever hold.
constexpr int kPoolSize = 64;

// The rows `sql` answers, each its columns in order.
Status Read(Connection& db, const std::string& sql, std::vector<std::vector<std::string>>* rows) {
  Recordset answer;
  if (Status s = answer.Open(db, sql); !s.ok()) return s;
  for (; !answer.Eof(); answer.MoveNext()) {
    std::vector<std::string> row;
    for (size_t i = 0; i < answer.ColumnCount(); ++i)
      row.push_back(answer.FieldAt(i).is_null() ? "" : answer.FieldAt(i).text());
    rows->push_back(row);
  }
  return Status::Ok();
}

// Whether this session now holds database `slot`'s lock, asked without
// waiting. The lock is the session's: it ends with the connection, however
// the process ends.
Status TryLock(Connection& holder, int slot, bool* granted) {
  std::vector<std::vector<std::string>> rows;
  if (Status s = Read(holder,
                      "select case when pg_try_advisory_lock(1886351212, " + std::to_string(slot) +
                          ") then 1 else 0 end",
                      &rows);
      !s.ok())
    return s.Of("lock a pooled database");
  *granted = !rows.empty() && rows[0][0] == "1";
  return Status::Ok();
}

Status Exists(Connection& holder, const std::string& name, bool* exists) {
  std::vector<std::vector<std::string>> rows;
  if (Status s =
          Read(holder, "select datname from pg_database where datname = '" + name + "'", &rows);
      !s.ok())
    return s.Of("find a pooled database");
  *exists = !rows.empty();
  return Status::Ok();
}

}  // namespace

Status MakeDatabase(Connection& server_admin, const std::string& name) {
  std::random_device random;
  Status s;
  for (int attempt = 0; attempt < 20; ++attempt) {
    s = server_admin.Execute("CREATE DATABASE " + name);
    if (s.ok() || s.message().find("concurrently") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
  }
  return s;
}

Status BorrowPooledDatabase(const std::string& server, Connection* holder, std::string* name) {
  if (Status s = holder->Open(server); !s.ok()) return s;
  // Tried in order, so that the pool grows no larger than the most tests
  // that ever ran at once.
  for (int slot = 0; slot < kPoolSize; ++slot) {
    bool granted = false;
    if (Status s = TryLock(*holder, slot, &granted); !s.ok()) return s;
    if (!granted) continue;
    *name = "test_pool_" + std::to_string(slot);
    bool exists = false;
    if (Status s = Exists(*holder, *name, &exists); !s.ok()) return s;
    if (!exists)
      if (Status s = MakeDatabase(*holder, *name); !s.ok()) return s;
    return Status::Ok();
  }
  return Status::Usage("borrow a pooled database",
                       "all " + std::to_string(kPoolSize) + " are lent to other tests");
}

Status EmptyPooledDatabase(Connection& db) {
  // Nothing else of an earlier test may still use the database: what it
  // holds would block the drops below.
  if (Status s =
          db.Execute("select pg_terminate_backend(pid) from pg_stat_activity where datname = "
                     "current_database() and pid <> pg_backend_pid()");
      !s.ok())
    return s.Of("empty a pooled database");
  if (Status s = db.Execute(
          "do $$ declare s name; begin for s in select nspname from pg_namespace where nspname "
          "not in ('pg_catalog', 'information_schema') and nspname not like 'pg\\_toast%' and "
          "nspname not like 'pg\\_temp\\_%' loop execute format('drop schema %I cascade', s); "
          "end loop; end $$");
      !s.ok())
    return s.Of("empty a pooled database");
  // The public schema as PostgreSQL 15 makes it in every new database.
  if (Status s = db.Execute("create schema public authorization pg_database_owner"); !s.ok())
    return s.Of("empty a pooled database");
  Status s = db.Execute("grant usage on schema public to public");
  return s.ok() ? s : s.Of("empty a pooled database");
}
