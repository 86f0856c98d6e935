/*
 * Turns the arguments of pmv21-host into THostOptions, read left to right, raising EUsageError for
 * an unknown option, a missing value or a bad number. A repeated option overwrites its earlier
 * value. Numeric options go through WholeNumber, which takes decimal or 0x-prefixed text. After
 * the loop user and company must not be empty, and an empty database name falls back to the
 * company.
 */
#include "host/Options.h"

#include <climits>

#include "host/Script.h"

namespace {

// The range runs from INT32_MIN to UINT32_MAX; values above INT32_MAX wrap through uint32_t, so
// 0xFFFFFFFF and 4294967295 both become -1, and 0x100000000 is refused.
int32_t WholeNumber(const std::string& option, const std::string& text) {
  if (!IsWholeNumber(text)) throw EUsageError(option + " takes a whole number, not \"" + text + "\"");
  const long long value = ScriptInteger(text);
  // A permissions word may be written as an unsigned 32-bit mask (0xFFFFFFFF).
  if (value < INT32_MIN || value > static_cast<long long>(UINT32_MAX))
    throw EUsageError(option + " is out of range: " + text);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

THostOptions ParseHostOptions(const std::vector<std::string>& args) {
  THostOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // value() consumes the next argument by advancing i, so the loop does not see it again;
    // "--user" as the last argument raises "--user needs a value".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw EUsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--module") {
      options.Module = value();
    } else if (arg == "--user") {
      options.User = value();
    } else if (arg == "--company") {
      options.Company = value();
    } else if (arg == "--database") {
      options.Database = value();
    } else if (arg == "--run-mode") {
      options.RunMode = WholeNumber(arg, value());
    } else if (arg == "--permissions") {
      options.Permissions = WholeNumber(arg, value());
    } else if (arg == "--param") {
      options.Param = value();
      // HasParam records that --param was given, even with an empty text.
      options.HasParam = true;
    } else if (arg == "--modal") {
      options.Modal = true;
    } else if (arg == "--script") {
      options.Script = value();
    } else if (arg == "--screenshot") {
      options.Screenshot = value();
    } else if (arg == "--db") {
      options.Db = value();
    } else if (arg == "--timeout") {
      options.TimeoutSeconds = WholeNumber(arg, value());
      // The check runs after the conversion, so 0, negative numbers and wrapped values such as
      // 0xFFFFFFFF (-1) are all refused.
      if (options.TimeoutSeconds <= 0) throw EUsageError("--timeout must be above 0");
    } else if (arg == "--dependency-version") {
      options.DependencyVersion = WholeNumber(arg, value());
    } else if (arg == "--help" || arg == "-h") {
      // --help does not stop the parsing: a later unknown option or an empty user or company still
      // raises.
      options.Help = true;
    } else {
      throw EUsageError("unknown option " + arg);
    }
  }
  // These checks run after all options, so --user "" fails although the default user is not empty.
  if (options.User.empty()) throw EUsageError("--user must not be empty");
  if (options.Company.empty()) throw EUsageError("--company must not be empty");
  // With --company ACME and no --database, the database name becomes ACME.
  if (options.Database.empty()) options.Database = options.Company;
  return options;
}

const char* HostUsage() {
  return "usage: pmv21-host [options]\n"
         "  --module FILE        the program module (default: lib/PMV21C.so of the build)\n"
         "  --user ID            user of the open parameters (default MANAGER)\n"
         "  --company ID         company (default DEMO)\n"
         "  --database NAME      database name of the open parameters (default: the company)\n"
         "  --run-mode CODE      host run-mode code for SetRunMode (default 0)\n"
         "  --permissions WORD   permissions word, decimal or 0x... (default -1: all)\n"
         "  --param TEXT         parameter text for SetParameters (the starting condition)\n"
         "  --modal              show with ShowProgramModal instead of SetVisible\n"
         "  --script FILE        drive the program by the commands of FILE, no person needed\n"
         "  --screenshot FILE    save what the window shows (PNG); without --script the\n"
         "                       window is closed after saving (without its close hook\n"
         "                       when it refuses to close: exit code 5)\n"
         "  --db DB              database of the host services (default: the server\n"
         "                       settings CorvaneS.ini, DBE Setting, MainDBName)\n"
         "  --timeout SECONDS    a script still running after this fails (default 120)\n"
         "  --dependency-version N  what the host object's DependencyVersion answers\n"
         "                       (default 8000; another value tries a host of another version)\n"
         "  --help               this text\n"
         "exit codes: 0 ok, 1 a script expectation or command failed or no screenshot was\n"
         "saved, 2 bad command line or script, 3 the module cannot be loaded, 4 Open failed,\n"
         "5 the window refused to close after --screenshot and was closed without its hook\n";
}
