// The outcome of an operation, of whichever layer: ok, or what failed, named
// once where the failure is met, with why in words, and the SQLSTATE and the
// driver's message where ODBC gave them.
#ifndef UTILITIES_STATUS_H_
#define UTILITIES_STATUS_H_

#include <string>
#include <utility>

// Never to be dropped unread: every failure is a decision for its caller,
// taken on its kind.
class [[nodiscard]] Status {
 public:
  enum class Kind {
    kOk,
    // The driver or the server refused; named from what ODBC answered.
    kDatabase,         // for none of the reasons below; see sqlstate()
    kLoginRefused,     // a wrong user or password
    kDriverNotLoaded,  // no driver of that name is registered, or its library does not load
    kDriverUnusable,   // the driver manager could not use the driver otherwise
    kLinkNotSetUp,     // the driver could not set up the link (08001)
    kLinkFailed,       // the link failed, or the server was never reached (08S01)
    kLinkLost,         // the link is gone (SQLSTATE class 08 otherwise, HYT01)
    kBoundPassed,      // the statement ran past its time bound (HYT00)
    kCancelled,        // the server cancelled the statement (57014)
    kLockTimeout,      // another session held a lock past this one's bound
    kDeadlock,         // chosen as a deadlock victim, or a serialization failure (40001)
    kValueRefused,     // a value the statement holds (SQLSTATE class 22 or 23)
    // The login lacks a right the statement needs.
    kPermissionDenied,
    // The agent's own.
    kConflict,     // an optimistic write-back found the row changed by someone else
    kUsage,        // the caller asked for something this layer, engine or table cannot do
    kTooLarge,     // a statement brought more than its bounds allow, and was abandoned
    kFile,         // a file could not be read, written or opened
    kFileMissing,  // there is no file at the path
  };

  Status() = default;
  static Status Ok() { return Status(); }
  // A refusal of the driver or the server, named from its SQLSTATE, the
  // server's error number and its words.
  static Status Database(std::string operation, std::string sqlstate, std::string message,
                         int native_error = 0);
  static Status Conflict(std::string operation, std::string message) {
    return Status(Kind::kConflict, std::move(operation), std::move(message));
  }
  static Status Usage(std::string operation, std::string message) {
    return Status(Kind::kUsage, std::move(operation), std::move(message));
  }
  static Status TooLarge(std::string operation, std::string message) {
    return Status(Kind::kTooLarge, std::move(operation), std::move(message));
  }
  // A file the system refused, with its error number and its words.
  static Status File(std::string operation, std::string description, long number,
                     bool missing = false) {
    Status s(missing ? Kind::kFileMissing : Kind::kFile, std::move(operation),
             std::move(description));
    s.native_error_ = number;
    return s;
  }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  const std::string& operation() const { return operation_; }
  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& message() const { return message_; }
  // The server's error number, or the system's for a file.
  long native_error() const { return native_error_; }

  // The same outcome, said of another operation.
  Status Of(std::string operation) const {
    Status s = *this;
    s.operation_ = std::move(operation);
    return s;
  }
  // The same outcome, said in other words.
  Status Saying(std::string message) const {
    Status s = *this;
    s.message_ = std::move(message);
    return s;
  }

  bool IsConflict() const { return kind_ == Kind::kConflict; }
  bool IsUsage() const { return kind_ == Kind::kUsage; }
  // The driver or the server refused, for whatever reason.
  bool IsDatabase() const { return kind_ >= Kind::kDatabase && kind_ <= Kind::kPermissionDenied; }
  // A statement brought more rows or bytes than its connection's bounds
  // allow; the same statement would again.
  bool IsTooLarge() const { return kind_ == Kind::kTooLarge; }
  bool IsLoginRefused() const { return kind_ == Kind::kLoginRefused; }
  bool IsDriverNotLoaded() const { return kind_ == Kind::kDriverNotLoaded; }
  // The link to the server is gone or never came, so reconnecting is the remedy.
  bool IsConnectionLost() const {
    return kind_ == Kind::kLinkNotSetUp || kind_ == Kind::kLinkFailed || kind_ == Kind::kLinkLost;
  }
  // Another connection held a lock longer than this connection's lock
  // timeout allows: the row is busy, nothing is wrong with it.
  bool IsLockTimeout() const { return kind_ == Kind::kLockTimeout; }
  // The same values would be refused again; the server's message may quote them.
  bool IsValueRefused() const { return kind_ == Kind::kValueRefused; }
  bool IsQueryTimeout() const { return kind_ == Kind::kBoundPassed; }
  // The login may not do what the statement asks: every statement that
  // needs the same right would be refused alike until someone grants it.
  bool IsPermissionDenied() const { return kind_ == Kind::kPermissionDenied; }
  bool IsFileMissing() const { return kind_ == Kind::kFileMissing; }

  // "operation: [SQLSTATE] message", for diagnostics.
  std::string ToString() const;
  // "[SQLSTATE] message", without the operation.
  std::string Reason() const;

 private:
  Status(Kind kind, std::string operation, std::string message)
      : kind_(kind), operation_(std::move(operation)), message_(std::move(message)) {}

  Kind kind_ = Kind::kOk;
  std::string operation_;
  std::string sqlstate_;
  std::string message_;
  long native_error_ = 0;
};

#endif  // UTILITIES_STATUS_H_
