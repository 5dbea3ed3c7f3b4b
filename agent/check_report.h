// The pre-flight check's report: one screen, each line a verdict.
#ifndef AGENT_CHECK_REPORT_H_
#define AGENT_CHECK_REPORT_H_

#include <functional>
#include <string>
#include <vector>

#include "agent/check_rules.h"

constexpr size_t kReportWidth = 100;  // columns a line takes at most
constexpr size_t kReportLines = 40;   // lines the report takes at most

// "ok", "warning", "problem".
const char* VerdictWord(Verdict verdict);

// The report's lines: each finding as "verdict section: what; do: todo",
// wrapped to kReportWidth columns, each line led by its verdict, and a last
// line that sums them up. `clean` makes a finding's text fit to leave the
// agent (marks dropped, secrets scrubbed) before it is measured. When the
// findings do not fit kReportLines, ok findings give way first, from the
// last section up; what is left out is counted in the last line.
std::vector<std::string> ReportLines(const std::vector<Finding>& findings,
                                     const std::function<std::string(const std::string&)>& clean);

#endif  // AGENT_CHECK_REPORT_H_
