// What the pre-flight check reads of a restaurant's database: only reads,
// each bounded as the agent's statements are, none waiting on a held row or
// lock, and none taking the work turn.
#ifndef AGENT_CHECK_FACTS_H_
#define AGENT_CHECK_FACTS_H_

#include <chrono>

#include "agent/check_rules.h"
#include "customers/customer_lookup.h"
#include "database/connection.h"

// Fills the database's part of `facts` (everything after the connection)
// from `db`, as the agent matching by `match` would see it. Sections not
// begun by `deadline` are named in facts->out_of_time.
void GatherFacts(Connection& db, const CallerMatch& match,
                 std::chrono::steady_clock::time_point deadline, CheckFacts* facts);

#endif  // AGENT_CHECK_FACTS_H_
