/*
 * Pins down, mostly by tables of input and exact expected output, how an OLE DB connection string
 * is read, rewritten as an ODBC string for a named driver, and protected on the network. The
 * parser's tests come first, then those of the translation, whose one result object carries the
 * text for the driver, a masked text for display, the login timeout, a FreeTDS configuration
 * section and the state of encryption. FreeTDS and Microsoft's drivers are tried side by side
 * because they differ in quoting, ports and certificate checks. The last tests feed hand-made
 * failures to the choice of another driver and to the explanation shown for a failed connection.
 * The tests share constants but no changing state, so they can run in any order.
 */
#include "link/connection_string.h"
#include "utilities/ascii.h"

#include <gtest/gtest.h>

#include "link/baglanmodul.h"
#include "link/connection_string_pairs.h"
#include "link/driver_choice.h"
#include "link/password_masking.h"
#include "utilities/outside_text.h"

namespace {

// These two arrays are also compared by address in the Encrypt test, so pass the constants
// themselves rather than equal literals.
const char kFreeTds[] = "FreeTDS";
const char kDriver18[] = "ODBC Driver 18 for SQL Server";

// A doubled '=' belongs to the key and the first single one ends it: "a==b=1" gives key "a=b" and
// value "1". A quote opens a quoted value only at the value's start, so "k=a'b" keeps its
// apostrophe. Empty pairs are skipped, which is why ";;;" succeeds with no pairs. In the User ID
// row the text between the quotes, ";Initial Catalog=", is one value and must not set a catalog.
TEST(ParseConnectionStringTest, FollowsTheOleDbGrammar) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"  Data Source  =  srv  ; ;", {{"Data Source", "srv"}}},
      {"k=\"a;b\"", {{"k", "a;b"}}},
      {"k='it''s'", {{"k", "it's"}}},
      {"k=\"say \"\"hi\"\"\"  ;", {{"k", "say \"hi\""}}},
      {"a==b=1", {{"a=b", "1"}}},
      {"k=", {{"k", ""}}},
      {"k=a'b", {{"k", "a'b"}}},
      {";;;", {}},
      {"User ID=\";Initial Catalog=\";Data Source=h",
       {{"User ID", ";Initial Catalog="}, {"Data Source", "h"}}},
  };
  for (const Case& c : cases) {
    std::vector<ConnectionStringPair> pairs;
    ASSERT_TRUE(ParseConnectionString(c.text, &pairs).ok()) << c.text;
    // Key and value alone are copied for the comparison; the span in begin and end is not checked
    // here.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : pairs) got.emplace_back(p.key, p.value);
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// One bad pair fails the whole text, even after good ones, as "a=1;b" shows, and an empty key as
// in "=1" is an error too.
TEST(ParseConnectionStringTest, RejectsMalformedText) {
  // The last text needs its explicit length: built from the pointer alone it would stop at the NUL
  // and become the valid "k=a". With the NUL inside, it must be refused, so that a setting behind
  // the NUL cannot be lost unnoticed by code that reads C strings.
  for (const std::string& text :
       std::vector<std::string>{"k=\"open", "k=\"a\"x;", "novalue", "a=1;b", "=1",
                                std::string("k=a\0;Encrypt=yes", 17)}) {
    std::vector<ConnectionStringPair> pairs;
    Status s = ParseConnectionString(text, &pairs);
    // The kind matters as well as the failure: malformed text is reported as a usage error, not as
    // a database one.
    EXPECT_EQ(s.kind(), Status::Kind::kUsage) << text;
  }
}

// The input and the expected text are std::string because some rows build them from the
// baglanmodul functions or by joining a tail; `what` names the row when a check fails.
struct TranslateCase {
  const char* what;
  std::string oledb;
  const char* driver;
  std::string expected;
};

// What every string for FreeTDS ends with, where no value before can override it.
const std::string kFreeTdsTail = ";TDS_Version=7.3;ClientCharset=UTF-8;Encryption=require";
// What ODBC Driver 18 is given where the POS requires no encryption.
const std::string kDriver18Tail = ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0";

// The whole output is compared, so the order of the keys and the driver's own spelling of them are
// fixed too: the attached file is AttachDbFilename for FreeTDS but AttachDbFileName for ODBC
// Driver 18.
TEST(TranslateConnectionStringTest, MapsKeysToTheDriver) {
  // The file that the local mode string attaches. ODBC Driver 18 is expected to get the path
  // twice, as the file and as the database name, while FreeTDS gets it once.
  const std::string mdf = "C:\\KeloPOS-Restaurant\\KeloData\\Kelo POS.mdf";
  // FreeTDS takes the port as a key of its own: "tcp:srv, 14330" becomes Server=srv;Port=14330,
  // while Microsoft's driver gets Server=tcp:srv,14330. With neither port nor instance, FreeTDS is
  // given 1433; with an instance alone it gets no port, and with both the port wins and the
  // instance is dropped. A value holding ';' is put in braces with '}' doubled, so the password
  // p;w}d&x becomes {p;w}}d&x} for Microsoft's driver. Strings that name a Driver or DSN skip this
  // mapping and lose only their Provider.
  const TranslateCase cases[] = {
      {"local mode, FreeTDS", baglanmodul::LocalModeConnectionString("till1"), kFreeTds,
       "Driver={FreeTDS};Server=till1;Port=1433;Trusted_Connection=Yes;AttachDbFilename=" + mdf +
           kFreeTdsTail},
      {"local mode, Microsoft", baglanmodul::LocalModeConnectionString("till1"), kDriver18,
       "Driver={ODBC Driver 18 for SQL "
       "Server};Server=till1;Trusted_Connection=Yes;AttachDbFileName=" +
           mdf + ";Database=" + mdf + kDriver18Tail},
      {"server mode with a hard password",
       baglanmodul::ServerModeConnectionString(
           "Data Source=srv,1433;Initial Catalog=pos;User ID=sa;Password=\"p;w}d&x\""),
       kDriver18,
       "Driver={ODBC Driver 18 for SQL "
       "Server};Server=srv,1433;Database=pos;UID=sa;PWD={p;w}}d&x}" +
           kDriver18Tail},
      {"synonyms", "Server=a;Database=d;UID=u;PWD=p;Application Name=POS;Workstation ID=till",
       kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433;Database=d;UID=u;PWD=p;APP=POS;WSID=till" +
           kFreeTdsTail},
      {"more synonyms", "Address=a;User=u;Password=p;AttachDBFilename=f.mdf", kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433;UID=u;PWD=p;AttachDbFilename=f.mdf" + kFreeTdsTail},
      {"addr", "Addr=a", kFreeTds, "Driver={FreeTDS};Server=a;Port=1433" + kFreeTdsTail},
      {"network address", "Network Address=a", kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433" + kFreeTdsTail},
      {"the last of a key wins across synonyms",
       "Data Source=a;Server=b;Database=x;Initial Catalog=y", kFreeTds,
       "Driver={FreeTDS};Server=b;Port=1433;Database=y" + kFreeTdsTail},
      {"tcp prefix and a port", "Data Source=tcp:srv, 14330", kFreeTds,
       "Driver={FreeTDS};Server=srv;Port=14330" + kFreeTdsTail},
      {"tcp prefix and a port, Microsoft", "Data Source=tcp:srv, 14330", kDriver18,
       "Driver={ODBC Driver 18 for SQL Server};Server=tcp:srv,14330" + kDriver18Tail},
      {"an instance without a port is found by the browser service", "Data Source=srv\\POS",
       kFreeTds, "Driver={FreeTDS};Server=srv\\POS" + kFreeTdsTail},
      {"a port wins over an instance", "Data Source=srv\\POS,1500", kFreeTds,
       "Driver={FreeTDS};Server=srv;Port=1500" + kFreeTdsTail},
      {"instance and port, Microsoft", "Data Source=srv\\POS,1500", kDriver18,
       "Driver={ODBC Driver 18 for SQL Server};Server=srv\\POS,1500" + kDriver18Tail},
      {"named instance", "Data Source=srv\\SQLEXPRESS", kDriver18,
       "Driver={ODBC Driver 18 for SQL Server};Server=srv\\SQLEXPRESS" + kDriver18Tail},
      {"dot is this machine", "Data Source=.\\SQLEXPRESS", kFreeTds,
       "Driver={FreeTDS};Server=localhost\\SQLEXPRESS" + kFreeTdsTail},
      {"(local) is this machine", "Data Source=(local)", kFreeTds,
       "Driver={FreeTDS};Server=localhost;Port=1433" + kFreeTdsTail},
      {"(local) stays for Microsoft's drivers", "Data Source=(local)", kDriver18,
       "Driver={ODBC Driver 18 for SQL Server};Server=(local)" + kDriver18Tail},
      {"integrated security drops the login", "Server=a;Trusted_Connection=yes;UID=u;PWD=p",
       kFreeTds, "Driver={FreeTDS};Server=a;Port=1433;Trusted_Connection=Yes" + kFreeTdsTail},
      {"integrated security false keeps it", "Server=a;Integrated Security=false;UID=u;PWD=p",
       kFreeTds, "Driver={FreeTDS};Server=a;Port=1433;UID=u;PWD=p" + kFreeTdsTail},
      {"explicit encryption, Microsoft", "Server=a;Encrypt=true;TrustServerCertificate=true",
       kDriver18,
       "Driver={ODBC Driver 18 for SQL "
       "Server};Server=a;Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0"},
      {"encryption with a checked certificate, FreeTDS", "Server=a;Use Encryption for Data=True",
       kFreeTds,
       "Driver={FreeTDS};TDS_Version=7.3;ClientCharset=UTF-8;Servername=mutfaknotgonder;Encryption="
       "require"},
      {"encryption with any certificate, FreeTDS",
       "Server=a;Encrypt=yes;TrustServerCertificate=True", kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433" + kFreeTdsTail},
      {"no encryption asked for still encrypts the link, FreeTDS", "Server=a;Encrypt=no", kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433" + kFreeTdsTail},
      {"meaningless keys dropped",
       "Provider=SQLOLEDB.1;Persist Security Info=False;Server=a;Packet Size=4096;Auto "
       "Translate=True",
       kFreeTds, "Driver={FreeTDS};Server=a;Port=1433" + kFreeTdsTail},
      {"quotes and control characters are braced", "Server=a;Database=\"'x\";UID=\"a\nb\"",
       kFreeTds, "Driver={FreeTDS};Server=a;Port=1433;Database={'x};UID={a\nb}" + kFreeTdsTail},
      {"values that need braces", "Server=a;Database= {x ;PWD=\" lead\"", kFreeTds,
       "Driver={FreeTDS};Server=a;Port=1433;Database={{x};PWD={ lead}" + kFreeTdsTail},
      {"a '}' doubled inside braces, Microsoft", "Server=a;Database= {x} ", kDriver18,
       "Driver={ODBC Driver 18 for SQL Server};Server=a;Database={{x}}}" + kDriver18Tail},
      {"an ODBC string passes as it stands",
       baglanmodul::ServerModeConnectionString("Driver=SQLite3;Database=/tmp/pos.db;"), kFreeTds,
       "Driver=SQLite3;Database=/tmp/pos.db;"},
      {"a DSN passes too", "Provider=SQLOLEDB.1;DSN=pos;PWD={a;b}", kFreeTds, "DSN=pos;PWD={a;b}"},
  };
  for (const TranslateCase& c : cases) {
    OdbcConnectionString out;
    Status s = TranslateConnectionString(c.oledb, c.driver, &out);
    // Stops the test at the first refused row, since the result's fields mean nothing after a
    // failure.
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    EXPECT_EQ(out.text, c.expected) << c.what;
    // The display text must be derived from the final text, not from the input, so that what is
    // shown matches what the driver gets apart from its masked passwords.
    EXPECT_EQ(out.display, Outside(MaskPasswords(out.text))) << c.what;
  }
}

// Without a usable number the timeout is 15 seconds. Zero counts as unusable, so it cannot ask for
// an endless wait, and neither can a large number: 600 is cut to 60. Three spellings of the key
// are accepted, and a string passed on as written has its timeout read as well.
TEST(TranslateConnectionStringTest, SetsALoginTimeout) {
  struct Case {
    const char* oledb;
    int seconds;
  } cases[] = {{"Server=a", 15},
               {"Server=a;Connect Timeout=5", 5},
               {"Server=a;Connection Timeout=7", 7},
               {"Server=a;Timeout=9", 9},
               {"Server=a;Connect Timeout=0", 15},
               {"Server=a;Connect Timeout=600", 60},
               {"Server=a;Connect Timeout=soon", 15},
               {"Driver=SQLite3;Database=x;Connect Timeout=3", 3}};
  for (const Case& c : cases) {
    OdbcConnectionString out;
    ASSERT_TRUE(TranslateConnectionString(c.oledb, kFreeTds, &out).ok()) << c.oledb;
    EXPECT_EQ(out.login_timeout_seconds, c.seconds) << c.oledb;
    // A translated string carries the timeout as an attribute, not as a key.
    if (out.text.rfind("Driver={FreeTDS}", 0) == 0) {
      // The search leaves out the first letter so that it finds both "Timeout" and "timeout".
      EXPECT_EQ(out.text.find("imeout"), std::string::npos) << c.oledb;
    }
  }
}

// FreeTDS checks a certificate only for a server named by a configuration
// section, which the translation writes out.
TEST(TranslateConnectionStringTest, RequiredEncryptionChecksTheCertificateThroughASection) {
  // The section takes over the server's address: "db.example,1500" is split into host and port,
  // "db\POS" into host and instance with no port line, and "(local)" becomes localhost with port
  // 1433. In the last row HostNameInCertificate is accepted because it equals the host when case
  // is ignored; a name that differs is refused further down.
  struct Case {
    const char* oledb;
    const char* section;  // its lines after the section's name
  } cases[] = {
      {"Server=db.example,1500;Encrypt=True",
       "\thost = db.example\n\tport = 1500\n\tencryption = require\n\tca file = system\n"
       "\tcheck certificate hostname = yes\n"},
      {"Server=db\\POS;Encrypt=mandatory",
       "\thost = db\n\tinstance = POS\n\tencryption = require\n\tca file = system\n"
       "\tcheck certificate hostname = yes\n"},
      {"Server=(local);Encrypt=strict;HostNameInCertificate=LOCALHOST",
       "\thost = localhost\n\tport = 1433\n\tencryption = require\n\tca file = system\n"
       "\tcheck certificate hostname = yes\n"},
  };
  for (const Case& c : cases) {
    OdbcConnectionString out;
    ASSERT_TRUE(TranslateConnectionString(c.oledb, kFreeTds, &out).ok()) << c.oledb;
    // The name in brackets must be the one given as Servername in the connection string, as that
    // is how FreeTDS finds the section. A change to one without the other would break the link
    // between them.
    EXPECT_EQ(out.freetds_section, "[mutfaknotgonder]\n" + std::string(c.section)) << c.oledb;
    EXPECT_TRUE(out.certificate_checked);
    // Encryption=require stands last in the string although the section asks for it as well.
    const std::string tail = ";Servername=mutfaknotgonder;Encryption=require";
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail) << out.text;
  }
  // Nothing to check: no section, and encryption required all the same.
  for (const char* oledb : {"Server=a", "Server=a;Encrypt=False", "Server=a;Encrypt=optional",
                            "Server=a;Encrypt=yes;TrustServerCertificate=yes"}) {
    OdbcConnectionString out;
    ASSERT_TRUE(TranslateConnectionString(oledb, kFreeTds, &out).ok()) << oledb;
    EXPECT_EQ(out.freetds_section, "") << oledb;
    // Encrypt=False and Encrypt=optional end in the same tail as a string that says nothing: for
    // FreeTDS they give up the certificate check, not the encryption.
    EXPECT_EQ(out.text.substr(out.text.size() - kFreeTdsTail.size()), kFreeTdsTail) << out.text;
    // The description of the link has to admit the missing check, so that nobody takes an
    // encrypted link for one to a proven server.
    EXPECT_NE(out.protection.find("not checked"), std::string::npos) << out.protection;
  }
  // What FreeTDS cannot check is refused, never sent unchecked.
  for (const char* oledb : {"Server=a;Encrypt=yes;HostNameInCertificate=b",
                            "Server=a#b;Encrypt=yes", "Server=\"a b\";Encrypt=yes"}) {
    OdbcConnectionString out;
    // The first string asks for a certificate named b while the server is a, and the other two
    // have a '#' or a blank in the server's name. Dropping the check and connecting anyway would
    // break the promise of Encrypt=yes, so the translation fails instead.
    EXPECT_FALSE(TranslateConnectionString(oledb, kFreeTds, &out).ok()) << oledb;
  }
  // Microsoft's drivers check by themselves.
  OdbcConnectionString out;
  // The certificate name b that was refused for FreeTDS is handed to this driver as a key.
  ASSERT_TRUE(
      TranslateConnectionString("Server=a;Encrypt=yes;HostNameInCertificate=b", kDriver18, &out)
          .ok());
  // TrustServerCertificate is absent on purpose: adding it here would turn off the very check that
  // the string asks for.
  EXPECT_EQ(out.text,
            "Driver={ODBC Driver 18 for SQL "
            "Server};Server=a;Encrypt=yes;HostNameInCertificate=b;ConnectRetryCount=0");
  EXPECT_EQ(out.freetds_section, "");
}

// Each of Microsoft's drivers gets the encryption and reconnection keys it
// knows: with nothing required, encryption all the same where the driver can
// trust any certificate; never its own reconnection behind the agent.
TEST(TranslateConnectionStringTest, GivesEachMicrosoftDriverTheKeysItKnows) {
  // The rows fall into three groups. The ODBC Drivers get TrustServerCertificate and
  // ConnectRetryCount, the Native Clients only the first of these, and the legacy driver neither.
  // A driver of unknown name is treated like the legacy one, and with no way given to trust any
  // certificate both are told Encrypt=no when nothing is required. The row in lower case shows
  // that names are matched without regard to case.
  struct Case {
    const char* driver;
    const char* unasked;   // the string's end when the POS requires no encryption
    const char* required;  // its end with Encrypt=True
  } cases[] = {
      {"SQL Server", ";Encrypt=no", ";Encrypt=yes"},
      {"SQL Server Native Client 10.0", ";Encrypt=yes;TrustServerCertificate=yes", ";Encrypt=yes"},
      {"sql server native client 11.0", ";Encrypt=yes;TrustServerCertificate=yes", ";Encrypt=yes"},
      {"ODBC Driver 11 for SQL Server",
       ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0",
       ";Encrypt=yes;ConnectRetryCount=0"},
      {"ODBC Driver 13 for SQL Server",
       ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0",
       ";Encrypt=yes;ConnectRetryCount=0"},
      {"ODBC Driver 13.1 for SQL Server",
       ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0",
       ";Encrypt=yes;ConnectRetryCount=0"},
      {"ODBC Driver 17 for SQL Server",
       ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0",
       ";Encrypt=yes;ConnectRetryCount=0"},
      {"ODBC Driver 18 for SQL Server",
       ";Encrypt=yes;TrustServerCertificate=yes;ConnectRetryCount=0",
       ";Encrypt=yes;ConnectRetryCount=0"},
      {"Some Other Driver", ";Encrypt=no", ";Encrypt=yes"},
  };
  // The sizes are compared first because the subtraction would wrap around for a text shorter than
  // the tail, and compare would then throw.
  const auto ends_with = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    // An explicit Encrypt=no must give the same result as silence.
    for (const char* oledb : {"Server=a", "Server=a;Encrypt=no"}) {
      OdbcConnectionString out;
      ASSERT_TRUE(TranslateConnectionString(oledb, c.driver, &out).ok());
      EXPECT_TRUE(ends_with(out.text, c.unasked)) << out.text;
      // Derived from the expected tail, so that the flag and the description below are held to
      // what the driver is really told: ";Encrypt=no" has no "=yes" and gives false.
      const bool encrypted = std::string(c.unasked).find("=yes") != std::string::npos;
      EXPECT_EQ(out.encryption_required, encrypted);
      // Searching backwards from position 0 can match only at the start, so this is a test for a
      // prefix. It must hold exactly when the link is encrypted, which also catches a description
      // that claims too much.
      EXPECT_EQ(out.protection.rfind("encrypted; the server's certificate is not checked", 0) == 0,
                encrypted)
          << out.protection;
    }
    OdbcConnectionString out;
    ASSERT_TRUE(TranslateConnectionString("Server=a;Encrypt=True", c.driver, &out).ok());
    // For Encrypt=True no tail has TrustServerCertificate, which is why certificate_checked must
    // be true for every driver in the table.
    EXPECT_TRUE(ends_with(out.text, c.required)) << out.text;
    EXPECT_TRUE(out.certificate_checked);
  }
}

// A settings string for FreeTDS, or a data source whose driver is FreeTDS,
// is used as written, with its protocol version pinned and encryption
// required unless it sets them itself; what FreeTDS would not read as a
// setting of its own, or a version whose login is not encrypted, is refused
// rather than sent unprotected.
TEST(TranslateConnectionStringTest, RequiresEncryptionOfAPassedOnFreeTdsString) {
  // Additions go to the end and the settings before them stay as written, apart from a dropped
  // Provider and a closing ';' that is not doubled. A recognised Encryption value is respected,
  // even off, and then only the version is added; an unknown one such as strict is followed by
  // Encryption=require. In PWD={x}y the text after the brace would keep FreeTDS from reading the
  // addition, so that string is refused.
  struct Case {
    const char* settings;
    const char* expected;    // the string handed to the driver manager; null: refused
    const char* protection;  // a part of the link's line, or of the refusal
  } cases[] = {
      {"Driver={FreeTDS};Server=a;UID=u;PWD=p",
       "Driver={FreeTDS};Server=a;UID=u;PWD=p;TDS_Version=7.3;Encryption=require", "require added"},
      {"Provider=SQLOLEDB.1;Driver=FreeTDS;Server=a;",
       "Driver=FreeTDS;Server=a;TDS_Version=7.3;Encryption=require", "require added"},
      {"Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=a",
       "Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=a;TDS_Version=7.3;Encryption="
       "require",
       "require added"},
      {"Driver={FreeTDS};Server=a;Encryption=off",
       "Driver={FreeTDS};Server=a;Encryption=off;TDS_Version=7.3",
       "crosses the network in the clear"},
      {"Driver={FreeTDS};Server=a;encryption=Request;UID=u",
       "Driver={FreeTDS};Server=a;encryption=Request;UID=u;TDS_Version=7.3", "Encryption=request"},
      {"Driver={FreeTDS};Server=a;Encryption=require;UID=u;TDS_Version=7.4",
       "Driver={FreeTDS};Server=a;Encryption=require;UID=u;TDS_Version=7.4",
       "says Encryption=require"},
      {"Driver={FreeTDS};Server=a;TDS_Version=auto",
       "Driver={FreeTDS};Server=a;TDS_Version=auto;TDS_Version=7.3;Encryption=require",
       "require added"},
      // Values FreeTDS 1.3 does not know leave it merely requesting encryption.
      {"Driver={FreeTDS};Server=a;Encryption=strict",
       "Driver={FreeTDS};Server=a;Encryption=strict;TDS_Version=7.3;Encryption=require",
       "require added"},
      {"Driver={FreeTDS};Server=a;Encrypt=yes",
       "Driver={FreeTDS};Server=a;Encrypt=yes;TDS_Version=7.3;Encryption=require", "require added"},
      // FreeTDS reads this password up to the end: the addition closes it.
      {"Driver={FreeTDS};Server=a;PWD={x;Encryption=off}",
       "Driver={FreeTDS};Server=a;PWD={x;Encryption=off};TDS_Version=7.3;Encryption=require",
       "require added"},
      // FreeTDS ends a braced value at its first "};", and so reads Encryption=off here.
      {"Driver={FreeTDS};Server=a;PWD={p}};Encryption=off;x={y}",
       "Driver={FreeTDS};Server=a;PWD={p}};Encryption=off;x={y};TDS_Version=7.3", "in the clear"},
      {"Driver={FreeTDS};Server=a;PWD={x}y", nullptr, "would not read the TDS_Version=7.3"},
      {"Driver={FreeTDS};Server=a;stray", nullptr, "would not read"},
      // Protocols older than TDS 7.1 know no pre-login: their login is never encrypted.
      {"Driver={FreeTDS};Server=a;TDS_Version=5.0", nullptr, "TDS version 5.0"},
      {"Driver={FreeTDS};Server=a;TDS_Version=7.0", nullptr, "TDS version 7.0"},
      {"DSN=pos;PWD=p", nullptr, "TDS version 4.2"},  // the data source's own, see below
      // A data source of FreeTDS gets what a string for it gets.
      {"DSN=tds;PWD=p", "DSN=tds;PWD=p;TDS_Version=7.3;Encryption=require",
       "added to the data source's FreeTDS"},
      {"dsn=TDS;PWD=p;TDS_Version=7.2;Encryption=require",
       "dsn=TDS;PWD=p;TDS_Version=7.2;Encryption=require", "says Encryption=require"},
      // Other drivers and data sources are used exactly as written, and said.
      {"DSN=ms;PWD=p", "DSN=ms;PWD=p", "through ODBC Driver 18 for SQL Server"},
      {"DSN=nowhere;PWD=p", "DSN=nowhere;PWD=p", "cannot tell its driver"},
      {"Driver=SQLite3;Database=/tmp/pos.db", "Driver=SQLite3;Database=/tmp/pos.db", ""},
  };
  // Stands in for the machine's data sources, so that the test does not depend on what is set up
  // there. It knows "tds" in any case, which the row "dsn=TDS" needs, and "ms" only as spelled;
  // "nowhere" is left unknown to reach the case where the driver cannot be told.
  const auto dsn_driver = [](const std::string& dsn) -> std::string {
    if (AsciiLower(dsn) == "tds") return "FreeTDS";
    if (dsn == "ms") return "ODBC Driver 18 for SQL Server";
    return "";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    OdbcConnectionString out;
    // A data source named pos asks its FreeTDS for TDS 4.2 in the string itself.
    std::string settings = c.settings;
    if (settings == "DSN=pos;PWD=p") settings += ";TDS_Version=4.2";
    // ODBC Driver 18 is passed as the chosen driver although no row should use it: a string that
    // names its own driver or data source decides for itself. The last argument is the lookup from
    // a data source to its driver, which the other tests leave out.
    const Status s = TranslateConnectionString(
        settings, kDriver18, &out,
        [&](const std::string& d) { return d == "pos" ? std::string("FreeTDS") : dsn_driver(d); });
    if (!c.expected) {
      EXPECT_FALSE(s.ok());
      // The reason is checked along with the refusal, since a string refused for some other cause
      // would otherwise pass unnoticed.
      EXPECT_NE(Unmarked(s.message()).find(c.protection), std::string::npos) << s.ToString();
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_TRUE(out.passed_on);
    EXPECT_EQ(out.text, c.expected);
    EXPECT_NE(Unmarked(out.protection).find(c.protection), std::string::npos) << out.protection;
    // The flag and the wording have to agree: a description that starts with "encrypted" goes with
    // a true flag, and one that says the data crosses in the clear with a false one.
    EXPECT_EQ(out.encryption_required,
              out.protection.rfind("encrypted", 0) == 0 && !out.protection.empty());
  }
}

TEST(TranslateConnectionStringTest, RefusesWhatItCannotTranslate) {
  OdbcConnectionString out;
  // The first three have a port that is not a number or lies outside 1 to 65535. The others name
  // transports or a local instance that FreeTDS is not given a translation for; passing them on as
  // host names would end in a misleading connection error.
  for (const char* oledb : {"Server=a,port", "Server=a,0", "Server=a,70000", "Server=np:srv",
                            "Server=lpc:srv", "Server=(localdb)\\MSSQLLocalDB"}) {
    Status s = TranslateConnectionString(oledb, kFreeTds, &out);
    EXPECT_EQ(s.kind(), Status::Kind::kUsage) << oledb;
  }
  // The message has to name the cause, because a user who sees only a general refusal would not
  // know that the pipe is the trouble.
  Status pipes = TranslateConnectionString("Server=np:\\\\srv\\pipe\\sql\\query", kFreeTds, &out);
  EXPECT_NE(pipes.message().find("named pipes, which cannot be reached from this platform"),
            std::string::npos)
      << pipes.ToString();
  // An error of the grammar must come out of the translation as a failure too, not as a string
  // built from the pairs read so far.
  EXPECT_FALSE(TranslateConnectionString("Server=\"a", kFreeTds, &out).ok());
  // The string itself is translatable, as other tests show, so the failure can come only from the
  // missing driver name.
  Status none = TranslateConnectionString("Server=a", "", &out);
  EXPECT_NE(none.message().find("no ODBC driver"), std::string::npos);
}

TEST(TranslateConnectionStringTest, ReadsEncryptAsMicrosoftsDriversDo) {
  // Case and blanks around the value are ignored, even blanks inside quotes, and a blank value
  // counts as none given. Words outside the known set, such as on, 1 or Required, are refused
  // rather than guessed at, since a wrong guess could drop the certificate check. The "Conn" in
  // "yes;Conn" is the start of ConnectRetryCount: it proves that no TrustServerCertificate stands
  // in between.
  struct Case {
    const char* value;
    const char* microsoft;  // what ODBC Driver 18 is given (its start); null: refused
  } cases[] = {
      {"true", "yes;Conn"},
      {" TRUE ", "yes;Conn"},
      {"\" true\"", "yes;Conn"},
      {"Yes", "yes;Conn"},
      {"mandatory", "yes;Conn"},
      {"false", "yes;TrustServerCertificate=yes"},
      {"no", "yes;TrustServerCertificate=yes"},
      {"Optional", "yes;TrustServerCertificate=yes"},
      {"strict", "strict;Conn"},
      {"on", nullptr},
      {"1", nullptr},
      {"Required", nullptr},
      {"off", nullptr},
      {" ", "yes;TrustServerCertificate=yes"},
  };
  for (const Case& c : cases) {
    const std::string oledb = "Server=a;Encrypt=" + std::string(c.value);
    // Both drivers must accept and refuse the same values, but the text is checked only for
    // Microsoft's. The pointer comparison below works because this list holds the constants' own
    // addresses.
    for (const char* driver : {kFreeTds, kDriver18}) {
      OdbcConnectionString out;
      const Status s = TranslateConnectionString(oledb, driver, &out);
      EXPECT_EQ(s.ok(), c.microsoft != nullptr) << oledb << " " << driver;
      if (!s.ok()) {
        // The message names the key at fault, which separates this refusal from that of a bad
        // server or a missing driver.
        EXPECT_NE(s.message().find("Encrypt has a value"), std::string::npos) << s.ToString();
      } else if (driver == kDriver18) {
        EXPECT_NE(out.text.find(std::string(";Encrypt=") + c.microsoft), std::string::npos)
            << oledb << ": " << out.text;
      }
    }
  }
}

// FreeTDS ends a braced value at its first "};" and reads what follows as
// settings: no value may reach it braced with a '}' inside.
TEST(TranslateConnectionStringTest, RefusesForFreeTdsAValueThatCouldAddSettings) {
  // One key for each kind of value that the translation copies from the input, so that none of
  // them can bypass the check for '}'.
  const char* const kKeys[] = {"Data Source",      "Initial Catalog",  "User ID",
                               "Password",         "Application Name", "Workstation ID",
                               "Initial File Name"};
  // Each value holds a '}' and also needs braces, for a ';', a leading '{' or a leading blank.
  // Doubling the '}' does not help with FreeTDS: the first value would become
  // {x}};Encryption=off;y={}, where the second '}' and the ';' end the value and Encryption=off is
  // read as a setting.
  const char* const kValues[] = {"x};Encryption=off;y={", "};Encryption=off", "{a}", " a}", "a;}"};
  for (const char* key : kKeys) {
    for (const char* value : kValues) {
      // The value is quoted so that the parser keeps its ';' and leading blank; unquoted, it would
      // be split or trimmed before the rule under test could see it.
      std::string quoted = "\"";
      // Doubles a '"' as the grammar asks. The present values hold none, but one added later would
      // otherwise end the quoting early.
      for (const char* c = value; *c; ++c) quoted += *c == '"' ? "\"\"" : std::string(1, *c);
      // When the key is Data Source it occurs twice, and the last one wins, so the value under
      // test replaces the plain "a".
      const std::string oledb =
          "Data Source=a;Encrypt=True;" + std::string(key) + "=" + quoted + "\"";
      OdbcConnectionString out;
      const Status s = TranslateConnectionString(oledb, kFreeTds, &out);
      ASSERT_FALSE(s.ok()) << oledb << " gave " << out.text;
      // The data source is refused by its own rule; the others are named.
      if (std::string(key) != "Data Source") {
        // The message gives the key as the user wrote it, User ID for example, and not the
        // driver's UID, so that it can be found in the stored string.
        EXPECT_NE(Unmarked(s.message()).find("the value of " + std::string(key) + " holds '}'"),
                  std::string::npos)
            << s.ToString();
      }
      // Microsoft's drivers read "}}" inside braces as one '}'.
      EXPECT_TRUE(TranslateConnectionString(oledb, kDriver18, &out).ok() ||
                  std::string(key) == "Data Source")
          << oledb;
    }
  }
  // A '}' in a value that needs no braces is read as it stands.
  OdbcConnectionString out;
  // The rule must not refuse more than it has to. The search includes the ';' on both sides, which
  // proves that the password was written without braces.
  ASSERT_TRUE(TranslateConnectionString("Server=a;PWD=a}b", kFreeTds, &out).ok());
  EXPECT_NE(out.text.find(";PWD=a}b;"), std::string::npos) << out.text;
}

// The order in which the drivers are installed has no influence: FreeTDS stands before ODBC Driver
// 17 in the first list and still loses. Results keep the spelling of the installed name, as the
// Native Client in lower case shows, because that name is what goes into the connection string.
// Drivers for other databases are left out, so SQLite3 is not chosen even when it stands alone.
TEST(ChooseSqlServerDriverTest, PrefersMicrosoftsNewestDriver) {
  EXPECT_EQ(ChooseSqlServerDriver({"SQLite3", "FreeTDS", "ODBC Driver 17 for SQL Server"}),
            "ODBC Driver 17 for SQL Server");
  EXPECT_EQ(ChooseSqlServerDriver({"SQLite3", "FreeTDS"}), "FreeTDS");
  EXPECT_EQ(ChooseSqlServerDriver({"SQLite3"}), "");
  // A till of the 2008 era: every driver it may have, in order.
  EXPECT_EQ(
      SqlServerDrivers({"SQL Server", "SQL Server Native Client 10.0",
                        "sql server native client 11.0", "ODBC Driver 11 for SQL Server",
                        "ODBC Driver 13.1 for SQL Server", "ODBC Driver 13 for SQL Server",
                        "Microsoft Access Driver (*.mdb)"}),
      (std::vector<std::string>{"ODBC Driver 13.1 for SQL Server", "ODBC Driver 13 for SQL Server",
                                "ODBC Driver 11 for SQL Server", "sql server native client 11.0",
                                "SQL Server Native Client 10.0", "SQL Server"}));
}

// The failures are built from a SQLSTATE and a text, so this also covers how Status sorts them
// into kinds. The state alone is not enough: 01000 allows another driver when the library could
// not be opened, but not when it comes with a mere notice from the server. A refused login, a
// database that cannot be opened and a timeout all rule out a second try.
TEST(AnotherDriverMayConnectTest, OnlyWhenTheLinkWasNeverSetUp) {
  struct Case {
    Status failure;
    bool another;
  } cases[] = {
      {Status::Database("connect", "IM002", "data source name not found"), true},
      {Status::Database("connect", "01000",
                        "[unixODBC][Driver Manager]Can't open lib 'X' : file not found"),
       true},
      {Status::Database("connect", "01000", "[FreeTDS][SQL Server]Changed language setting"),
       false},
      {Status::Database("connect", "08001", "SSL Provider: unsupported protocol"), true},
      {Status::Database("connect", "08S01", "communication link failure"), true},
      {Status::Database("connect", "28000", "Login failed for user 'sa'"), false},
      {Status::Database("connect", "42000", "Cannot open database \"pos\""), false},
      {Status::Database("connect", "HYT00", "Login timeout expired"), false},
      {Status::Usage("connection string", "an unterminated quoted value"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnotherDriverMayConnect(c.failure), c.another) << c.failure.ToString();
}

}  // namespace

namespace {

// A refused link may be owed to encryption; a server never reached, or one
// that answered the login, says nothing about it.
TEST(ExplainConnectFailureTest, BlamesEncryptionOnlyWhereTheLinkItselfFailed) {
  // The hint is tested for a link that had to be encrypted, so the flag is set by hand; the other
  // fields keep their defaults.
  OdbcConnectionString odbc;
  odbc.encryption_required = true;
  // State 08S01 shows that this question differs from the choice of another driver: a broken link
  // permits a second driver, yet gets no hint about encryption. Only 08001, where the link could
  // not be made, gets one.
  struct Case {
    Status failure;
    bool hinted;
  } cases[] = {
      {Status::Database("connect", "08001", "unable to connect"), true},
      {Status::Database("connect", "08S01", "communication link failure"), false},
      {Status::Database("connect", "01000",
                        "[unixODBC][Driver Manager]Can't open lib 'FreeTDS' : file not found"),
       false},
      {Status::Database("connect", "IM002",
                        "[Microsoft][ODBC Driver Manager] Data source name not "
                        "found and no default driver specified"),
       false},
      {Status::Database("connect", "28000", "Login failed for user 'pos'", 18456), false},
      {Status::Database("connect", "42000", "Login failed for user \"pos\"", 18456), false},
      {Status::Database("connect", "HYT00",
                        "the server did not complete the login within 15 s, the agent's bound "
                        "on a login; the link was closed"),
       false},
  };
  // None of the messages above contains the word "encryption", so finding it proves that the
  // explanation added it. Keep that so when adding a row, or the check would pass or fail for the
  // wrong reason.
  for (const Case& c : cases)
    EXPECT_EQ(
        ExplainConnectFailure(odbc, c.failure).message().find("encryption") != std::string::npos,
        c.hinted)
        << c.failure.ToString();
}

}  // namespace
