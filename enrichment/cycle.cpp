#include "enrichment/cycle.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "enrichment/customer_lookup.h"
#include "enrichment/parse_json.h"
#include "enrichment/text.h"
#include "utilities/ascii.h"

const char kTaskQuery[] =
    "select  * from Tasks  where  CustomData  Like   '%Zorvik%'   and     Name=''";

std::string TaskQuery(Dialect dialect) {
  if (dialect == Dialect::kSqlServer)
    return "select  * from Tasks with (readpast) where  CustomData  Like   '%Zorvik%'   and     "
           "Name=''";
  return kTaskQuery;
}

namespace {

constexpr size_t kRowsPerStatement = 50;

class Cycle {
 public:
  Cycle(Connection& db, CycleListener* listener, UnmatchedCallers* memory)
      : db_(db), listener_(listener), memory_(memory), lookup_(db) {}

  CycleResult Run(std::string* custom_tags) {
    const uint64_t statements_before = db_.statements_sent();
    const uint64_t rows_before = db_.rows_fetched();
    Recordset tasks;
    tasks.SetTable("Tasks");
    result_.query = tasks.Open(db_, TaskQuery(db_.dialect()));
    if (!result_.query.ok()) Noted(result_.query);
    // Every caller value is known before any is looked up, so that callers
    // can be looked up together and each only once.
    std::vector<std::string> callers;
    callers.reserve(tasks.RecordCount());
    for (; !tasks.Eof(); tasks.MoveNext()) {
      *custom_tags = tasks.Field("CustomData").text();
      callers.push_back(Trim(ParseJSON(*custom_tags, "V")));
    }
    if (!result_.connection_lost) FindNames(callers);
    tasks.MoveFirst();
    for (size_t row = 0; !tasks.Eof() && !result_.connection_lost; tasks.MoveNext(), ++row) {
      ++result_.counts.tasks_seen;
      if (listener_) listener_->TaskStarted(tasks);
      const bool named = Edit(tasks, callers[row]);
      if (!tasks.HasChanges()) {
        tasks.CancelUpdate();
        ++result_.counts.unchanged;
        continue;
      }
      Write(tasks, named);
    }
    FlushAll(tasks);
    tasks.Close();
    if (result_.connection_lost && memory_) memory_->Forget();
    result_.counts.statements = db_.statements_sent() - statements_before;
    result_.counts.rows_read = db_.rows_fetched() - rows_before;
    return result_;
  }

 private:
  // Some drivers report a dropped link with a state of their own; the
  // connection then knows it is dead.
  // A statement cut by its time bound may leave the link unusable (a server
  // that stopped answering never answers the driver's cancel either), so the
  // connection is opened afresh.
  bool LinkLost(const Status& s) const {
    return s.IsConnectionLost() || s.IsQueryTimeout() ||
           (s.code() == Status::Code::kDatabase && db_.IsDead());
  }

  // Holds the current task's new values; true when it gets a customer's name.
  // A value that cannot be held (its column is missing) is a failure; the
  // others are still written.
  bool Edit(Recordset& tasks, const std::string& caller) {
    const auto hold = [&](const char* column, Value value) {
      Status s = tasks.Set(column, std::move(value));
      if (!s.ok()) Failed(s);
      return s.ok();
    };
    hold("State", Value(caller));
    hold("StateLog", TimeOfDay(tasks.Field("StartDate")));
    if (auto found = names_.find(caller); found != names_.end() && found->second)
      return hold("Name", *found->second);
    return false;
  }

  void CountWritten(bool named) {
    ++result_.counts.written;
    if (named) ++result_.counts.named;
  }

  // Rows waiting to be written, by the columns they set: one statement
  // writes a batch of them.
  struct Pending {
    std::vector<HeldRow> rows;
    std::vector<bool> named;
  };

  // Takes the current task's held values into the batch of rows setting the
  // same columns, and writes the batch once it is full. Batches stay short,
  // so that the rows a statement writes are locked for milliseconds.
  void Write(Recordset& tasks, bool named) {
    HeldRow held = tasks.TakeChanges();
    std::vector<int> columns;
    for (const auto& edit : held.edits) columns.push_back(edit.first);
    Pending& pending = pending_[columns];
    pending.rows.push_back(std::move(held));
    pending.named.push_back(named);
    if (pending.rows.size() >= kRowsPerStatement) Flush(tasks, &pending);
  }

  void FlushAll(Recordset& tasks) {
    for (auto& [columns, pending] : pending_) Flush(tasks, &pending);
  }

  // Writes a batch in one statement; a row someone else changed is a
  // conflict for that row alone. When the statement fails (a row locked past
  // the bound, a value the table refuses) nothing was written, and each row
  // is written alone: one bad row spoils no other. An engine that cannot say
  // which rows a statement changed gets every row alone.
  void Flush(Recordset& tasks, Pending* pending) {
    Pending batch;
    std::swap(batch, *pending);
    if (batch.rows.empty() || result_.connection_lost) return;
    const size_t position = tasks.Position();
    std::vector<bool> written;
    Status s = one_statement_ ? tasks.UpdateRows(batch.rows, &written)
                              : Status::Usage("update rows", "row by row");
    if (s.ok()) {
      for (size_t i = 0; i < batch.rows.size(); ++i) {
        if (written[i])
          CountWritten(batch.named[i]);
        else
          Failed(Status::Conflict("update", "the row was changed or removed by someone else"));
      }
    } else {
      if (s.code() == Status::Code::kUsage)
        one_statement_ = false;
      else if (LinkLost(s))
        return (void)Noted(s);  // the rows wait for the next cycle
      for (size_t i = 0; i < batch.rows.size() && !result_.connection_lost; ++i) {
        tasks.Hold(batch.rows[i]);
        if (Status alone = tasks.Update(); alone.ok())
          CountWritten(batch.named[i]);
        else
          Failed(alone);
      }
    }
    tasks.MoveTo(position);
  }

  // Tells of a failure; true when the link is gone and the cycle should stop.
  bool Noted(const Status& s) {
    if (listener_) listener_->StepFailed(s);
    if (LinkLost(s)) result_.connection_lost = true;
    return result_.connection_lost;
  }

  // Counts and tells of a failed step; true when the cycle should stop.
  bool Failed(const Status& s) {
    if (s.code() == Status::Code::kConflict) {
      ++result_.counts.conflicts;
    } else if (s.IsLockTimeout()) {
      ++result_.counts.locked;
    } else {
      if (result_.counts.failures++ == 0) result_.first_failure = s;
    }
    return Noted(s);
  }

  // A search that waited past the lock bound met customers another program
  // holds; every further search would wait as long, so this cycle searches
  // no more. The calls are written without a name and searched next cycle.
  bool CustomersBusy(const Status& s) {
    if (s.IsLockTimeout()) customers_busy_ = true;
    return customers_busy_;
  }

  // Searches every customer for `caller`; a failed search leaves no answer,
  // so the task is written without a name and the caller is not remembered.
  void LookUp(const std::string& caller) {
    ++result_.counts.lookups;
    if (listener_) listener_->Working();
    FoundName name;
    if (Status s = lookup_.Find(caller, &name); !s.ok()) {
      Failed(s);
      CustomersBusy(s);
      return;
    }
    names_[caller] = std::move(name);
  }

  void LookUpEach(const std::vector<std::string>& callers) {
    for (const std::string& caller : callers) {
      if (result_.connection_lost || customers_busy_) return;
      LookUp(caller);
    }
  }

  // Searches the customers with `keys` for `callers` in one statement; a
  // statement that fails is done again the full way, caller by caller, so one
  // bad value spoils no other. `searched` counts the callers answered so.
  void SearchAmong(const std::vector<std::string>& callers,
                   const std::vector<std::string>& key_columns,
                   const std::vector<CustomerKey>& keys, uint64_t* searched) {
    if (result_.connection_lost || customers_busy_) return;
    std::vector<FoundName> names;
    ++result_.counts.searches;
    if (listener_) listener_->Working();
    if (Status s = lookup_.FindAmong(callers, key_columns, keys, &names); !s.ok()) {
      if (CustomersBusy(s)) {
        Failed(s);
        return;
      }
      if (!Noted(s)) LookUpEach(callers);
      return;
    }
    *searched += callers.size();
    for (size_t i = 0; i < callers.size(); ++i) names_[callers[i]] = std::move(names[i]);
  }

  // Searches the customers with `changed` keys for the `remembered` callers,
  // many callers per statement.
  void RecheckAmong(const std::vector<std::string>& remembered,
                    const std::vector<std::string>& key_columns,
                    const std::vector<CustomerKey>& changed) {
    const size_t step = CustomerLookup::kCallersPerStatement;
    for (size_t first = 0; first < remembered.size(); first += step) {
      const std::vector<std::string> part(
          remembered.begin() + first,
          remembered.begin() + std::min(first + step, remembered.size()));
      SearchAmong(part, key_columns, changed, &result_.counts.rechecked);
    }
  }

  // A caller and the customers that may hold it.
  struct Candidates {
    std::string caller;
    std::vector<int64_t> keys;
    uint64_t* count;  // the counter of the kind of search it is
  };

  // Searches each caller among its candidates, packing as many callers into
  // one statement as its bounds allow.
  void SearchCandidates(const std::vector<Candidates>& all) {
    const CustomerMirror& mirror = memory_->mirror;
    const std::vector<std::string> key_columns = {mirror.key_name()};
    for (size_t next = 0; next < all.size();) {
      std::vector<std::string> callers;
      std::vector<CustomerKey> keys;
      std::unordered_set<int64_t> listed;
      std::vector<uint64_t*> counts;
      while (next < all.size() && callers.size() < CustomerLookup::kCallersPerStatement) {
        size_t added = 0;
        for (int64_t key : all[next].keys) added += listed.count(key) ? 0 : 1;
        if (!callers.empty() && listed.size() + added > CustomerLookup::kMaxKeyValues) break;
        for (int64_t key : all[next].keys)
          if (listed.insert(key).second) keys.push_back(mirror.Key(key));
        callers.push_back(all[next].caller);
        counts.push_back(all[next].count);
        ++next;
      }
      uint64_t searched = 0;
      SearchAmong(callers, key_columns, keys, &searched);
      if (searched)
        for (uint64_t* count : counts) ++*count;
    }
  }

  // Reads which customers changed since the last cycle, through the mirror
  // when it can serve the table and the snapshot otherwise. False when the
  // cycle cannot know: the caller has then searched every caller in full.
  bool FollowCustomers(const std::vector<std::string>& wanted, bool* mirrored,
                       std::vector<int64_t>* changed_keys, CustomerSnapshot* customers,
                       std::vector<CustomerKey>* changed) {
    Status s;
    *mirrored = false;
    if (!memory_->mirror_unservable) {
      s = memory_->mirror.Refresh(db_, changed_keys);
      if (s.ok()) {
        *mirrored = true;
        return true;
      }
      if (s.code() == Status::Code::kUsage) {
        memory_->mirror.Clear();
        memory_->mirror_unservable = true;
      }
    }
    if (memory_->mirror_unservable)
      s = customers->Take(db_, memory_->valid ? &memory_->customers : nullptr, changed);
    if (s.ok()) return true;
    // Without knowing which customers changed, everyone is searched in full.
    memory_->valid = false;
    memory_->callers.clear();
    if (CustomersBusy(s)) {
      Failed(s);
      return false;
    }
    if (!Noted(s)) LookUpEach(wanted);
    return false;
  }

  // Finds the customer's name for every distinct, non-empty caller value.
  // A caller value of blanks alone is empty here: it would match every customer.
  void FindNames(const std::vector<std::string>& callers) {
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& caller : callers)
      if (!caller.empty() && seen.insert(caller).second) wanted.push_back(caller);
    if (!memory_) return LookUpEach(wanted);
    if (wanted.empty()) {
      memory_->callers.clear();
      return;
    }

    // The customers are read before any search, so that a customer changed
    // while this cycle searches shows as changed in the next one.
    const bool trusted = memory_->valid;
    bool mirrored;
    std::vector<int64_t> changed_keys;
    CustomerSnapshot customers;
    std::vector<CustomerKey> changed;
    if (!FollowCustomers(wanted, &mirrored, &changed_keys, &customers, &changed)) return;
    std::vector<std::string> key_columns = customers.key_columns();
    size_t changed_count = changed.size();
    if (mirrored) {
      key_columns = {memory_->mirror.key_name()};
      changed_count = changed_keys.size();
    }
    const bool few_changed = changed_count * key_columns.size() <= CustomerLookup::kMaxKeyValues;

    // A caller made of digits is searched only among the customers whose
    // digits may hold it; when none may, it matches nobody without a search.
    std::vector<std::string> remembered, full;
    std::vector<Candidates> narrowed;
    const CustomerDigits& digits = memory_->mirror.digits();
    for (const std::string& caller : wanted) {
      const bool known = trusted && memory_->callers.count(caller);
      if (!mirrored || !IsAsciiDigits(caller)) {
        (known ? remembered : full).push_back(caller);
        continue;
      }
      Candidates c{caller, {}, known ? &result_.counts.rechecked : &result_.counts.narrowed};
      if (known && few_changed) {
        for (int64_t key : changed_keys)
          if (digits.MayHold(key, caller)) c.keys.push_back(key);
      } else {
        c.keys = digits.Candidates(caller);
      }
      if (c.keys.empty()) {
        names_[caller] = std::nullopt;
        if (!known || changed_count > 0) ++*c.count;
      } else if (c.keys.size() > CustomerLookup::kMaxKeyValues) {
        full.push_back(caller);
      } else {
        narrowed.push_back(std::move(c));
      }
    }
    if (changed_count == 0) {
      // No customer was added or changed: none of them can match now.
      for (const std::string& caller : remembered) names_[caller] = std::nullopt;
    } else if (!few_changed) {
      // So many changed that the full search is as cheap.
      full.insert(full.end(), remembered.begin(), remembered.end());
    } else if (!remembered.empty()) {
      if (mirrored)
        for (int64_t key : changed_keys) changed.push_back(memory_->mirror.Key(key));
      RecheckAmong(remembered, key_columns, changed);
    }
    SearchCandidates(narrowed);
    LookUpEach(full);
    if (result_.connection_lost) return;

    if (!mirrored) memory_->customers = std::move(customers);
    memory_->callers.clear();
    for (const std::string& caller : wanted)
      if (auto found = names_.find(caller); found != names_.end() && !found->second)
        memory_->callers.insert(caller);
    memory_->valid = true;
  }

  Connection& db_;
  CycleListener* listener_;
  UnmatchedCallers* memory_;
  CustomerLookup lookup_;
  bool customers_busy_ = false;
  std::unordered_map<std::string, FoundName> names_;  // caller -> its answer, when searched
  CycleResult result_;
  std::map<std::vector<int>, Pending> pending_;
  bool one_statement_ = true;  // false once the engine could not write a batch in one
};

}  // namespace

CycleResult RunCycle(Connection& db, std::string* custom_tags, CycleListener* listener,
                     UnmatchedCallers* memory) {
  Cycle cycle(db, listener, memory);
  return cycle.Run(custom_tags);
}
