// The outcome of an operation, of whichever layer: ok, or what failed and
// why, with the SQLSTATE and the driver's message where ODBC gave them.
#ifndef UTILITIES_STATUS_H_
#define UTILITIES_STATUS_H_

#include <string>
#include <utility>

// Never to be dropped unread: every failure is a decision for its caller.
class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kDatabase,  // the driver or the server refused; see sqlstate()
    kConflict,  // an optimistic write-back found the row changed by someone else
    kUsage,     // the caller asked for something this layer cannot do
    kTooLarge,  // a statement brought more than its bounds allow, and was abandoned
  };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status Database(std::string operation, std::string sqlstate, std::string message,
                         int native_error = 0) {
    Status s(Code::kDatabase, std::move(operation), std::move(sqlstate), std::move(message));
    s.native_error_ = native_error;
    return s;
  }
  static Status Conflict(std::string operation, std::string message) {
    return Status(Code::kConflict, std::move(operation), "", std::move(message));
  }
  static Status Usage(std::string operation, std::string message) {
    return Status(Code::kUsage, std::move(operation), "", std::move(message));
  }

  static Status TooLarge(std::string operation, std::string message) {
    return Status(Code::kTooLarge, std::move(operation), "", std::move(message));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& operation() const { return operation_; }
  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& message() const { return message_; }

  // The same outcome, said of another operation.
  Status Of(std::string operation) const {
    Status s = *this;
    s.operation_ = std::move(operation);
    return s;
  }

  // An optimistic write-back found the row changed by someone else.
  bool IsConflict() const { return code_ == Code::kConflict; }
  // The caller asked for something this layer, engine or table cannot do.
  bool IsUsage() const { return code_ == Code::kUsage; }
  // The driver or the server refused.
  bool IsDatabase() const { return code_ == Code::kDatabase; }
  // A statement brought more rows or bytes than its connection's bounds
  // allow; the same statement would again.
  bool IsTooLarge() const { return code_ == Code::kTooLarge; }
  // A login the server refused: a wrong user or password (SQLSTATE 28000,
  // or SQL Server's error 18456, which FreeTDS reports as 42000).
  bool IsLoginRefused() const {
    return code_ == Code::kDatabase && (sqlstate_ == "28000" || native_error_ == 18456);
  }

  // The driver manager could not load the driver: no driver of that name is
  // registered (IM002), or its library does not load (IM003; unixODBC's
  // "Can't open lib" warning).
  bool IsDriverNotLoaded() const {
    return code_ == Code::kDatabase &&
           (sqlstate_ == "IM002" || sqlstate_ == "IM003" ||
            (sqlstate_ == "01000" &&
             message_.find("[Driver Manager]Can't open lib") != std::string::npos));
  }

  // True when the link to the server is gone (SQLSTATE class 08 or a
  // driver-reported dead connection), so reconnecting is the remedy.
  bool IsConnectionLost() const {
    return code_ == Code::kDatabase && (sqlstate_.rfind("08", 0) == 0 || sqlstate_ == "HYT01");
  }

  // True when another connection held a lock longer than this connection's
  // lock timeout allows: the row is busy, nothing is wrong with it.
  bool IsLockTimeout() const;

  // The server refused a value the statement holds (SQLSTATE class 22, a
  // data exception such as a text too long for its column, or 23, an
  // integrity constraint): the same values would be refused again. The
  // server's message may quote the value.
  bool IsValueRefused() const {
    return code_ == Code::kDatabase &&
           (sqlstate_.rfind("22", 0) == 0 || sqlstate_.rfind("23", 0) == 0);
  }
  // True when the statement ran past its time bound (HYT00).
  bool IsQueryTimeout() const { return code_ == Code::kDatabase && sqlstate_ == "HYT00"; }

  // "operation: [SQLSTATE] message", for diagnostics.
  std::string ToString() const;
  // "[SQLSTATE] message", without the operation.
  std::string Reason() const;

 private:
  Status(Code code, std::string operation, std::string sqlstate, std::string message)
      : code_(code),
        operation_(std::move(operation)),
        sqlstate_(std::move(sqlstate)),
        message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string operation_;
  std::string sqlstate_;
  std::string message_;
  int native_error_ = 0;
};

#endif  // UTILITIES_STATUS_H_
