// The question the agent asks of Tasks: which calls wait for their caller's
// values. Read whole each cycle, or followed by the server's row hashes.
#ifndef ENRICHMENT_TASK_QUERY_H_
#define ENRICHMENT_TASK_QUERY_H_

#include <string>

#include "database/connection.h"
#include "database/row_follower.h"

// The statement that selects the tasks to complete.
extern const char kTaskQuery[];

// The task query as sent to an engine of `dialect`. SQL Server reads past
// rows that another program holds locked instead of waiting for them: they
// are taken up by a later cycle.
std::string TaskQuery(Dialect dialect);

// The rows the task query selects, as a follower follows them: each hashed
// with every column a cycle reads of it, so that a row whose hash stands
// still is one a cycle would leave as it is.
FollowedTable WaitingCallRows(Dialect dialect);

// The name of the column that carries a row's hash beside the task's own.
extern const char kRowHashColumn[];

#endif  // ENRICHMENT_TASK_QUERY_H_
