#include <windows.h>
// After windows.h, which they need first.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

#include "link/host_name.h"
#include "link/windows_login.h"
#include "utilities/system_message_win32.h"
#include "utilities/wide_text_win32.h"

namespace {

// The service that owns Windows' own files; no well-known SID type names it.
bool IsTrustedInstaller(PSID sid) {
  static PSID trusted_installer = [] {
    PSID made = nullptr;
    ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                           &made);
    return made;
  }();
  return trusted_installer && EqualSid(sid, trusted_installer);
}

Trustee TrusteeOf(PSID sid) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
      IsTrustedInstaller(sid))
    return Trustee::kAdministrators;
  if (IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid))
    return Trustee::kOwner;
  if (IsWellKnownSid(sid, WinWorldSid)) return Trustee::kEveryone;
  return Trustee::kOther;
}

// DOMAIN\name, or the SID's text when it names no account.
std::string AccountOf(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return (domain_size ? Narrow(domain, domain_size) + "\\" : "") + Narrow(name, name_size);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string account = Narrow(text, wcslen(text));
  LocalFree(text);
  return account;
}

ObjectSecurity ReadSecurity(const std::wstring& path, ObjectSecurity::Role role) {
  ObjectSecurity object;
  object.role = role;
  object.path = Narrow(path.c_str(), path.size());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    object.unreadable = SystemMessage(error);
    return object;
  }
  std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, LocalFree);
  if (!owner) {
    object.unreadable = "it has no owner";
    return object;
  }
  object.owner = TrusteeOf(owner);
  object.owner_account = AccountOf(owner);
  object.null_dacl = dacl == nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      object.unreadable = "its entry " + std::to_string(i + 1) + " cannot be read";
      return object;
    }
    const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
    // Every entry's mask follows its header; the SID follows at once in
    // these types alone.
    const ACCESS_ALLOWED_ACE* plain = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    AccessEntry entry;
    entry.inherit_only = header->AceFlags & INHERIT_ONLY_ACE;
    entry.mask = plain->Mask;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_ACE_TYPE: {
        PSID sid = const_cast<DWORD*>(&plain->SidStart);
        entry.allow = header->AceType != ACCESS_DENIED_ACE_TYPE;
        entry.who = TrusteeOf(sid);
        entry.account = AccountOf(sid);
        break;
      }
      // A conditional deny may not apply: it takes nothing away.
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
        continue;
      // Any other grants its mask to someone unknown.
      default:
        entry.account = "an access entry of type " + std::to_string(header->AceType);
        break;
    }
    object.dacl.push_back(std::move(entry));
  }
  return object;
}

// How long the root of `path` is: "C:\", "\\server\share\", "\\?\C:\".
size_t RootLength(const std::wstring& path) {
  size_t start = 0;
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    start = 8;
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    return path.size() >= 7 ? 7 : path.size();
  else if (path.rfind(L"\\\\", 0) == 0)
    start = 2;
  else
    return path.size() >= 3 ? 3 : path.size();
  // server\share\ of a network path
  size_t end = path.find(L'\\', start);
  if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
  return end == std::wstring::npos ? path.size() : end + 1;
}

// The file at `path` (a full path), then each folder up to the root.
std::vector<std::pair<std::wstring, ObjectSecurity::Role>> Chain(const std::wstring& path) {
  std::vector<std::pair<std::wstring, ObjectSecurity::Role>> chain{
      {path, ObjectSecurity::Role::kFile}};
  const size_t root = RootLength(path);
  for (size_t end = path.rfind(L'\\'); end != std::wstring::npos && end >= root;
       end = end == 0 ? std::wstring::npos : path.rfind(L'\\', end - 1)) {
    chain.push_back({path.substr(0, end), chain.size() == 1 ? ObjectSecurity::Role::kFolder
                                                            : ObjectSecurity::Role::kAbove});
  }
  if (root <= path.size() && root > 0)
    chain.push_back({path.substr(0, root), chain.size() == 1 ? ObjectSecurity::Role::kFolder
                                                             : ObjectSecurity::Role::kAbove});
  return chain;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  full.resize(length < size ? length : 0);
  return full.empty() ? path : full;
}

// The path the system reaches through links and junctions; empty when unknown.
std::wstring FinalPath(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  final.resize(length < final.size() ? length : 0);
  return final;
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

std::vector<std::string> MachineNames() {
  std::vector<std::string> names{baglanmodul::HostName()};
  for (COMPUTER_NAME_FORMAT format :
       {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified,
        ComputerNamePhysicalNetBIOS, ComputerNamePhysicalDnsHostname,
        ComputerNamePhysicalDnsFullyQualified}) {
    wchar_t name[256];
    DWORD size = 256;
    if (GetComputerNameExW(format, name, &size) && size > 0) names.push_back(Narrow(name, size));
  }
  return names;
}

std::vector<ObjectSecurity> SettingsSecurity(const std::string& path) {
  const std::wstring given = FullPath(Wide(path));
  // A link or junction on the way is replaced through the folders it sits
  // in; what it leads to, through those of its target.
  std::vector<std::pair<std::wstring, ObjectSecurity::Role>> chain = Chain(given);
  const std::wstring final = WithoutLongPrefix(FinalPath(given));
  if (!final.empty() &&
      CompareStringOrdinal(final.c_str(), -1, given.c_str(), -1, TRUE) != CSTR_EQUAL)
    for (auto& link : Chain(final)) {
      const bool seen = std::any_of(chain.begin(), chain.end(), [&](const auto& known) {
        return CompareStringOrdinal(known.first.c_str(), -1, link.first.c_str(), -1, TRUE) ==
               CSTR_EQUAL;
      });
      if (!seen) chain.push_back(std::move(link));
    }
  std::vector<ObjectSecurity> security;
  for (const auto& [object, role] : chain) security.push_back(ReadSecurity(object, role));
  return security;
}

Status WindowsLoginAllowed(const std::string& settings_path, const std::string& connection_string) {
  const LoginTarget target = LoginTargetOf(connection_string);
  const std::vector<std::string> names = MachineNames();
  if (!NeedsAdministratorsOnlySettings(target, names)) return Status::Ok();
  const WindowsLoginDecision decision =
      DecideWindowsLogin(target, names, SettingsSecurity(settings_path));
  return decision.allowed ? Status::Ok() : Status::Usage("Windows authentication", decision.reason);
}
