// What the cycles on one connection carry from one to the next: the copy of
// the customers, the callers no customer matched, so that later cycles need
// not search every customer for them again, and the calls left waiting, so
// that later cycles need not read them again.
#ifndef ENRICHMENT_CYCLE_MEMORY_H_
#define ENRICHMENT_CYCLE_MEMORY_H_

#include <string>
#include <unordered_set>

#include "customers/customer_copy.h"
#include "enrichment/waiting_calls.h"

struct CycleMemory {
  CustomerCopy customers;
  // Trusted only while unbroken: the customers were followed before the
  // searches that found these callers unmatched, so a customer that could
  // match one of them now is one that the next Follow reports as changed.
  // The waiting calls point at their callers here.
  std::unordered_set<std::string> unmatched;
  bool trusted = false;
  WaitingCalls waiting;

  // For a run of one cycle: everything is read whole, without the server's
  // row hashes that only a later cycle would compare.
  void ReadWholeEachTime() {
    customers.ReadWholeEachTime();
    waiting.ReadWholeEachTime();
  }
  // Back to knowing nothing, as at start or after the link was lost.
  void Forget() {
    customers.Forget();
    waiting.Forget();
    unmatched.clear();
    trusted = false;
  }
  // The callers are not known unmatched any more, nor the calls kept for them.
  void Distrust() {
    waiting.Forget();
    unmatched.clear();
    trusted = false;
  }
};

#endif  // ENRICHMENT_CYCLE_MEMORY_H_
