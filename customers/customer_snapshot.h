// Fingerprints of the customer rows, by primary key: enough to tell which
// customers were added or changed between two readings without keeping their
// text.
#ifndef CUSTOMERS_CUSTOMER_SNAPSHOT_H_
#define CUSTOMERS_CUSTOMER_SNAPSHOT_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/connection.h"
#include "database/value.h"
#include "utilities/status.h"

// One customer's primary key: its values in key order, typed as their columns.
using CustomerKey = std::vector<Param>;

// A 64-bit hash of `values`: nulls, empty texts and the boundaries between
// values all count, and two texts that differ in one place never collide.
uint64_t Fingerprint(const std::vector<const Value*>& values);

class CustomerSnapshot {
 public:
  // Reads every customer's key, Name and CustomData in one statement. When
  // `earlier` is given, `changed` receives the keys of the rows that are new
  // or whose Name or CustomData differ from it. A table without a primary key
  // is an error: its rows cannot be told apart.
  Status Take(Connection& db, const CustomerSnapshot* earlier, std::vector<CustomerKey>* changed);

  // The primary-key columns, in key order.
  const std::vector<std::string>& key_columns() const { return key_columns_; }
  size_t size() const { return fingerprints_.size(); }

 private:
  std::vector<std::string> key_columns_;
  std::unordered_map<std::string, uint64_t> fingerprints_;  // encoded key -> fingerprint
};

#endif  // CUSTOMERS_CUSTOMER_SNAPSHOT_H_
