#include "link/connection_string.h"

#include <algorithm>
#include <initializer_list>

#include "link/connection_string_pairs.h"
#include "link/freetds_reading.h"
#include "link/password_masking.h"
#include "utilities/ascii.h"
#include "utilities/outside_text.h"

namespace {

// Keys as the lenient scanner sees them, for spotting an ODBC string: braced and quoted values are
// skipped whole.
struct LooseToken {
  std::string key;  // lower case, trimmed
  size_t pair_begin, pair_end;
};

std::vector<LooseToken> ScanLoosely(const std::string& text) {
  std::vector<LooseToken> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsConnectionStringBlank(text[i]) || text[i] == ';')) ++i;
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
    while (i < text.size() && IsConnectionStringBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
      const char close = text[i] == '{' ? '}' : text[i];
      ++i;
      for (;;) {
        if (i >= text.size()) break;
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
    tokens.push_back({AsciiLower(TrimBlanks(key)), pair_begin, i});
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
      IsConnectionStringBlank(value.front()) || IsConnectionStringBlank(value.back()) ||
      value.front() == '"' || value.front() == '\'')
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

// Encrypt's values as Microsoft's drivers read them, blanks around ignored.
enum class Encryption { kOptional, kMandatory, kStrict, kUnknown };

Encryption EncryptionOf(const std::string& value) {
  const std::string v = AsciiLower(TrimBlanks(value));
  if (v == "false" || v == "no" || v == "optional") return Encryption::kOptional;
  if (v == "true" || v == "yes" || v == "mandatory") return Encryption::kMandatory;
  if (v == "strict") return Encryption::kStrict;
  return Encryption::kUnknown;
}

// The settings' name of a key the translation writes.
std::string SettingsKeyOf(const std::string& odbc_key) {
  static const char* const kNames[][2] = {{"Server", "Data Source"},
                                          {"Port", "Data Source"},
                                          {"Database", "Initial Catalog"},
                                          {"UID", "User ID"},
                                          {"PWD", "Password"},
                                          {"AttachDbFilename", "Initial File Name"},
                                          {"APP", "Application Name"},
                                          {"WSID", "Workstation ID"}};
  for (const auto& name : kNames)
    if (odbc_key == name[0]) return name[1];
  return odbc_key;
}

bool IsTrue(const std::string& value) {
  const std::string v = AsciiLower(value);
  return v == "true" || v == "yes" || v == "sspi" || v == "mandatory" || v == "strict";
}

enum class Target { kFreeTds, kMicrosoft };

Target TargetOf(const std::string& driver) {
  return NamesFreeTds(driver) ? Target::kFreeTds : Target::kMicrosoft;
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

// A host, port or instance name as a configuration file line may hold it.
bool PlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '$';
  });
}

// The freetds.conf section that makes FreeTDS require encryption and check
// the server's certificate against the system's trusted authorities and the
// server's host name. FreeTDS 1.3 reads these from such a section only.
Status CheckedFreeTdsSection(const std::string& server, const std::string& port,
                             const std::string& certificate_host, std::string* section) {
  std::string host = server, instance;
  if (const size_t slash = server.find('\\'); slash != std::string::npos) {
    host = server.substr(0, slash);
    instance = server.substr(slash + 1);
  }
  // FreeTDS checks the certificate against the name it connects to.
  if (!certificate_host.empty() && !SameIgnoringCase(certificate_host, host))
    return Status::Usage("connection string",
                         "HostNameInCertificate cannot be checked through FreeTDS; name the "
                         "server by the host name its certificate holds, or use Microsoft's "
                         "ODBC driver");
  if (!PlainName(host) || !(port.empty() || PlainName(port)) ||
      !(instance.empty() || PlainName(instance)))
    return Status::Usage("connection string",
                         "the data source's name holds characters that cannot be passed to "
                         "FreeTDS for checking the server's certificate");
  *section = std::string("[") + kFreeTdsSectionName + "]\n\thost = " + host + "\n";
  *section += instance.empty() ? "\tport = " + (port.empty() ? "1433" : port) + "\n"
                               : "\tinstance = " + instance + "\n";
  *section += "\tencryption = require\n\tca file = system\n\tcheck certificate hostname = yes\n";
  return Status::Ok();
}

// The TDS version FreeTDS reads from `version`: 0 for none or "auto", which
// probe and may fall back to TDS 5.0; -1 for one whose login is not
// encrypted (4.x, 5.0, 7.0: they know no pre-login); 1 for 7.1 and later.
int FreeTdsVersionKind(const std::string& version) {
  const std::string v = AsciiLower(TrimBlanks(version));
  if (v.empty() || v == "auto") return 0;
  if (v == "7.1" || v == "7.2" || v == "7.3" || v == "7.4" || v == "8.0") return 1;
  return -1;
}

// Gives a passed-on string for FreeTDS (naming the driver, or a data source
// whose driver it is, `via_dsn`) a pinned protocol version and
// `Encryption=require`, last, where no value before can override them,
// unless it sets them itself; says in `out` how the link is then protected.
// Without a pinned version FreeTDS probes, and retries a server that closed
// the pre-login with TDS 5.0, whose login gives the password away. Refused
// when the string asks for such a version itself, or when FreeTDS would not
// read the additions as settings of its own.
Status RequireEncryptionOfPassedOnFreeTds(bool via_dsn, OdbcConnectionString* out) {
  const std::vector<FreeTdsPair> read = FreeTdsReading(out->text);
  std::string own, version;  // the string's own settings, as FreeTDS reads them
  for (const FreeTdsPair& p : read) {
    const std::string key = AsciiLower(TrimBlanks(p.key));
    if (key == "encryption") own = AsciiLower(p.value);
    if (key == "tds_version" || key == "tds version") version = p.value;
  }
  if (FreeTdsVersionKind(version) < 0)
    return Status::Usage("connection string",
                         "the settings' ODBC string asks FreeTDS for TDS version " +
                             Outside(TrimBlanks(version)) +
                             ", whose login carries the password without encryption; name "
                             "TDS_Version=7.3 (SQL Server 2008 and later) or leave it out");
  std::vector<std::pair<std::string, std::string>> additions;
  if (FreeTdsVersionKind(version) == 0) additions.emplace_back("TDS_Version", "7.3");
  const std::string from = via_dsn ? "the data source's FreeTDS" : "the settings' ODBC string";
  const std::string unchecked = "encrypted; the server's certificate is not checked ";
  if (own == "off" || own == "request") {
    out->protection =
        own == "off"
            ? "the settings' ODBC string turns encryption off (Encryption=off): the login, "
              "password included, crosses the network in the clear"
            : "the settings' ODBC string asks for encryption only where the server offers it "
              "(Encryption=request): a man in the middle who answers for the server that it "
              "cannot encrypt gets the login, password included, in the clear";
  } else {
    out->encryption_required = true;
    if (own == "require") {
      out->protection = unchecked + "(the settings' ODBC string says Encryption=require)";
    } else {
      // Any other value FreeTDS 1.3 does not know, and would not encrypt by.
      additions.emplace_back("Encryption", "require");
      out->protection = unchecked + "(Encryption=require added to " + from + ")";
    }
  }
  if (additions.empty()) return Status::Ok();
  std::string text = out->text;
  for (const auto& [key, value] : additions) {
    if (!text.empty() && text.back() != ';') text += ';';
    text += key + "=" + value;
  }
  const std::vector<FreeTdsPair> after = FreeTdsReading(text);
  const size_t n = additions.size();
  bool read_whole = after.size() >= n;
  for (size_t i = 0; read_whole && i < n; ++i)
    read_whole = SameIgnoringCase(after[after.size() - n + i].key, additions[i].first) &&
                 after[after.size() - n + i].value == additions[i].second;
  if (!read_whole) {
    std::string added, keys;
    for (const auto& [key, value] : additions) {
      added += (added.empty() ? "" : " and ") + key + "=" + value;
      keys += (keys.empty() ? "" : " and ") + key;
    }
    return Status::Usage("connection string",
                         "the settings' ODBC string for FreeTDS ends inside a value or holds text "
                         "without '=', so that FreeTDS would not read the " +
                             added + " the agent adds; write its values whole, or name " + keys +
                             " yourself");
  }
  out->text = text;
  return Status::Ok();
}

// Which of the keys the agent may set one of Microsoft's drivers knows, by
// its name: TrustServerCertificate from the Native Client 10.0 (SQL Server
// 2008) on, ConnectRetryCount from ODBC Driver 11 on. The legacy "SQL
// Server" driver knows neither.
struct MicrosoftDriverKeys {
  bool trust_server_certificate = false;
  bool connect_retry_count = false;
};

MicrosoftDriverKeys KeysKnownTo(const std::string& driver) {
  const std::string name = AsciiLower(TrimBlanks(driver));
  const auto version_after = [&](const std::string& prefix, const std::string& suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return 0;
    const std::string version =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::string major = version.substr(0, version.find('.'));
    return IsAsciiDigits(major) && major.size() <= 3 ? std::stoi(major) : 0;
  };
  MicrosoftDriverKeys keys;
  const int odbc_driver = version_after("odbc driver ", " for sql server");
  const int native_client = version_after("sql server native client ", "");
  keys.trust_server_certificate = odbc_driver >= 11 || native_client >= 10;
  keys.connect_retry_count = odbc_driver >= 11;
  return keys;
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

// Whether the string names an ODBC Driver or DSN, and so is no OLE DB string.
bool NamesOdbcDriver(const std::vector<LooseToken>& loose) {
  return std::any_of(loose.begin(), loose.end(),
                     [](const LooseToken& t) { return t.key == "driver" || t.key == "dsn"; });
}

// Hands an ODBC string on as it stands, less the OLE DB provider; one for
// FreeTDS, or for a data source whose driver (as `dsn_driver` names it) is
// FreeTDS, with its version pinned and encryption required.
Status PassOn(const std::string& oledb, const std::vector<LooseToken>& loose,
              const std::function<std::string(const std::string&)>& dsn_driver,
              OdbcConnectionString* out) {
  out->passed_on = true;
  std::string text;
  size_t from = 0;
  for (const LooseToken& t : loose) {
    if (t.key != "provider") continue;
    text += oledb.substr(from, t.pair_begin - from);
    from = t.pair_end < oledb.size() ? t.pair_end + 1 : t.pair_end;
  }
  text += oledb.substr(from);
  out->text = TrimBlanks(text);
  std::vector<ConnectionStringPair> pairs;
  out->login_timeout_seconds =
      ParseConnectionString(out->text, &pairs).ok() ? LoginTimeout(PairSet(pairs)) : 15;
  bool names_driver = false, freetds = false;
  std::string dsn;
  for (const FreeTdsPair& p : FreeTdsReading(out->text)) {
    const std::string key = AsciiLower(TrimBlanks(p.key));
    if (key == "driver") names_driver = true;
    if (key == "driver" && NamesFreeTds(p.value)) freetds = true;
    if (key == "dsn") dsn = TrimBlanks(p.value);
    if (key == "server" || key == "servername" || key == "dsn")
      out->server_name = TrimBlanks(p.value);
    if (key == "database") out->database_name = TrimBlanks(p.value);
  }
  const bool via_dsn = !names_driver && !dsn.empty();
  const std::string driver = via_dsn && dsn_driver ? dsn_driver(dsn) : "";
  if (via_dsn && NamesFreeTds(driver)) freetds = true;
  if (freetds) {
    if (Status s = RequireEncryptionOfPassedOnFreeTds(via_dsn, out); !s.ok()) return s;
  } else if (via_dsn) {
    out->protection =
        driver.empty()
            ? "as the data source " + Outside(dsn) +
                  " sets it; the agent cannot tell its driver, nor how it protects the link"
            : "as the data source " + Outside(dsn) + " sets it, through " + Outside(driver) +
                  " (the agent adds nothing to a data source of a driver other than FreeTDS)";
  }
  // One that is not well formed is not shown: where its password ends is in doubt.
  out->display = ParsesAsOleDbOrOdbc(out->text)
                     ? Outside(MaskPasswords(out->text))
                     : "an ODBC connection string that is not well formed (not shown)";
  return Status::Ok();
}

// The ODBC string being written for a driver, key by key.
class OdbcKeys {
 public:
  OdbcKeys(const std::string& driver, Target target)
      : text_("Driver=" + Braced(driver)), target_(target) {}

  void Add(const char* key, const std::string& value) {
    const bool braces = NeedsBraces(value, target_ == Target::kFreeTds);
    // FreeTDS ends a braced value at the first "};" and reads on from there
    // as settings of the string: such a value could add any of them.
    if (braces && target_ == Target::kFreeTds && value.find('}') != std::string::npos &&
        unreadable_.empty())
      unreadable_ = SettingsKeyOf(key);
    text_ += ";" + std::string(key) + "=" + (braces ? Braced(value) : value);
  }

  const std::string& text() const { return text_; }
  // The settings' key of the first value FreeTDS could misread; empty when none.
  const std::string& unreadable() const { return unreadable_; }

 private:
  std::string text_;
  Target target_;
  std::string unreadable_;
};

// What the settings ask of the link's encryption.
struct EncryptionAsked {
  bool says_encrypt = false;  // Encrypt has a value
  bool encrypt = false;       // and it asks for encryption
  bool strict = false;
  bool says_trust = false;  // TrustServerCertificate is named
  bool trust_any = false;   // and says any certificate will do
  std::string certificate_host;
  bool checked = false;  // the server's certificate is to be checked
};

// How the link is protected is settled first: FreeTDS checks a certificate
// only for a server it finds through a configuration section.
Status ReadEncryption(const PairSet& pairs, EncryptionAsked* asked) {
  std::string value;
  // An empty value says nothing, as in Microsoft's drivers.
  asked->says_encrypt =
      pairs.Last({"encrypt", "use encryption for data"}, &value) && !TrimBlanks(value).empty();
  const Encryption encryption = asked->says_encrypt ? EncryptionOf(value) : Encryption::kOptional;
  if (encryption == Encryption::kUnknown)
    return Status::Usage("connection string",
                         "Encrypt has a value that is none of true, false, yes, no, mandatory, "
                         "optional and strict");
  asked->encrypt = encryption != Encryption::kOptional;
  asked->strict = encryption == Encryption::kStrict;
  std::string trust;
  asked->says_trust = pairs.Last({"trustservercertificate", "trust server certificate"}, &trust);
  asked->trust_any = asked->says_trust && IsTrue(trust);
  asked->certificate_host =
      TrimBlanks(pairs.LastOr({"hostnameincertificate", "host name in certificate"}));
  asked->checked = asked->encrypt && !asked->trust_any;
  return Status::Ok();
}

// Where the server listens on TCP, when the data source says.
void NoteTcpEndpoint(const DataSource& source, OdbcConnectionString* out) {
  if (!source.protocol.empty() && source.protocol != "tcp") return;
  const std::string lower = AsciiLower(source.host);
  out->tcp_host = lower == "." || lower == "(local)" || lower.empty() ? "localhost" : source.host;
  out->tcp_port = !source.port.empty()      ? std::stoi(source.port)
                  : source.instance.empty() ? 1433
                                            : 0;
}

// Names the server in the driver's own way; a FreeTDS link whose
// certificate is checked names it in its freetds.conf section instead.
Status AddServer(const PairSet& pairs, Target target, const EncryptionAsked& asked, OdbcKeys* keys,
                 OdbcConnectionString* out) {
  std::string source_text;
  const bool names_source =
      pairs.Last({"data source", "server", "address", "addr", "network address"}, &source_text);
  DataSource source;
  if (names_source) {
    if (Status s = ParseDataSource(source_text, &source); !s.ok()) return s;
  }
  NoteTcpEndpoint(source, out);
  if (target == Target::kFreeTds && (names_source || asked.checked)) {
    std::string server, port;
    if (Status s = FreeTdsServer(source, &server, &port); !s.ok()) return s;
    // Named last, by the Servername the FreeTDS keys end with, so that
    // nothing before it can stand in for it.
    if (asked.checked)
      return CheckedFreeTdsSection(server, port, asked.certificate_host, &out->freetds_section);
    keys->Add("Server", server);
    if (!port.empty()) keys->Add("Port", port);
  } else if (names_source) {
    keys->Add("Server", MicrosoftServer(source));
  }
  return Status::Ok();
}

// The keys both driver families read alike: the database, the login, the
// attached file, the application and the workstation.
void AddSessionKeys(const PairSet& pairs, Target target, bool integrated, OdbcKeys* keys) {
  std::string value;
  const bool names_database = pairs.Last({"initial catalog", "database"}, &value) && !value.empty();
  if (names_database) keys->Add("Database", value);
  if (integrated) {
    keys->Add("Trusted_Connection", "Yes");
  } else {
    if (pairs.Last({"user id", "uid", "user"}, &value)) keys->Add("UID", value);
    if (pairs.Last({"password", "pwd"}, &value)) keys->Add("PWD", value);
  }
  if (pairs.Last({"initial file name", "attachdbfilename"}, &value) && !value.empty()) {
    keys->Add(target == Target::kFreeTds ? "AttachDbFilename" : "AttachDbFileName", value);
    // Microsoft's ODBC drivers attach a file only under a database name;
    // without one, Microsoft's clients name the database after the file's path.
    if (target == Target::kMicrosoft && !names_database) keys->Add("Database", value);
  }
  if (pairs.Last({"application name", "app"}, &value) && !value.empty()) keys->Add("APP", value);
  if (pairs.Last({"workstation id", "wsid"}, &value) && !value.empty()) keys->Add("WSID", value);
}

void AddFreeTdsKeys(const EncryptionAsked& asked, OdbcKeys* keys) {
  // A pinned protocol version: FreeTDS's version probing waits without a
  // timeout on a server that accepts the connection and never answers.
  // 7.3 is spoken by SQL Server 2008 and every later one.
  keys->Add("TDS_Version", "7.3");
  keys->Add("ClientCharset", "UTF-8");
  // Always "require", last, where no value before can override it. Not
  // "request": a man in the middle who answers the pre-login for the server
  // that it cannot encrypt would get the login, password included, in the
  // clear. Every SQL Server since 2005 offers TLS, with a certificate of its
  // own making when none is installed, so requiring it costs a real server
  // nothing; only with Encrypt is the certificate checked.
  if (asked.checked) keys->Add("Servername", kFreeTdsSectionName);
  keys->Add("Encryption", "require");
}

void AddMicrosoftKeys(const PairSet& pairs, const EncryptionAsked& asked,
                      const MicrosoftDriverKeys& knows, OdbcKeys* keys) {
  // Where the POS requires no encryption, a driver that can trust any
  // certificate requires it all the same, as FreeTDS's "require": told
  // Encrypt=no, a driver sends the login in the clear to a man in the
  // middle who answers for the server that it cannot encrypt.
  const bool encrypt_anyway = !asked.encrypt && knows.trust_server_certificate;
  keys->Add("Encrypt", asked.strict ? "strict" : asked.encrypt || encrypt_anyway ? "yes" : "no");
  if (encrypt_anyway)
    keys->Add("TrustServerCertificate", "yes");
  else if (asked.says_trust)
    keys->Add("TrustServerCertificate", asked.trust_any ? "yes" : "no");
  if (!asked.certificate_host.empty()) keys->Add("HostNameInCertificate", asked.certificate_host);
  std::string value;
  if (pairs.Last({"server spn", "serverspn"}, &value) && !value.empty())
    keys->Add("ServerSPN", value);
  // The agent reconnects by itself, and asks for its turn again when it
  // does; a session the driver opened behind it would hold no work lock.
  if (knows.connect_retry_count) keys->Add("ConnectRetryCount", "0");
}

// How the link is protected, in words; `encrypted_anyway`: encrypted
// without the settings asking.
std::string ProtectionInWords(const EncryptionAsked& asked, bool encrypted_anyway) {
  const std::string unchecked = "encrypted; the server's certificate is not checked ";
  if (asked.checked)
    return "encrypted; the server's certificate is checked against this machine's trusted "
           "authorities and the server's name";
  if (asked.encrypt) return unchecked + "(TrustServerCertificate)";
  if (encrypted_anyway)
    return unchecked +
           "(the connection string does not ask for encryption: add Encrypt=True to have it "
           "checked)";
  return std::string(asked.says_encrypt ? "the connection string asks for no encryption: "
                                        : "no encryption asked for: ") +
         "the login alone is encrypted, when the server offers it (this driver is not known to "
         "encrypt without checking the certificate)";
}

}  // namespace

Status TranslateConnectionString(const std::string& oledb, const std::string& driver,
                                 OdbcConnectionString* out) {
  return TranslateConnectionString(oledb, driver, out, {});
}

Status TranslateConnectionString(const std::string& oledb, const std::string& driver,
                                 OdbcConnectionString* out,
                                 const std::function<std::string(const std::string&)>& dsn_driver) {
  *out = OdbcConnectionString();
  const std::vector<LooseToken> loose = ScanLoosely(oledb);
  if (NamesOdbcDriver(loose)) return PassOn(oledb, loose, dsn_driver, out);

  std::vector<ConnectionStringPair> parsed;
  if (Status s = ParseConnectionString(oledb, &parsed); !s.ok()) return s;
  if (driver.empty())
    return Status::Usage("connection string", "no ODBC driver for SQL Server is installed");
  const PairSet pairs(parsed);
  const Target target = TargetOf(driver);
  const MicrosoftDriverKeys knows = KeysKnownTo(driver);
  EncryptionAsked asked;
  if (Status s = ReadEncryption(pairs, &asked); !s.ok()) return s;

  pairs.Last({"data source", "server", "address", "addr", "network address"}, &out->server_name);
  pairs.Last({"initial catalog", "database"}, &out->database_name);
  if (out->database_name.empty())
    pairs.Last({"initial file name", "attachdbfilename"}, &out->database_name);
  out->server_name = TrimBlanks(out->server_name);
  out->database_name = TrimBlanks(out->database_name);

  OdbcKeys keys(driver, target);
  if (Status s = AddServer(pairs, target, asked, &keys, out); !s.ok()) return s;
  const bool integrated = IsTrue(pairs.LastOr({"integrated security", "trusted_connection"}));
  AddSessionKeys(pairs, target, integrated, &keys);
  if (target == Target::kFreeTds)
    AddFreeTdsKeys(asked, &keys);
  else
    AddMicrosoftKeys(pairs, asked, knows, &keys);
  if (!keys.unreadable().empty())
    return Status::Usage("connection string",
                         "the value of " + Outside(keys.unreadable()) +
                             " holds '}' and a character that needs braces, which FreeTDS "
                             "cannot be given safely; change the value, or use Microsoft's "
                             "ODBC driver");

  const bool encrypted_anyway =
      !asked.encrypt && (target == Target::kFreeTds || knows.trust_server_certificate);
  out->protection = ProtectionInWords(asked, encrypted_anyway);
  out->text = keys.text();
  out->display = Outside(MaskPasswords(keys.text()));
  out->login_timeout_seconds = LoginTimeout(pairs);
  out->integrated_security = integrated;
  out->encryption_required = asked.encrypt || encrypted_anyway;
  out->certificate_checked = asked.checked;
  return Status::Ok();
}

bool LinkSetUpFailed(const OdbcConnectionString& odbc, const Status& failure) {
  return !odbc.integrated_security && failure.kind() == Status::Kind::kLinkNotSetUp;
}

Status ExplainConnectFailure(const OdbcConnectionString& odbc, const Status& failure,
                             const std::string& tls_cause) {
  // FreeTDS says only "Unable to connect to data source" for both.
  std::string hint;
  if (odbc.integrated_security)
    hint =
        "integrated (Windows) security needs a Kerberos ticket for the agent's user on this "
        "platform; give a User ID and Password instead";
  // Only a link that could not be set up (08001) may be owed to encryption:
  // 08S01 (never reached, or a pre-login answer refused and said why), a
  // refused login, a missing database, a login past its bound or a driver
  // not there all came before or after it, and name their own cause.
  else if (failure.kind() != Status::Kind::kLinkNotSetUp)
    hint.clear();
  else if (!tls_cause.empty())
    hint = tls_cause;
  else if (odbc.certificate_checked)
    hint =
        "the connection string requires encryption: the server may not offer it, or its "
        "certificate was refused (not issued by an authority this machine trusts, or not for "
        "this server's name)";
  else if (odbc.encryption_required)
    hint =
        "encryption is required, which the server may not offer, or which something on the way "
        "removed from its answer";
  if (hint.empty() || !failure.IsDatabase()) return failure;
  return failure.Saying(failure.message() + " (" + hint + ")");
}
