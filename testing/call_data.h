// A call's CustomData as the caller-ID source writes it.
#ifndef TESTING_CALL_DATA_H_
#define TESTING_CALL_DATA_H_

#include <string>

// The CustomData of a call from `caller`.
std::string Call(const std::string& caller);

// The CustomData of a call whose source sent no caller.
constexpr char kCallWithoutCaller[] = R"({"Source":"Zorvik"})";

#endif  // TESTING_CALL_DATA_H_
