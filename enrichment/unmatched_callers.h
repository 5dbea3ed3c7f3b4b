// What the cycles on one connection learned about the callers no customer
// matched, so that later cycles need not search every customer for them again.
#ifndef ENRICHMENT_UNMATCHED_CALLERS_H_
#define ENRICHMENT_UNMATCHED_CALLERS_H_

#include <string>
#include <unordered_set>

#include "enrichment/customer_mirror.h"
#include "enrichment/customer_snapshot.h"

// Trusted only while unbroken: `customers` was read before the lookups that
// found `callers` unmatched, so a customer that could match one of them now is
// one that the next snapshot shows added or changed.
// The customers are followed by `mirror`, or by `customers` when the mirror
// cannot serve the table.
struct UnmatchedCallers {
  bool valid = false;
  CustomerMirror mirror;
  bool mirror_unservable = false;
  CustomerSnapshot customers;
  std::unordered_set<std::string> callers;

  // Back to knowing nothing, as at start or after the link was lost.
  void Forget() {
    valid = false;
    mirror.Clear();
    mirror_unservable = false;
    customers = CustomerSnapshot();
    callers.clear();
  }
};

#endif  // ENRICHMENT_UNMATCHED_CALLERS_H_
