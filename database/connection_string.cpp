#include "database/connection_string.h"

#include <algorithm>
#include <initializer_list>

#include "utilities/ascii.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Keys as the lenient scanner sees them, for masking and for spotting an
// ODBC string: braced and quoted values are skipped whole.
struct LooseToken {
  std::string key;  // lower case, trimmed
  size_t value_begin, value_end, pair_begin, pair_end;
  bool unterminated;  // a quote or brace never closed: the value ran to the end
};

std::vector<LooseToken> ScanLoosely(const std::string& text) {
  std::vector<LooseToken> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsSpace(text[i]) || text[i] == ';')) ++i;
    if (i >= text.size()) break;
    const size_t pair_begin = i;
    std::string key;
    while (i < text.size() && text[i] != ';') {
      if (text[i] == '=') {
        if (i + 1 < text.size() && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        break;
      }
      key += text[i++];
    }
    if (i >= text.size() || text[i] == ';') continue;  // no value
    ++i;                                               // '='
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t value_begin = i;
    bool unterminated = false;
    if (i < text.size() && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
      const char close = text[i] == '{' ? '}' : text[i];
      ++i;
      for (;;) {
        if (i >= text.size()) {
          unterminated = true;
          break;
        }
        if (text[i] == close) {
          if (i + 1 < text.size() && text[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < text.size() && text[i] != ';') ++i;
    tokens.push_back({AsciiLower(TrimBlanks(key)), value_begin, i, pair_begin, i, unterminated});
  }
  return tokens;
}

// Braces keep a value whole: separators, braces, blanks at either end, a
// leading quote that readers of the string could take for OLE DB quoting,
// and control characters.
// FreeTDS reads an unbraced value up to the next ';', so a '}' needs no
// braces there; before its version 1.4 it cannot read a doubled '}' inside
// braces at all.
bool NeedsBraces(const std::string& value, bool freetds) {
  if (value.empty() || value.find_first_of(freetds ? ";{=" : ";{}=") != std::string::npos ||
      IsSpace(value.front()) || IsSpace(value.back()) || value.front() == '"' ||
      value.front() == '\'')
    return true;
  return std::any_of(value.begin(), value.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string Braced(const std::string& value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

class PairSet {
 public:
  explicit PairSet(const std::vector<ConnectionStringPair>& pairs) : pairs_(pairs) {}

  // The value of the last pair whose key is one of `synonyms`; false when none.
  bool Last(std::initializer_list<const char*> synonyms, std::string* value) const {
    bool found = false;
    for (const ConnectionStringPair& p : pairs_) {
      const std::string key = AsciiLower(p.key);
      for (const char* s : synonyms)
        if (key == s) {
          *value = p.value;
          found = true;
        }
    }
    return found;
  }
  std::string LastOr(std::initializer_list<const char*> synonyms) const {
    std::string value;
    Last(synonyms, &value);
    return value;
  }

 private:
  const std::vector<ConnectionStringPair>& pairs_;
};

bool IsTrue(const std::string& value) {
  const std::string v = AsciiLower(value);
  return v == "true" || v == "yes" || v == "sspi" || v == "mandatory" || v == "strict";
}

enum class Target { kFreeTds, kMicrosoft };

Target TargetOf(const std::string& driver) {
  return AsciiLower(driver).find("freetds") != std::string::npos ? Target::kFreeTds
                                                                 : Target::kMicrosoft;
}

// A data source: [protocol:]host[\instance][,port].
struct DataSource {
  std::string protocol;  // lower case, without the colon; empty when none is named
  std::string host, instance, port;
};

Status ParseDataSource(std::string text, DataSource* out) {
  text = TrimBlanks(text);
  for (const char* protocol : {"tcp", "np", "lpc", "admin"}) {
    const std::string prefix = std::string(protocol) + ":";
    if (AsciiLower(text.substr(0, prefix.size())) == prefix) {
      out->protocol = protocol;
      text = TrimBlanks(text.substr(prefix.size()));
      break;
    }
  }
  std::string host = text;
  if (const size_t comma = text.rfind(','); comma != std::string::npos) {
    host = TrimBlanks(text.substr(0, comma));
    out->port = TrimBlanks(text.substr(comma + 1));
    if (!IsAsciiDigits(out->port) || out->port.size() > 5 || std::stoi(out->port) == 0 ||
        std::stoi(out->port) > 65535)
      return Status::Usage("connection string", "the data source's port is not a port number");
  }
  if (const size_t slash = host.find('\\'); slash != std::string::npos) {
    out->instance = TrimBlanks(host.substr(slash + 1));
    host = TrimBlanks(host.substr(0, slash));
  }
  out->host = host;
  return Status::Ok();
}

// Where FreeTDS finds the server: `Server=host;Port=N`, never "host,port"
// (FreeTDS sends that whole text, with a NUL for the comma, as the server's
// name in the login, which servers refuse). Without a port FreeTDS has none
// to use, so SQL Server's default, 1433, is named unless an instance is:
// FreeTDS then asks the server's browser service for the instance's port. A
// port given with an instance wins over it, as in Microsoft's clients.
Status FreeTdsServer(const DataSource& source, std::string* server, std::string* port) {
  const std::string lower = AsciiLower(source.host);
  if (source.protocol == "np" || source.protocol == "lpc" || lower.rfind("(localdb)", 0) == 0)
    return Status::Usage("connection string",
                         "the data source uses " +
                             std::string(source.protocol == "np"    ? "named pipes"
                                         : source.protocol == "lpc" ? "shared memory"
                                                                    : "LocalDB") +
                             ", which cannot be reached from this platform; name the server's "
                             "host and TCP port instead");
  // FreeTDS knows no shared memory: the local machine is reached over TCP.
  *server = lower == "." || lower == "(local)" || lower.empty() ? "localhost" : source.host;
  port->clear();
  if (!source.port.empty())
    *port = source.port;
  else if (!source.instance.empty())
    *server += "\\" + source.instance;
  else
    *port = "1433";
  return Status::Ok();
}

// Microsoft's drivers take the data source's own form.
std::string MicrosoftServer(const DataSource& source) {
  std::string server = source.protocol.empty() ? "" : source.protocol + ":";
  server += source.host;
  if (!source.instance.empty()) server += "\\" + source.instance;
  if (!source.port.empty()) server += "," + source.port;
  return server;
}

int LoginTimeout(const PairSet& pairs) {
  std::string value;
  if (!pairs.Last({"connect timeout", "connection timeout", "timeout"}, &value)) return 15;
  value = TrimBlanks(value);
  if (!IsAsciiDigits(value) || value.size() > 6) return 15;
  const int seconds = std::stoi(value);
  // Zero would mean waiting for ever on a server that never answers; more
  // than a minute would outlast the service manager's watchdog.
  return seconds > 0 ? std::min(seconds, 60) : 15;
}

}  // namespace

Status ParseConnectionString(const std::string& text, std::vector<ConnectionStringPair>* pairs) {
  pairs->clear();
  // The driver manager reads the string up to its first NUL: one inside would
  // silently drop whatever follows it.
  if (text.find('\0') != std::string::npos)
    return Status::Usage("connection string", "a NUL character in the text");
  size_t i = 0;
  const auto fail = [&](const std::string& why) {
    return Status::Usage("connection string", why + " at character " + std::to_string(i + 1));
  };
  while (i < text.size()) {
    while (i < text.size() && (IsSpace(text[i]) || text[i] == ';')) ++i;
    if (i >= text.size()) break;
    ConnectionStringPair pair;
    pair.begin = i;
    std::string key;
    for (;;) {
      if (i >= text.size() || text[i] == ';') return fail("a key without '='");
      if (text[i] == '=') {
        if (i + 1 < text.size() && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      key += text[i++];
    }
    pair.key = TrimBlanks(key);
    if (pair.key.empty()) return fail("an empty key");
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      for (;;) {
        if (i >= text.size()) return fail("an unterminated quoted value");
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            pair.value += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        pair.value += text[i++];
      }
      while (i < text.size() && IsSpace(text[i])) ++i;
      if (i < text.size() && text[i] != ';') return fail("text after a quoted value");
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != ';') ++i;
      pair.value = TrimBlanks(text.substr(start, i - start));
    }
    pair.end = i;
    pairs->push_back(std::move(pair));
  }
  return Status::Ok();
}

std::string MaskPasswords(const std::string& text) {
  std::string out = text;
  const std::vector<LooseToken> tokens = ScanLoosely(text);
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
    if (it->key == "password" || it->key == "pwd" || it->unterminated)
      out.replace(it->value_begin, it->value_end - it->value_begin, "***");
  return out;
}

Status TranslateConnectionString(const std::string& oledb, const std::string& driver,
                                 OdbcConnectionString* out) {
  *out = OdbcConnectionString();
  const std::vector<LooseToken> loose = ScanLoosely(oledb);
  const bool names_odbc = std::any_of(loose.begin(), loose.end(), [](const LooseToken& t) {
    return t.key == "driver" || t.key == "dsn";
  });
  if (names_odbc) {
    // Hand an ODBC string on as it stands, less the OLE DB provider.
    std::string text;
    size_t from = 0;
    for (const LooseToken& t : loose) {
      if (t.key != "provider") continue;
      text += oledb.substr(from, t.pair_begin - from);
      from = t.pair_end < oledb.size() ? t.pair_end + 1 : t.pair_end;
    }
    text += oledb.substr(from);
    out->text = TrimBlanks(text);
    out->display = MaskPasswords(out->text);
    std::vector<ConnectionStringPair> pairs;
    out->login_timeout_seconds =
        ParseConnectionString(out->text, &pairs).ok() ? LoginTimeout(PairSet(pairs)) : 15;
    return Status::Ok();
  }

  std::vector<ConnectionStringPair> parsed;
  if (Status s = ParseConnectionString(oledb, &parsed); !s.ok()) return s;
  if (driver.empty())
    return Status::Usage("connection string", "no ODBC driver for SQL Server is installed");
  const PairSet pairs(parsed);
  const Target target = TargetOf(driver);

  std::string text = "Driver=" + Braced(driver);
  const auto emit = [&](const char* key, const std::string& value) {
    const bool braces = NeedsBraces(value, target == Target::kFreeTds);
    if (braces && target == Target::kFreeTds && value.find('}') != std::string::npos)
      out->freetds_doubled_brace = true;
    text += ";" + std::string(key) + "=" + (braces ? Braced(value) : value);
  };
  std::string value;
  if (pairs.Last({"data source", "server", "address", "addr", "network address"}, &value)) {
    DataSource source;
    if (Status s = ParseDataSource(value, &source); !s.ok()) return s;
    if (target == Target::kFreeTds) {
      std::string server, port;
      if (Status s = FreeTdsServer(source, &server, &port); !s.ok()) return s;
      emit("Server", server);
      if (!port.empty()) emit("Port", port);
    } else {
      emit("Server", MicrosoftServer(source));
    }
  }
  if (pairs.Last({"initial catalog", "database"}, &value) && !value.empty())
    emit("Database", value);
  const bool integrated = IsTrue(pairs.LastOr({"integrated security", "trusted_connection"}));
  if (integrated) {
    emit("Trusted_Connection", "Yes");
  } else {
    if (pairs.Last({"user id", "uid", "user"}, &value)) emit("UID", value);
    if (pairs.Last({"password", "pwd"}, &value)) emit("PWD", value);
  }
  if (pairs.Last({"initial file name", "attachdbfilename"}, &value) && !value.empty())
    emit(target == Target::kFreeTds ? "AttachDbFilename" : "AttachDbFileName", value);
  if (pairs.Last({"application name", "app"}, &value) && !value.empty()) emit("APP", value);
  if (pairs.Last({"workstation id", "wsid"}, &value) && !value.empty()) emit("WSID", value);
  const bool says_encrypt = pairs.Last({"encrypt", "use encryption for data"}, &value);
  const bool encrypt = says_encrypt && IsTrue(value);
  const bool strict = says_encrypt && AsciiLower(TrimBlanks(value)) == "strict";
  std::string trust;
  const bool says_trust =
      pairs.Last({"trustservercertificate", "trust server certificate"}, &trust);
  if (target == Target::kFreeTds) {
    if (says_encrypt) emit("Encryption", encrypt ? "require" : "off");
    // A pinned protocol version: FreeTDS's version probing waits without a
    // timeout on a server that accepts the connection and never answers.
    // 7.3 is spoken by SQL Server 2008 and every later one.
    emit("TDS_Version", "7.3");
    emit("ClientCharset", "UTF-8");
  } else {
    // The POS's own OLE DB provider does not require encryption unless told to.
    emit("Encrypt", strict ? "strict" : encrypt ? "yes" : "no");
    if (says_trust) emit("TrustServerCertificate", IsTrue(trust) ? "yes" : "no");
    if (pairs.Last({"server spn", "serverspn"}, &value) && !value.empty()) emit("ServerSPN", value);
  }
  out->text = text;
  out->display = MaskPasswords(text);
  out->login_timeout_seconds = LoginTimeout(pairs);
  out->integrated_security = integrated;
  out->encryption_required = encrypt;
  return Status::Ok();
}

Status ExplainConnectFailure(const OdbcConnectionString& odbc, const Status& failure) {
  // FreeTDS says only "Unable to connect to data source" for both.
  std::string hint;
  if (odbc.integrated_security)
    hint =
        "integrated (Windows) security needs a Kerberos ticket for the agent's user on this "
        "platform; give a User ID and Password instead";
  else if (odbc.freetds_doubled_brace)
    hint =
        "a value holds '}' and a character that needs braces, which FreeTDS before 1.4 cannot "
        "read";
  else if (odbc.encryption_required)
    hint = "the connection string requires encryption, which the server may not offer";
  if (hint.empty() || failure.code() != Status::Code::kDatabase) return failure;
  return Status::Database(failure.operation(), failure.sqlstate(),
                          failure.message() + " (" + hint + ")");
}

std::string ChooseSqlServerDriver(const std::vector<std::string>& installed) {
  static const char* const kPreference[] = {"ODBC Driver 18 for SQL Server",
                                            "ODBC Driver 17 for SQL Server", "FreeTDS",
                                            "SQL Server Native Client 11.0", "SQL Server"};
  for (const char* wanted : kPreference)
    for (const std::string& name : installed)
      if (AsciiLower(name) == AsciiLower(wanted)) return name;
  return "";
}
