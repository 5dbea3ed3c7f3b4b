// A test written once and run on every engine: each run gets a fresh
// database with the POS's tables and a connection of its own to it.
#ifndef TESTING_ENGINE_TEST_H_
#define TESTING_ENGINE_TEST_H_

#include <gtest/gtest.h>

#include <memory>

#include "database/connection.h"
#include "testing/test_database.h"

class EngineTest : public testing::TestWithParam<Engine> {
 protected:
  // Skips only when the run has no server for the engine; fails otherwise.
  void SetUp() override {
    fixture_ = std::make_unique<TestDatabase>(GetParam());
    if (!fixture_->unavailable().empty()) GTEST_SKIP() << fixture_->unavailable();
    ASSERT_TRUE(fixture_->ok()) << fixture_->error();
    Status s = db_.Open(fixture_->connection_string(), 15, Bounds());
    ASSERT_TRUE(s.ok()) << s.ToString();
  }
  void TearDown() override { db_.Close(); }
  // True when SetUp skipped or failed: a derived SetUp then does nothing more.
  bool NotSetUp() const { return IsSkipped() || HasFatalFailure(); }
  // The bounds of `db_`.
  virtual StatementBounds Bounds() const { return {}; }

  std::unique_ptr<TestDatabase> fixture_;
  Connection db_;
};

#endif  // TESTING_ENGINE_TEST_H_
