#include "customers/customer_copy.h"

#include <utility>

Status CustomerCopy::Follow(Connection& db, bool since_last, Changes* changes) {
  *changes = Changes();
  if (!mirror_unservable_) {
    Status s = mirror_.Refresh(db, &changes->digit_keys);
    if (s.ok()) {
      changes->key_columns = {mirror_.key_name()};
      if (!since_last) changes->digit_keys.clear();
      for (int64_t key : changes->digit_keys) changes->keys.push_back(mirror_.Key(key));
      return s;
    }
    if (!s.IsUsage()) return s;
    // Not one integer key: the snapshot follows the table from now on.
    mirror_.Clear();
    mirror_unservable_ = true;
    changes->digit_keys.clear();
  }
  CustomerSnapshot fresh;
  const bool compare = since_last && snapshot_taken_;
  if (Status s = fresh.Take(db, compare ? &snapshot_ : nullptr, &changes->keys); !s.ok()) return s;
  changes->key_columns = fresh.key_columns();
  snapshot_ = std::move(fresh);
  snapshot_taken_ = true;
  return Status::Ok();
}

const CustomerDigits* CustomerCopy::digits() const {
  return mirror_unservable_ || !mirror_.loaded() ? nullptr : &mirror_.digits();
}

size_t CustomerCopy::size() const {
  return mirror_unservable_ ? snapshot_.size() : mirror_.digits().size();
}

void CustomerCopy::Forget() {
  mirror_.Clear();
  mirror_unservable_ = false;
  snapshot_ = CustomerSnapshot();
  snapshot_taken_ = false;
}
