#include "link/windows_login.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "link/connection_string_pairs.h"
#include "link/freetds_reading.h"
#include "utilities/ascii.h"
#include "utilities/outside_text.h"

namespace {

struct Pair {
  std::string key, value;
};

// ODBC's grammar: a braced value ends at a '}' not doubled, any other at ';'.
std::vector<Pair> OdbcReading(const std::string& text) {
  std::vector<Pair> pairs;
  size_t i = 0;
  while (i < text.size()) {
    if (IsConnectionStringBlank(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    Pair pair;
    while (i < text.size() && text[i] != '=' && text[i] != ';') pair.key += text[i++];
    if (i >= text.size() || text[i] == ';') continue;
    ++i;
    while (i < text.size() && IsConnectionStringBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '{') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '}' && !(i + 1 < text.size() && text[i + 1] == '}')) break;
        if (text[i] == '}') ++i;
        pair.value += text[i];
      }
      if (i < text.size()) ++i;  // the closing brace
    }
    while (i < text.size() && text[i] != ';') pair.value += text[i++];
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// Every reading's pairs: a reader that sees a key another misses still counts.
std::vector<Pair> EveryReading(const std::string& text) {
  std::vector<Pair> pairs = OdbcReading(text);
  std::vector<ConnectionStringPair> oledb;
  if (ParseConnectionString(text, &oledb).ok())
    for (const ConnectionStringPair& p : oledb) pairs.push_back({p.key, p.value});
  for (const FreeTdsPair& p : FreeTdsReading(text)) pairs.push_back({p.key, p.value});
  return pairs;
}

// A key as any driver may spell it: letter case, blanks and underscores aside.
std::string KeyName(const std::string& key) {
  std::string name;
  for (char c : AsciiLower(key))
    if (!IsConnectionStringBlank(c) && c != '_') name += c;
  return name;
}

bool OneOf(const std::string& text, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return text == n; });
}

bool AllDigitsAndDots(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Whether the host of a data source is this machine.
bool IsLocalHost(std::string host, const std::vector<std::string>& machine_names) {
  host = AsciiLower(TrimBlanks(host));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (OneOf(host, {"", ".", "(local)", "localhost", "::1", "0:0:0:0:0:0:0:1", "(localdb)"}))
    return true;
  if (host.rfind("127.", 0) == 0 && AllDigitsAndDots(host)) return true;
  return std::any_of(machine_names.begin(), machine_names.end(),
                     [&](const std::string& name) { return SameIgnoringCase(name, host); });
}

// The rights that would let someone change what the agent reads at an
// object in `role`. Attributes and extended attributes change no text; a
// folder above may take new folders (C:\ lets every user make one), but
// none of its own may be renamed or replaced.
uint32_t RightsThatMatter(ObjectSecurity::Role role) {
  using namespace access_right;
  const uint32_t own = kDelete | kWriteDac | kWriteOwner;
  switch (role) {
    case ObjectSecurity::Role::kFile:
      return own | kWriteData | kAppendData;
    case ObjectSecurity::Role::kFolder:
      return own | kWriteData | kAppendData | kDeleteChild;
    case ObjectSecurity::Role::kAbove:
      break;
  }
  return own | kDeleteChild;
}

// A mask with its generic rights as a file's or folder's.
uint32_t Specific(uint32_t mask) {
  using namespace access_right;
  if (mask & kGenericAll) mask |= 0x1F01FF;  // FILE_ALL_ACCESS
  if (mask & kGenericWrite) mask |= kWriteData | kAppendData | kWriteEa | kWriteAttributes;
  return mask;
}

// What `rights` let their holder do to `object`, in words.
std::string Deed(uint32_t rights, const ObjectSecurity& object) {
  using namespace access_right;
  const bool file = object.role == ObjectSecurity::Role::kFile;
  const std::string& path = object.path;
  if (rights & kWriteDac) return "change the permissions of " + path;
  if (rights & kWriteOwner) return "take ownership of " + path;
  if (rights & kDelete) return "delete or rename " + path;
  if (rights & kDeleteChild) return "delete or rename what is in " + path;
  if (file) return "write to " + path;
  return std::string(rights & kWriteData ? "add files to " : "add folders to ") + path;
}

// Who besides administrators may change `object`, in words; empty: no one.
std::string OthersWhoMayChange(const ObjectSecurity& object) {
  if (!object.unreadable.empty())
    return "the permissions of " + object.path + " cannot be read: " + object.unreadable;
  const bool owner_is_administrator = object.owner == Trustee::kAdministrators;
  // An owner may always change the permissions.
  if (!owner_is_administrator)
    return object.owner_account + " owns " + object.path + " and may change its permissions";
  if (object.null_dacl) return object.path + " has no DACL, so that everyone may change it";
  const uint32_t matter = RightsThatMatter(object.role);
  // Entries are read in order, as Windows reads them: a right denied before
  // it is allowed is not granted.
  uint32_t denied_to_all = 0;
  std::map<std::string, uint32_t> denied;
  for (const AccessEntry& entry : object.dacl) {
    if (entry.inherit_only) continue;
    const uint32_t mask = Specific(entry.mask);
    if (!entry.allow) {
      if (entry.who == Trustee::kEveryone) denied_to_all |= mask;
      denied[entry.account] |= mask;
      continue;
    }
    if (entry.who == Trustee::kAdministrators) continue;
    if (entry.who == Trustee::kOwner && owner_is_administrator) continue;
    const uint32_t granted = mask & matter & ~denied_to_all & ~denied[entry.account];
    if (granted) return entry.account + " may " + Deed(granted, object);
  }
  return "";
}

}  // namespace

LoginTarget LoginTargetOf(const std::string& connection_string) {
  LoginTarget target;
  for (const Pair& pair : EveryReading(connection_string)) {
    const std::string key = KeyName(pair.key);
    const std::string value = AsciiLower(TrimBlanks(pair.value));
    if (OneOf(key, {"integratedsecurity", "trustedconnection"}))
      target.windows_authentication |= !OneOf(value, {"", "no", "false"});
    else if (key == "authentication")
      target.windows_authentication |= !OneOf(value, {"", "sqlpassword", "notspecified"});
    else if (OneOf(key, {"dsn", "filedsn"}) && !value.empty())
      target.windows_authentication = target.server_from_dsn = true;
    else if (OneOf(key, {"datasource", "server", "address", "addr", "networkaddress",
                         "failoverpartner"}))
      target.servers.push_back(TrimBlanks(pair.value));
  }
  return target;
}

bool IsLocalServer(const std::string& server, const std::vector<std::string>& machine_names) {
  std::string text = TrimBlanks(server);
  const std::string lower = AsciiLower(text);
  // Shared memory reaches no other machine.
  if (lower.rfind("lpc:", 0) == 0) return true;
  for (const char* protocol : {"tcp:", "np:", "admin:"}) {
    const std::string prefix = protocol;
    if (lower.rfind(prefix, 0) == 0) {
      text = TrimBlanks(text.substr(prefix.size()));
      break;
    }
  }
  // A pipe's path: \\host\pipe\...
  if (text.rfind("\\\\", 0) == 0) text = text.substr(2);
  const size_t comma = text.rfind(',');
  std::string host = text.substr(0, comma);
  return IsLocalHost(host.substr(0, host.find('\\')), machine_names);
}

bool NeedsAdministratorsOnlySettings(const LoginTarget& target,
                                     const std::vector<std::string>& machine_names) {
  if (!target.windows_authentication) return false;
  if (target.server_from_dsn) return true;
  return std::any_of(target.servers.begin(), target.servers.end(), [&](const std::string& server) {
    return !IsLocalServer(server, machine_names);
  });
}

WindowsLoginDecision DecideWindowsLogin(const LoginTarget& target,
                                        const std::vector<std::string>& machine_names,
                                        const std::vector<ObjectSecurity>& settings) {
  WindowsLoginDecision decision;
  if (!NeedsAdministratorsOnlySettings(target, machine_names)) return decision;
  std::string others;
  for (const ObjectSecurity& object : settings)
    if (others = OthersWhoMayChange(object); !others.empty()) break;
  if (settings.empty()) others = "the settings file's permissions are not known";
  if (others.empty()) return decision;
  std::string where;
  if (target.server_from_dsn) {
    where = "a DSN, whose server may be another machine";
  } else {
    for (const std::string& server : target.servers)
      if (!IsLocalServer(server, machine_names)) {
        where = "the server \"" + Outside(server) + "\", which is not this machine";
        break;
      }
  }
  decision.allowed = false;
  decision.reason =
      "Windows authentication refused: the settings name " + where +
      ", and users other than administrators may change them (" + others +
      "), so any of them could send every user's Windows login to a machine of their own; let "
      "only administrators change the settings file and its folders, or give the connection "
      "string a SQL login (User ID and Password)";
  return decision;
}
