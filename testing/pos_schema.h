// The POS's two tables as the tests and the benchmark make them: the one
// definition per engine in demo/schema_*.sql, which the demo runs too.
#ifndef TESTING_POS_SCHEMA_H_
#define TESTING_POS_SCHEMA_H_

#include <string>
#include <vector>

#include "testing/test_database.h"

// The statements that make Tasks and Entities on `engine`, comments left out.
std::vector<std::string> PosSchema(Engine engine);

#endif  // TESTING_POS_SCHEMA_H_
