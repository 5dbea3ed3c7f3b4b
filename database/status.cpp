#include "database/status.h"

std::string Status::ToString() const {
  if (ok()) return "ok";
  std::string out = operation_;
  if (!out.empty()) out += ": ";
  if (code_ == Code::kConflict) out += "conflict: ";
  if (!sqlstate_.empty()) out += "[" + sqlstate_ + "] ";
  out += message_;
  return out;
}
