// The link to a SQL Server-compatible server that offers TLS, as the agent
// makes it from the POS's connection strings: the login never crosses the
// wire in the clear, and a certificate is checked whenever encryption is
// required, unless the connection string says to trust any.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "testing/call_data.h"
#include "testing/loopback_posix.h"
#include "testing/private_server.h"
#include "testing/process.h"
#include "testing/settings_file.h"
#include "testing/silent_proxy.h"
#include "testing/test_database.h"

namespace {

using std::chrono::milliseconds;

const char kUser[] = "tds_admin";
const char kPassword[] = "Tds_Admin_2026";

// How the login's user name and password look inside a TDS login packet:
// UTF-16LE, the password's bytes with their halves swapped and XORed with 0xA5.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
std::string Scrambled(const std::string& ascii) {
  std::string out;
  for (char c : Utf16(ascii)) {
    const auto b = static_cast<unsigned char>(c);
    out += static_cast<char>((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
  }
  return out;
}
bool Holds(const std::string& bytes, const std::string& what) {
  return bytes.find(what) != std::string::npos;
}

// What a recording proxy saw carries neither the user name nor the password.
void ExpectNoLoginInTheClear(const std::string& wire) {
  ASSERT_FALSE(wire.empty());
  EXPECT_FALSE(Holds(wire, Utf16(kUser))) << "the user name crossed in the clear";
  EXPECT_FALSE(Holds(wire, Scrambled(kPassword))) << "the password crossed in the clear";
}

std::string DatabaseOf(const TestDatabase& db) {
  return db.connection_string().substr(db.connection_string().rfind('=') + 1);
}

// The system's trust store is the file GnuTLS reads for "system"; a private
// mount namespace puts the test's authority there for the agent alone.
const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

bool CanTrustPrivately() {
  return std::system(("unshare --mount --propagation private sh -c 'mount --bind /dev/null " +
                      std::string(kSystemBundle) + "' 2>/dev/null")
                         .c_str()) == 0;
}

// Runs of the agent through a proxy that records what it sends.
class RecordedRunTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!OutsideSqlServer().empty())
      GTEST_SKIP() << "uses the SQL Server-compatible server's own login";
  }

  struct Run {
    int code = -1;
    std::string errors;  // what the agent wrote
    std::string wire;    // what it sent
    std::string row;     // Name|State|StateLog of the call
  };

  Run Once(PrivateServer* server, const std::string& options, const std::string& trusted = "") {
    return Once(server->connection_string(), server->port(), options, trusted);
  }

  // Runs `--once` on a settings file naming the server at `server` and `port`
  // (through a recording proxy) with `options` appended; with `trusted`, the
  // agent trusts the authorities in that file.
  Run Once(const std::string& server, int port, const std::string& options,
           const std::string& trusted) {
    Run run;
    TestDatabase db(Engine::kSqlServer, server);
    EXPECT_TRUE(db.ok()) << db.error();
    if (!db.ok()) return run;
    db.AddEntity(1, Value("Ayşe"), Value("5551234"));
    db.AddTask(1, Value(""), Value(Call("5551234")));
    SilentProxy proxy(port);
    if (downgrade_) proxy.RemoveEncryptionOffer();
    if (encryption_off_) proxy.TurnEncryptionOff();
    if (encryption_twice_ >= 0) proxy.AnswerEncryptionTwice(encryption_twice_ == 1);
    const std::string settings = dir_.File("settings.txt");
    WriteSettingsFile(
        settings,
        passed_on_ ? "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(proxy.port()) +
                         ";Database=" + DatabaseOf(db) + ";UID=" + kUser + ";PWD=" + kPassword +
                         ";TDS_Version=7.3" + options
                   : "Data Source=127.0.0.1," + std::to_string(proxy.port()) + ";Initial Catalog=" +
                         DatabaseOf(db) + ";User ID=" + kUser + ";Password=" + kPassword + options);
    std::vector<std::string> args = {"--once", "--settings", settings, "--odbc-driver", "FreeTDS"};
    if (verbose_) args.push_back("--verbose");
    std::unique_ptr<Process> process;
    if (trusted.empty()) {
      process = std::make_unique<Process>(AGENT_BINARY, args, dir_.File("stderr"));
    } else {
      std::string command = "mount --bind " + trusted + " " + kSystemBundle + " && exec \"$@\"";
      std::vector<std::string> wrapped = {"--mount", "--propagation", "private", "sh",
                                          "-c",      command,         "sh",      AGENT_BINARY};
      wrapped.insert(wrapped.end(), args.begin(), args.end());
      process = std::make_unique<Process>("/usr/bin/unshare", wrapped, dir_.File("stderr"));
    }
    EXPECT_TRUE(process->Wait(milliseconds(60000), &run.code));
    run.errors = ReadFile(dir_.File("stderr"));
    run.wire = proxy.ClientBytes();
    run.row = db.Task(1);
    return run;
  }

  TempDir dir_;
  bool downgrade_ = false;       // the proxy tells the agent the server cannot encrypt
  bool encryption_off_ = false;  // the proxy turns encryption off both ways in the pre-login
  int encryption_twice_ =
      -1;  // the proxy answers two ENCRYPTION options: ON (0) or empty (1), then OFF
  bool passed_on_ = false;  // the settings hold an ODBC string for FreeTDS
  bool verbose_ = false;
};

// Two servers that offer TLS, one with a certificate for another name.
class LinkProtectionTest : public RecordedRunTest {
 protected:
  static void SetUpTestSuite() {
    right_ = new PrivateServer(Engine::kSqlServer, 0, ServerTls{true, ""});
    other_ = new PrivateServer(Engine::kSqlServer, 0, ServerTls{true, "DNS:other.invalid"});
  }
  static void TearDownTestSuite() {
    delete right_;
    delete other_;
  }
  void SetUp() override {
    RecordedRunTest::SetUp();
    if (IsSkipped()) return;
    for (PrivateServer* server : {right_, other_}) {
      if (!server->unavailable().empty()) GTEST_SKIP() << server->unavailable();
      ASSERT_TRUE(server->ok()) << server->error();
    }
  }

  static PrivateServer* right_;  // a certificate for localhost and 127.0.0.1
  static PrivateServer* other_;  // a certificate for other.invalid
};

PrivateServer* LinkProtectionTest::right_ = nullptr;
PrivateServer* LinkProtectionTest::other_ = nullptr;

TEST_F(LinkProtectionTest, TheLinkIsEncryptedEvenWhenNoEncryptionIsAskedFor) {
  for (const char* options : {"", ";Encrypt=False", ";Encrypt=no;TrustServerCertificate=False"}) {
    SCOPED_TRACE(options);
    const Run run = Once(right_, options);
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.row, "Ayşe|5551234|14:35:12");
    ExpectNoLoginInTheClear(run.wire);
    EXPECT_FALSE(Holds(run.wire, Utf16("Tasks"))) << "a statement crossed in the clear";
  }
}

// A value that FreeTDS would read past its closing brace, through any key,
// cannot switch the certificate check off: the string is refused before
// anything is sent, in one line naming the key.
TEST_F(LinkProtectionTest, AValueCannotAddSettingsForFreeTds) {
  for (const char* key : {"Initial Catalog", "User ID", "Password", "Application Name",
                          "Workstation ID", "Initial File Name"}) {
    SCOPED_TRACE(key);
    const Run run =
        Once(right_, ";Encrypt=True;" + std::string(key) + "=\"x};Encryption=off;y={\"");
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_EQ(run.row, "|<null>|<null>");
    EXPECT_TRUE(run.wire.empty());
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(Holds(run.errors, "the value of " + std::string(key))) << run.errors;
  }
}

// A man in the middle answers the pre-login for the server that it cannot
// encrypt. A client that merely requests encryption then sends its login in
// the clear, as the recording shows; the agent sends none, whatever the
// connection string asks for, and says why in one line.
TEST_F(LinkProtectionTest, AManInTheMiddleWhoRemovesEncryptionGetsNoLogin) {
  {
    SilentProxy proxy(right_->port());
    proxy.RemoveEncryptionOffer();
    const std::string odbc =
        "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(proxy.port()) + ";UID=" + kUser +
        ";PWD=" + kPassword + ";TDS_Version=7.3;Encryption=request";
    std::system(("echo 'select 1' | isql -b -k '" + odbc + "' >/dev/null 2>&1").c_str());
    EXPECT_TRUE(Holds(proxy.ClientBytes(), Utf16(kUser)));
    EXPECT_TRUE(Holds(proxy.ClientBytes(), Scrambled(kPassword)));
  }
  downgrade_ = true;
  for (const char* options :
       {"", ";Encrypt=False", ";Encrypt=optional", ";Encrypt=True;TrustServerCertificate=True"}) {
    SCOPED_TRACE(options);
    const Run run = Once(right_, options);
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_EQ(run.row, "|<null>|<null>");
    ExpectNoLoginInTheClear(run.wire);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(Holds(run.errors, "encryption is required")) << run.errors;
  }
}

// The same man in the middle, against an ODBC string for FreeTDS in the
// settings: it gets no login unless the string itself turns encryption
// off, which the agent then uses as written and says so.
TEST_F(LinkProtectionTest, APassedOnFreeTdsStringSendsNoLoginToAManInTheMiddle) {
  passed_on_ = true;
  {
    const Run run = Once(right_, "");
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.row, "Ayşe|5551234|14:35:12");
    ExpectNoLoginInTheClear(run.wire);
  }
  downgrade_ = true;
  for (const char* options : {"", ";Encryption=require", ";Encryption=strict"}) {
    SCOPED_TRACE(options);
    const Run run = Once(right_, options);
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_EQ(run.row, "|<null>|<null>");
    // FreeTDS 1.3 refuses a value it does not know before sending anything.
    EXPECT_FALSE(Holds(run.wire, Utf16(kUser))) << "the user name crossed in the clear";
    EXPECT_FALSE(Holds(run.wire, Scrambled(kPassword))) << "the password crossed in the clear";
    EXPECT_TRUE(Holds(run.errors, "encryption is required")) << run.errors;
  }
  verbose_ = true;
  const Run off = Once(right_, ";Encryption=off");
  EXPECT_TRUE(Holds(off.wire, Scrambled(kPassword))) << "not used as written";
  EXPECT_TRUE(Holds(off.errors, "link: the settings' ODBC string turns encryption off"))
      << off.errors;
}

// A man in the middle turns encryption off both ways in the pre-login: the
// server then encrypts the login only, and FreeTDS 1.3, told to require
// encryption, goes on in the clear after the login, as the recording shows.
// The agent ends the link at the server's answer, before its login, and says
// why in one line; without the man in the middle the same strings connect.
TEST_F(LinkProtectionTest, AManInTheMiddleWhoTurnsEncryptionOffGetsNoStatement) {
  {
    SilentProxy proxy(right_->port());
    proxy.TurnEncryptionOff();
    const std::string odbc =
        "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(proxy.port()) + ";UID=" + kUser +
        ";PWD=" + kPassword + ";TDS_Version=7.3;Encryption=require";
    std::system(("echo 'select 1' | isql -b -k '" + odbc + "' >/dev/null 2>&1").c_str());
    EXPECT_TRUE(Holds(proxy.ClientBytes(), Utf16("select 1"))) << "FreeTDS no longer goes on in "
                                                                  "the clear";
  }
  const std::string both = dir_.File("both.crt");
  const bool trusted =
      CanTrustPrivately() && std::system(("cat " + right_->ca_file() + " >" + both).c_str()) == 0;
  struct Case {
    const char* options;
    bool needs_trust;
  } cases[] = {
      {"", false},
      {";Encrypt=True", true},
      {";Encrypt=True;TrustServerCertificate=True", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    if (c.needs_trust && !trusted) continue;  // no private mount namespace here
    encryption_off_ = false;
    const Run plain = Once(right_, c.options, c.needs_trust ? both : "");
    EXPECT_EQ(plain.code, 0) << plain.errors;
    encryption_off_ = true;
    const Run run = Once(right_, c.options, c.needs_trust ? both : "");
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_EQ(run.row, "|<null>|<null>");
    ExpectNoLoginInTheClear(run.wire);
    for (const char* text : {"Tasks", "LOCK_TIMEOUT", "applock"})
      EXPECT_FALSE(Holds(run.wire, Utf16(text))) << text << " crossed in the clear";
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(Holds(run.errors, "turned off the encryption the agent requires")) << run.errors;
  }
}

// A man in the middle turns the client's ENCRYPTION option off and answers
// with two: ON first (or one without a value), OFF last. FreeTDS 1.3 keeps
// the last, encrypts the login only and goes on in the clear, as the
// recording shows; the agent reads the answer as strictly, ends the link
// before its login, and says why in one line.
TEST_F(LinkProtectionTest, AnAnswerWithTwoEncryptionOptionsGetsNoStatement) {
  for (bool empty_first : {false, true}) {
    SilentProxy proxy(right_->port());
    proxy.AnswerEncryptionTwice(empty_first);
    const std::string odbc =
        "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(proxy.port()) + ";UID=" + kUser +
        ";PWD=" + kPassword + ";TDS_Version=7.3;Encryption=require";
    std::system(("echo 'select 1' | isql -b -k '" + odbc + "' >/dev/null 2>&1").c_str());
    EXPECT_TRUE(Holds(proxy.ClientBytes(), Utf16("select 1")))
        << empty_first << ": FreeTDS no longer goes on in the clear";
  }
  const std::string both = dir_.File("both.crt");
  const bool trusted =
      CanTrustPrivately() && std::system(("cat " + right_->ca_file() + " >" + both).c_str()) == 0;
  for (const char* options : {"", ";Encrypt=True"}) {
    const bool needs_trust = std::string(options) == ";Encrypt=True";
    if (needs_trust && !trusted) continue;  // no private mount namespace here
    for (int form : {0, 1}) {
      SCOPED_TRACE(std::string(options) + (form ? ", an empty option first" : ", ON first"));
      encryption_twice_ = form;
      const Run run = Once(right_, options, needs_trust ? both : "");
      EXPECT_EQ(run.code, 1) << run.errors;
      EXPECT_EQ(run.row, "|<null>|<null>");
      ExpectNoLoginInTheClear(run.wire);
      for (const char* text : {"Tasks", "LOCK_TIMEOUT", "applock", "Entities"})
        EXPECT_FALSE(Holds(run.wire, Utf16(text))) << text << " crossed in the clear";
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
  }
  encryption_twice_ = -1;
}

TEST_F(LinkProtectionTest, RequiredEncryptionChecksTheCertificate) {
  if (!CanTrustPrivately()) GTEST_SKIP() << "no private mount namespace here (needs root)";
  const std::string both = dir_.File("both.crt");
  ASSERT_EQ(
      std::system(("cat " + right_->ca_file() + " " + other_->ca_file() + " >" + both).c_str()), 0);
  struct Case {
    const char* what;
    PrivateServer* server;
    std::string options, trusted;
    bool connects;
  } cases[] = {
      {"a trusted authority, the right name", right_, ";Encrypt=True", both, true},
      {"strict, as Microsoft's drivers call it", right_, ";Encrypt=Strict", both, true},
      {"an authority nobody trusts", right_, ";Encrypt=True", "", false},
      {"a trusted authority, another name", other_, ";Encrypt=yes", both, false},
      {"another name, any certificate trusted", other_, ";Encrypt=True;TrustServerCertificate=True",
       "", true},
      {"a name in the certificate FreeTDS cannot check", right_,
       ";Encrypt=True;HostNameInCertificate=other.invalid", both, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = Once(c.server, c.options, c.trusted);
    EXPECT_EQ(run.code, c.connects ? 0 : 1) << run.errors;
    EXPECT_EQ(run.row, c.connects ? "Ayşe|5551234|14:35:12" : "|<null>|<null>");
    EXPECT_FALSE(Holds(run.wire, Utf16(kUser)));
    EXPECT_FALSE(Holds(run.errors, kPassword)) << run.errors;
    if (!c.connects) {
      // One line that says why.
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      EXPECT_TRUE(Holds(run.errors, "certificate") || Holds(run.errors, "HostNameInCertificate"))
          << run.errors;
    }
  }
}

// Names of the entries of a folder, or of what a process's descriptors point at.
std::vector<std::string> Entries(const std::string& dir, bool links = false) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!links) {
        names.push_back(name);
        continue;
      }
      char target[512];
      const ssize_t n = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
      if (n > 0) names.emplace_back(target, static_cast<size_t>(n));
    }
    closedir(d);
  }
  return names;
}

// The FreeTDS configuration that makes it check the certificate lives in
// memory: a kill while it is in force leaves nothing on disk.
TEST(FreeTdsConfigTest, AKillDuringAConnectionLeavesNoFile) {
  // A server that takes the connection and never answers.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  TempDir dir, tmp;
  WriteSettingsFile(dir.File("settings.txt"), "Data Source=127.0.0.1," +
                                                  std::to_string(ntohs(address.sin_port)) +
                                                  ";User ID=u;Password=p;Encrypt=True");
  setenv("TMPDIR", tmp.path().c_str(), 1);
  Process agent(AGENT_BINARY,
                {"--once", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
                dir.File("stderr"));
  unsetenv("TMPDIR");
  const std::string fds = "/proc/" + std::to_string(agent.pid()) + "/fd";
  bool configured = false;
  for (int i = 0; i < 100 && !configured; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    for (const std::string& target : Entries(fds, true))
      configured = configured || target.find("freetds.conf") != std::string::npos;
  }
  // Another user could not look into a process that keeps its memory to itself.
  if (geteuid() == 0) {
    EXPECT_TRUE(configured) << "the agent never held its FreeTDS configuration";
  }
  agent.Signal(SIGKILL);
  int code = 0;
  agent.Wait(milliseconds(10000), &code);
  close(listener);
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

}  // namespace

namespace {

// A server that closes the first connection after its pre-login, as a man in
// the middle would, and records what comes after: FreeTDS left to choose its
// protocol retries with TDS 5.0, whose login carries the password.
class VersionFallbackServer {
 public:
  VersionFallbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~VersionFallbackServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // Every byte clients sent after their first connection's pre-login.
  std::string Later() {
    std::lock_guard<std::mutex> lock(mutex_);
    return later_;
  }
  int connections() const { return connections_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd one = {listener_, POLLIN, 0};
      if (poll(&one, 1, 100) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const bool first = connections_++ == 0;
      char buffer[4096];
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
           std::chrono::steady_clock::now() < until && !stop_;) {
        pollfd in = {client, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0 || first) break;
        std::lock_guard<std::mutex> lock(mutex_);
        later_.append(buffer, static_cast<size_t>(n));
      }
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::string later_;
  std::thread thread_;
};

// A passed-on string for FreeTDS and a data source of FreeTDS, neither naming
// a protocol version: the agent pins one, and refuses a first packet that is
// no pre-login, so no form of the password reaches the server.
TEST(VersionFallbackTest, NoPasswordReachesAServerThatClosesThePreloginAndWaitsForAnOlderLogin) {
  TempDir dir;
  for (bool dsn : {false, true}) {
    SCOPED_TRACE(dsn ? "a data source" : "a string for FreeTDS");
    VersionFallbackServer server;
    const std::string odbc_ini = dir.File("odbc.ini");
    std::ofstream(odbc_ini) << "[fallback]\nDriver=FreeTDS\nServer=127.0.0.1\nPort="
                            << server.port() << "\n";
    WriteSettingsFile(dir.File("settings.txt"), (dsn ? std::string("DSN=fallback")
                                                     : "Driver={FreeTDS};Server=127.0.0.1;Port=" +
                                                           std::to_string(server.port())) +
                                                    ";UID=" + kUser + ";PWD=" + kPassword);
    setenv("ODBCINI", odbc_ini.c_str(), 1);
    Process agent(AGENT_BINARY, {"--once", "--verbose", "--settings", dir.File("settings.txt")},
                  dir.File("stderr"));
    unsetenv("ODBCINI");
    int code = -1;
    ASSERT_TRUE(agent.Wait(milliseconds(60000), &code));
    const std::string errors = ReadFile(dir.File("stderr"));
    EXPECT_EQ(code, 1) << errors;
    EXPECT_GE(server.connections(), 1);
    const std::string later = server.Later();
    for (const std::string& form : {std::string(kPassword), Utf16(kPassword), Scrambled(kPassword)})
      EXPECT_FALSE(Holds(later, form)) << "the password reached the server";
    EXPECT_TRUE(Holds(errors, "link: encrypted")) << errors;
  }
}

}  // namespace

namespace {

// A resolver that never answers: the system's lookup would wait for as long
// as its configuration says, past the login's bound; the agent's ends within
// the bound and says that the name did not resolve.
TEST(SilentResolverTest, ALoginWhoseNameGetsNoAnswerEndsWithinItsBound) {
  if (!CanTrustPrivately()) GTEST_SKIP() << "no private mount namespace here (needs root)";
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = Loopback(53);
  address.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  if (bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(silent);
    GTEST_SKIP() << "cannot listen on 127.0.0.2:53 here";
  }
  TempDir dir;
  std::ofstream(dir.File("resolv.conf")) << "nameserver 127.0.0.2\noptions timeout:30 attempts:2\n";
  WriteSettingsFile(dir.File("settings.txt"),
                    "Provider=SQLOLEDB.1;Data Source=pos-server.example,1433;Initial Catalog=pos;"
                    "User ID=" +
                        std::string(kUser) + ";Password=" + kPassword);
  const std::string command =
      "mount --bind " + dir.File("resolv.conf") + " /etc/resolv.conf && exec \"$@\"";
  const auto start = std::chrono::steady_clock::now();
  Process agent("/usr/bin/unshare",
                {"--mount", "--propagation", "private", "sh", "-c", command, "sh", AGENT_BINARY,
                 "--once", "--settings", dir.File("settings.txt"), "--odbc-driver", "FreeTDS"},
                dir.File("stderr"));
  int code = -1;
  ASSERT_TRUE(agent.Wait(milliseconds(90000), &code));
  const auto took = std::chrono::steady_clock::now() - start;
  close(silent);
  const std::string errors = ReadFile(dir.File("stderr"));
  EXPECT_EQ(code, 1) << errors;
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(Holds(errors, "got no answer from this machine's resolver")) << errors;
  EXPECT_FALSE(Holds(errors, "encrypt")) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

}  // namespace
