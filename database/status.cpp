/*
 * Builds a status's printable text: ToString() prefixes the operation to Reason(), which puts
 * conflict mark and SQLSTATE before the message.
 */
#include "database/status.h"

std::string Status::Reason() const {
  if (ok()) return "ok";
  std::string out;
  if (code_ == Code::kConflict) out += "conflict: ";
  if (!sqlstate_.empty()) out += "[" + sqlstate_ + "] ";
  return out + message_;
}

std::string Status::ToString() const {
  if (ok() || operation_.empty()) return Reason();
  return operation_ + ": " + Reason();
}
