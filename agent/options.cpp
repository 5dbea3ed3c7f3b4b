/*
 * Turns the command line into `Options`, or into a usage error for the first argument it cannot
 * accept. Arguments are read from left to right, as `--name value` or `--name=value`, and a
 * repeated option overrides its earlier value. Options not given keep what the caller's `Options`
 * held. After an error the object may be partly filled, so the caller has to drop it, as `Run`
 * does by printing the message with `kUsage` and ending.
 */
#include "agent/options.h"

// Printed for `--help` and after a usage error. The defaults it names, 90 and 0, are not set by
// the parser, so a change to them has to be made here as well.
const char kUsage[] =
    "usage: mutfaknotgonder [--settings FILE] [--odbc-driver NAME] [--once | --check]\n"
    "                       [--verbose] [--log FILE] [--match text|phone]\n"
    "                       [--country-code DIGITS] [--trunk-prefix DIGITS]\n"
    "\n"
    "Completes the POS's caller-ID calls every ten seconds: each new call gets its\n"
    "caller's number, its time of day and, when a customer has that number, the\n"
    "customer's name.\n"
    "\n"
    "  --settings FILE     read the connection string from FILE instead of the\n"
    "                      POS's own settings file\n"
    "  --odbc-driver NAME  reach SQL Server through this ODBC driver\n"
    "  --once              run one cycle at once and exit: 0 when every call it\n"
    "                      found was completed (or changed meanwhile by someone\n"
    "                      else), 1 when the database could not be reached or\n"
    "                      any step failed\n"
    "  --check             connect as a run would, read only, and report whether the\n"
    "                      database is ready and what the agent would do there:\n"
    "                      0 when nothing is a problem, 1 when something is\n"
    "  --verbose           say what happens on standard error\n"
    "  --log FILE          write what it says to FILE instead, appending, each line\n"
    "                      with its time (on Windows the way to see --verbose)\n"
    "  --match text|phone  text (the default): a customer whose data contains the\n"
    "                      caller value as it is; phone: a customer whose data\n"
    "                      holds the caller's telephone number, however either\n"
    "                      is written, the first by key when several do\n"
    "  --country-code DIGITS\n"
    "                      this country's calling code, for --match phone\n"
    "                      (default 90)\n"
    "  --trunk-prefix DIGITS\n"
    "                      the prefix dialled before a national number, for\n"
    "                      --match phone (default 0; empty for none)\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

// `AGENT_VERSION` has to be a string literal, since the compiler joins the two.
const char kVersion[] = "mutfaknotgonder " AGENT_VERSION;

namespace {

// Both bounds are inclusive. An empty text passes when `least` is 0, as it has no character that
// is not a digit.
bool DigitsOnly(const std::string& text, size_t least, size_t most) {
  return text.size() >= least && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Status ParseOptions(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg, value;
    bool has_value = false;
    // Splits at the first `=`, so `--settings=a=b` gives the value `a=b`. A short option is not
    // split: `-v=1` stays whole and ends as an unknown option.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // Without an `=`, takes the next argument as it stands, even one that starts with dashes, and
    // moves `i` past it so that the loop does not read it as an option. An empty value is accepted
    // here; options that need text check for it themselves.
    const auto take_value = [&](std::string* out) {
      if (!has_value) {
        if (i + 1 >= args.size()) return false;
        value = args[++i];
      }
      *out = value;
      return true;
    };
    // Refuses a value, so `--once=1` is an error rather than a quiet `--once`.
    const auto flag = [&](bool* out) {
      if (has_value) return false;
      *out = true;
      return true;
    };
    bool ok;
    if (name == "--settings") {
      // An empty path is let through: `Mutfaknotgonder::Load` then uses the default settings file.
      ok = take_value(&options->settings_path);
    } else if (name == "--odbc-driver") {
      ok = take_value(&options->odbc_driver);
    } else if (name == "--log") {
      // An empty path is refused because `Run` takes it to mean that no log was asked for.
      ok = take_value(&options->log_path) && !options->log_path.empty();
    } else if (name == "--match") {
      std::string match;
      ok = take_value(&match) && !match.empty();
      if (ok && match != "text" && match != "phone")
        return Status::Usage("command line", "option --match takes text or phone, not " + match);
      // Set for both words, so that a later `--match text` undoes an earlier `--match phone`.
      options->match.by_number = match == "phone";
    } else if (name == "--country-code") {
      ok = take_value(&options->match.rule.country_code);
      if (ok && !DigitsOnly(options->match.rule.country_code, 1, 3))
        return Status::Usage("command line", "option --country-code takes 1 to 3 digits");
    } else if (name == "--trunk-prefix") {
      ok = take_value(&options->match.rule.trunk_prefix);
      // The least length is 0 so that `--trunk-prefix=` can say there is no prefix; a country code
      // needs at least one digit.
      if (ok && !DigitsOnly(options->match.rule.trunk_prefix, 0, 3))
        return Status::Usage("command line", "option --trunk-prefix takes at most 3 digits");
    } else if (name == "--once") {
      ok = flag(&options->once);
    } else if (name == "--check") {
      ok = flag(&options->check);
    } else if (name == "--verbose" || name == "-v") {
      ok = flag(&options->verbose);
    } else if (name == "--help" || name == "-h") {
      ok = flag(&options->help);
    } else if (name == "--version") {
      ok = flag(&options->version);
    } else {
      return Status::Usage("command line", "unknown option " + arg);
    }
    // Reached with a missing value, an empty one for `--log` or `--match`, or a flag given a
    // value. `--log=` is told it needs a value, `--once=1` that it takes none. A new option with a
    // value has to join this list, or an empty value for it would get the wrong message.
    if (!ok) {
      // An option that takes a value and was given an empty one needs a value.
      const bool takes_value = name == "--settings" || name == "--odbc-driver" || name == "--log" ||
                               name == "--match" || name == "--country-code" ||
                               name == "--trunk-prefix";
      return Status::Usage("command line", has_value && !takes_value
                                               ? "option " + name + " takes no value"
                                               : "option " + name + " needs a value");
    }
  }
  // Checked after the loop, so the order of the two does not matter.
  if (options->once && options->check)
    return Status::Usage("command line", "options --once and --check do not go together");
  return Status::Ok();
}
