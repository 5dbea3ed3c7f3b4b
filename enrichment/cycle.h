// One enrichment cycle: every unnamed caller-ID task gets its caller value,
// its time of day and, when a customer carries that value, the customer's name.
#ifndef ENRICHMENT_CYCLE_H_
#define ENRICHMENT_CYCLE_H_

#include <string>

#include "customers/customer_lookup.h"
#include "database/connection.h"
#include "enrichment/cycle_memory.h"
#include "enrichment/cycle_result.h"
#include "enrichment/task_query.h"

// Runs one cycle on `db`. Failing steps are skipped; the cycle always comes
// to its end. `listener` may be null.
//
// With `memory` (kept by the caller from one cycle to the next on the same
// connection) a caller that matched no customer is searched for again only
// among the customers added or changed since; the results are those of
// searching every customer each cycle. Without it every caller is searched
// for among every customer. `match` says how a caller names a customer.
CycleResult RunCycle(Connection& db, CycleListener* listener = nullptr,
                     CycleMemory* memory = nullptr, const CallerMatch& match = {});

#endif  // ENRICHMENT_CYCLE_H_
