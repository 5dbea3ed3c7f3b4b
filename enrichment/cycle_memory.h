// What the cycles on one connection carry from one to the next: the copy of
// the customers, and the callers no customer matched, so that later cycles
// need not search every customer for them again.
#ifndef ENRICHMENT_CYCLE_MEMORY_H_
#define ENRICHMENT_CYCLE_MEMORY_H_

#include <string>
#include <unordered_set>

#include "enrichment/customer_copy.h"

struct CycleMemory {
  CustomerCopy customers;
  // Trusted only while unbroken: the customers were followed before the
  // searches that found these callers unmatched, so a customer that could
  // match one of them now is one that the next Follow reports as changed.
  std::unordered_set<std::string> unmatched;
  bool trusted = false;

  // Back to knowing nothing, as at start or after the link was lost.
  void Forget() {
    customers.Forget();
    unmatched.clear();
    trusted = false;
  }
};

#endif  // ENRICHMENT_CYCLE_MEMORY_H_
