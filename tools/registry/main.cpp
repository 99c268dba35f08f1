// main.cpp: mcareg, the product registry tool for administrators and installer scripts.
//
// A host like any installer: it loads ProductCheck.bundle and ProductLedger.bundle from the
// folder that holds it (where ProductCheck also finds ProductLedger) and asks them; it never
// reads or writes the registry file itself.
#include <CoreServices/CoreServices.h>
#include <Foundation/NSAutoreleasePool.h>
#include <ProductSuiteVersion.h>

#include <getopt.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Bundles.hpp"
#include "Doctor.hpp"
#include "LockHolder.hpp"
#include "Registry.hpp"
#include "Text.hpp"

namespace mcareg {
namespace {

// Exit statuses. 2 covers usage, bad input and unknown keys or records; the registry's own
// failures have one status each, so that scripts can tell them apart.
constexpr int kOk = 0, kRefused = 1, kError = 2, kUnreadable = 3, kLocked = 4, kUnwritable = 5;

// The version of the JSON documents' layout (docs/mcareg-json.md); raised whenever a member
// changes its meaning or goes away.
constexpr int kJsonSchema = 1;

// Help text printed for -h or --help before a command. Its exit-status paragraph describes the k*
// constants above and the status returned by cmdDoctor, so a change to either should be made in
// both places.
const char *const kUsage =
    "usage: mcareg [--json] [--domain DIR] [--] COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads and changes the machine-wide product registry through the ProductCheck and\n"
    "ProductLedger bundles beside this program. The registry is com.talvo.MCA.plist in the\n"
    "local domain's preferences folder: DIR/Library/Preferences, where DIR is --domain, else\n"
    "$PLATFORM_LOCAL_DOMAIN, else /var/lib/platform-local (mcareg path prints it).\n"
    "\n"
    "Commands:\n"
    "  list [KEY]              every registered product, or those of one product key\n"
    "  show KEY NAME           one product's record\n"
    "  check KEY NAME --region R --language L --version V [--min V] [--flags HEX]\n"
    "        [--scope related|other] [-q]\n"
    "                          may this product be installed? Runs the version checks and the\n"
    "                          language check and explains each result (-q: only the status)\n"
    "  register KEY NAME --region R --language L --version V [--flags HEX]\n"
    "                          registers the product, or updates the record of that name\n"
    "  set-path KEY NAME APP [--creator CODE]\n"
    "                          records the product's installed application (the creator code\n"
    "                          comes from the application's CFBundleSignature unless given)\n"
    "  remove KEY [NAME]       removes the records of that name, or the whole product key\n"
    "  path                    prints the registry file's path\n"
    "  doctor [--repair]       lists every problem of the registry file; with --repair, keeps a\n"
    "                          copy of the file beside it (.quarantine, mode 0600) and writes\n"
    "                          the registry without the records that block saves or that no\n"
    "                          read can reach, naming each one\n"
    "\n"
    "Options (before or after the command):\n"
    "  --json                  prints the result, or the error, as one JSON document\n"
    "                          (\"schema\": 1) on standard output\n"
    "  --domain DIR            the local domain's folder, instead of $PLATFORM_LOCAL_DOMAIN\n"
    "  -h, --help, --version   this text (or the command's usage); the tool's version\n"
    "\n"
    "KEY and NAME hold at most 31 bytes, region and language 1 to 4 characters. A version is\n"
    "major, minor and fix, one digit each: 4.2.1 (or 421 as stored), optionally one more\n"
    "character that is not a digit (4.2.1b). The related scope compares with the records of\n"
    "the product's own key, the other scope with every record.\n"
    "\n"
    "Exit status: 0 success (check: installing may go on); 1 check: installing may not go on;\n"
    "2 usage, bad input, or an unknown key or record; 3 the registry file cannot be read (its\n"
    "parser's message, a size over the limit, permission denied); 4 the registry stays locked by\n"
    "another writer; 5 the registry cannot be written (permission, a full or read-only disk,\n"
    "entries no save can keep). doctor: 0 no problems (or all repaired), 1 problems found.\n";

// ---- Command line -----------------------------------------------------------------------

struct Command {
  // The word that named the command. It selects a Spec in dispatch and the cmd* function that
  // runs.
  std::string name;
  // Words that are not options, in the order given, after getopt has moved the options out of the
  // way. parseCommand checks their count against the Spec.
  std::vector<std::string> args;
  // Option name (without the dashes) mapped to its value. A flag without a value, such as doctor's
  // repair, is stored as "yes". A repeated option keeps its last value.
  std::map<std::string, std::string> values;
  // Also copied into gJson, so that failures reported later are printed as JSON as well.
  bool json = false;
  // When set, parseCommand does not check the argument count, so "show --help" prints the synopsis
  // without needing KEY and NAME.
  bool help = false;
  // Only a command whose Spec has quiet set accepts -q or --quiet. cmdCheck then returns its
  // status without printing anything.
  bool quiet = false;
};

// A command's grammar. minArgs and maxArgs bound the number of positional words. options take a
// value, flags take none. synopsis is reused both in usage errors and in the per-command help.
struct Spec {
  std::size_t minArgs, maxArgs;
  std::vector<std::string> options;  // options with a value
  const char *synopsis;
  std::vector<std::string> flags = {};  // options without a value
  bool quiet = false;                   // -q, --quiet
};

// Built once, on the first call, and shared by dispatch and parseCommand. A command missing from
// this map is rejected as unknown before any bundle is loaded.
const std::map<std::string, Spec> &specs() {
  static const std::map<std::string, Spec> s = {
      {"list", {0, 1, {}, "list [KEY]"}},
      {"show", {2, 2, {}, "show KEY NAME"}},
      {"check",
       {2, 2, {"region", "language", "version", "min", "flags", "scope"},
        "check KEY NAME --region R --language L --version V [--min V] [--flags HEX] [--scope related|other] [-q]",
        {}, true}},
      {"register",
       {2, 2, {"region", "language", "version", "flags"},
        "register KEY NAME --region R --language L --version V [--flags HEX]"}},
      {"set-path", {3, 3, {"creator"}, "set-path KEY NAME APP [--creator CODE]"}},
      {"remove", {1, 2, {}, "remove KEY [NAME]"}},
      {"path", {0, 0, {}, "path"}},
      {"doctor", {0, 0, {}, "doctor [--repair]", {"repair"}}},
  };
  // dispatch tests membership here and then compares names one by one. "path" is the last entry it
  // does not test explicitly, so it becomes the fallback.
  return s;
}

// Set once --json is seen: failures are then also written as a JSON document.
bool gJson = false;

// Writes bytes without formatting or a newline of its own. Write errors are not checked here; main
// finds them through ferror after flushing.
void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Every JSON document starts with the version of its layout ("schema"), then the members.
void printJson(const Json &j) {
  // Object members keep insertion order, so "schema" is always the first member of every document
  // printed through here.
  Json document = Json::object();
  document["schema"] = kJsonSchema;
  // Copies the caller's members after "schema" in their own order, e.g. {"registry": "..."}
  // becomes {"schema": 1, "registry": "..."}.
  for (const auto &[key, value] : j.items()) document[key] = value;
  print(jsonText(document) + "\n");
}

// The single way errors leave the tool. The message always goes to standard error, followed by the
// hint. With --json, stdout also receives one document {"schema", "error": {"message", "status"}},
// so a script reading stdout still gets a result.
int failWith(const std::string &msg, int status, const char *hint) {
  std::fprintf(stderr, "mcareg: %s\n%s", msg.c_str(), hint);
  if (gJson) {
    Json error = Json::object();
    error["message"] = msg;
    error["status"] = status;
    Json j = Json::object();
    j["error"] = error;
    printJson(j);
  }
  // Returned so that callers can write "return fail(...)" and pass the exit status straight up to
  // main.
  return status;
}

// For mistakes in the command line itself. It always exits with kError and points to --help.
int usageError(const std::string &msg) { return failWith(msg, kError, "Try 'mcareg --help'.\n"); }

// For everything else. The status defaults to kError, and the registry's own failures pass
// kUnreadable, kLocked or kUnwritable.
int fail(const std::string &msg, int status = kError) { return failWith(msg, status, ""); }

// Options every command takes besides its own; their getopt values.
enum : int { kOptJson = 1000, kOptDomain, kOptHelp, kOptVersion, kOptQuiet, kOptFirstOwn };

// An empty folder is rejected as a usage error. setenv overwrites any inherited
// $PLATFORM_LOCAL_DOMAIN, and a repeated --domain keeps the last value. setenv fails only when the
// environment cannot be changed.
bool setDomain(const char *dir) {
  if (!*dir) return false;
  return setenv("PLATFORM_LOCAL_DOMAIN", dir, 1) == 0;
}

// Parses the words after the command name (options may come before, between and after the
// arguments; "--" ends them); returns kOk or an exit status.
int parseCommand(const Spec &spec, int argc, char **argv, int i, Command &cmd) {
  // Option names are collected first. The option structs below point into these strings, so the
  // vector must stay unchanged until getopt_long is done.
  std::vector<std::string> names;
  std::vector<option> options;
  for (const std::string &o : spec.options) names.push_back(o);
  for (const std::string &f : spec.flags) names.push_back(f);
  // Value options come first, then flags. The getopt value kOptFirstOwn + k leads back to
  // names[k]. For check, --region is kOptFirstOwn + 0 and --scope is kOptFirstOwn + 5. For doctor,
  // --repair is kOptFirstOwn + 0 and takes no argument.
  for (std::size_t k = 0; k < names.size(); ++k)
    options.push_back({names[k].c_str(), k < spec.options.size() ? required_argument : no_argument, nullptr,
                       kOptFirstOwn + static_cast<int>(k)});
  // The global options are accepted again here so they may follow the command, as in "mcareg list
  // --json".
  options.push_back({"json", no_argument, nullptr, kOptJson});
  options.push_back({"domain", required_argument, nullptr, kOptDomain});
  options.push_back({"help", no_argument, nullptr, kOptHelp});
  if (spec.quiet) options.push_back({"quiet", no_argument, nullptr, kOptQuiet});
  // getopt_long needs an all-zero entry to mark the end of the table.
  options.push_back({nullptr, 0, nullptr, 0});
  // getopt reorders the words it is given: give it a copy.
  std::vector<char *> words{argv[0]};
  // The copy starts with the program name, because getopt_long skips element 0, followed by the
  // words after the command name.
  for (int k = i; k < argc; ++k) words.push_back(argv[k]);
  words.push_back(nullptr);
  // The count excludes the trailing null pointer that ends the copy.
  const int count = static_cast<int>(words.size()) - 1;
  // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so the two
  // errors get different messages.
  const std::string shortOptions = spec.quiet ? ":hq" : ":h";
  // opterr = 0 keeps getopt's own diagnostics off; every message comes from usageError instead.
  opterr = 0;
  optind = 0;  // start afresh
  // Turns a getopt value back into the word the user typed. For example, kOptFirstOwn + 2 for
  // check gives "--version", and 'q' gives "-q" because it has no long entry.
  const auto nameOf = [&](int val) -> std::string {
    for (const option &o : options)
      if (o.name && o.val == val) return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(val);
  };
  // The loop ends at the first "--" or when the words run out. Because getopt permutes the copy,
  // options after the arguments are still seen.
  for (int c; (c = getopt_long(count, words.data(), shortOptions.c_str(), options.data(), nullptr)) != -1;) {
    if (c == kOptJson) {
      cmd.json = gJson = true;
    } else if (c == kOptDomain) {
      // "--domain=" or --domain "" reach here with an empty optarg and are refused.
      if (!setDomain(optarg)) return usageError("--domain needs a folder");
    } else if (c == 'h' || c == kOptHelp) {
      cmd.help = true;
    } else if (c == 'q' || c == kOptQuiet) {
      cmd.quiet = true;
    } else if (c == ':') {
      // A value option given last with nothing after it. For example, "check K N --region" reports
      // "--region needs a value".
      return usageError(nameOf(optopt) + " needs a value");
    } else if (c == '?') {
      // A no-argument long option written with "=value" returns '?' with optopt set to that
      // option's value. This branch tells it apart from an unknown word.
      if (optopt >= kOptFirstOwn || optopt == kOptJson || optopt == kOptHelp || optopt == kOptQuiet)
        return usageError(nameOf(optopt) + " takes no value");
      // For an unknown long option optopt is 0, so the word is taken from the copy. For an unknown
      // short option, optopt holds the letter.
      std::string word = optopt ? std::string("-") + static_cast<char>(optopt) : std::string(words[optind - 1]);
      // Drops the "=value" part, so "--colour=red" is reported as "--colour".
      word = word.substr(0, word.find('='));
      return usageError("the " + cmd.name + " command has no option " + word);
    } else {
      // Only this tool's own values reach here. Any value that is not one of the cases above is at
      // least kOptFirstOwn.
      const std::string &name = names[static_cast<std::size_t>(c - kOptFirstOwn)];
      // Flags have no optarg and are stored as "yes". Callers test only whether the key is
      // present.
      cmd.values[name] = optarg ? optarg : "yes";
    }
  }
  // After permutation, the positional words sit from optind to the end of the copy.
  for (int k = optind; k < count; ++k) cmd.args.push_back(words[static_cast<std::size_t>(k)]);
  // Help needs no arguments, so the count check is skipped.
  if (cmd.help) return kOk;
  if (cmd.args.size() < spec.minArgs || cmd.args.size() > spec.maxArgs)
    return usageError("usage: mcareg " + std::string(spec.synopsis));
  return kOk;
}

// ---- Products as words ------------------------------------------------------------------

std::string cstring(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Single-line form used by check and register: key, quoted name, version, region and language.
std::string describe(const product_info &p) {
  return cstring(p.key, sizeof p.key) + " \"" + cstring(p.name, sizeof p.name) + "\" " + versionText(p.version) +
         " (region " + fieldText(p.region) + ", language " + fieldText(p.language) + ")";
}

// Shape of a product as check and register print it in JSON. All fields are text, including flags
// in hexadecimal, so scripts get no byte values.
Json productJson(const product_info &p) {
  Json j = Json::object();
  j["key"] = Json(cstring(p.key, sizeof p.key));
  j["name"] = Json(cstring(p.name, sizeof p.name));
  j["region"] = Json(fieldText(p.region));
  j["language"] = Json(fieldText(p.language));
  j["version"] = Json(versionText(p.version));
  j["flags"] = Json(flagsText(p.flags));
  return j;
}

// Like productJson, plus "application", "readable" and "note". "application" is null only when
// neither path nor creator is stored. A present half is shown while a missing half is null.
Json storedJson(const StoredRecord &r) {
  Json j = Json::object();
  j["key"] = Json(r.key);
  j["name"] = Json(r.name);
  j["region"] = Json(fieldText(r.rec.region));
  j["language"] = Json(fieldText(r.rec.language));
  j["version"] = Json(versionText(r.rec.version));
  j["flags"] = Json(flagsText(r.rec.information));
  if (r.appPath || r.appCreator) {
    Json app = Json::object();
    app["path"] = r.appPath ? Json(*r.appPath) : Json(nullptr);
    app["creator"] = r.appCreator ? Json(*r.appCreator) : Json(nullptr);
    j["application"] = app;
  } else {
    j["application"] = Json(nullptr);
  }
  j["readable"] = Json(r.readable);
  j["note"] = r.note.empty() ? Json(nullptr) : Json(r.note);
  return j;
}

// "-" when nothing is recorded. A missing half shows as "?", e.g. "/Apps/X.app (?)".
std::string applicationText(const StoredRecord &r) {
  if (!r.appPath && !r.appCreator) return "-";
  return r.appPath.value_or("?") + " (" + r.appCreator.value_or("?") + ")";
}

// A product described on the command line; false (with a message printed) on bad input.
bool productFromCommand(const Command &cmd, product_info &p) {
  // err holds the message of the first check that fails, because every later parse is skipped once
  // one fails.
  std::string err;
  // Zeroed first, so the key and name copied below keep a terminating zero. checkFieldString caps
  // both at 31 bytes.
  p = product_info{};
  const std::string &key = cmd.args[0], &name = cmd.args[1];
  // Key and name are checked before the required options. "register" with a bad key reports the
  // key, not a missing --region.
  if (!checkFieldString("product key", key, err) || !checkFieldString("record name", name, err)) {
    fail(err);
    return false;
  }
  std::memcpy(p.key, key.data(), key.size());
  std::memcpy(p.name, name.data(), name.size());
  // These options appear optional to getopt but are required here, and a missing one is a usage
  // error.
  for (const char *required : {"region", "language", "version"})
    if (!cmd.values.count(required)) {
      usageError(std::string("--") + required + " is required");
      return false;
    }
  auto region = parseCharField("region", cmd.values.at("region"), err);
  // Each parse runs only if the one before it succeeded, so err is never overwritten by a later
  // failure.
  auto language = region ? parseCharField("language", cmd.values.at("language"), err) : std::nullopt;
  auto version = language ? parseVersion(cmd.values.at("version"), err) : std::nullopt;
  // Flags default to 0 when --flags is absent. The nullopt test below then covers only a failed
  // parse.
  std::optional<uint32_t> flags = 0u;
  if (version && cmd.values.count("flags")) flags = parseFlags(cmd.values.at("flags"), err);
  // Exactly one of the four is empty, and err already names it.
  if (!region || !language || !version || !flags) {
    fail(err);
    return false;
  }
  // Each parsed Field is exactly 4 bytes, matching the fixed record fields.
  std::memcpy(p.region, region->data(), 4);
  std::memcpy(p.language, language->data(), 4);
  std::memcpy(p.version, version->data(), 4);
  p.flags = *flags;
  return true;
}

// The registry must load for any command that looks at it: a file that exists but does not
// read is reported, never worked around.
bool readable(const Snapshot &s) {
  // A missing file is not an error; it means nothing is registered. Only a file that exists but
  // did not load stops the command.
  if (s.fileExists && !s.loaded) {
    // When no path is known there is nothing to ask unreadableReason about, and a generic reason
    // is given instead.
    std::string why = s.file.empty() ? std::string() : unreadableReason(s.file);
    fail("the registry file " + (s.file.empty() ? std::string("com.talvo.MCA.plist") : s.file) +
             " cannot be read: " + (why.empty() ? std::string("it could not be loaded") : why),
         kUnreadable);
    return false;
  }
  return true;
}

bool knownKey(const Snapshot &s, const std::string &key) {
  // An unknown key fails with kError and points the user to "mcareg list".
  if (s.hasKey(key)) return true;
  fail("unknown product key \"" + key + "\" (mcareg list shows the registered ones)");
  return false;
}

// Returns null after reporting the error, either an unknown key or an unknown name under a known
// key, so callers only return kError.
const StoredRecord *knownRecord(const Snapshot &s, const std::string &key, const std::string &name) {
  if (!knownKey(s, key)) return nullptr;
  const StoredRecord *r = s.find(key, name);
  if (!r) fail("no record named \"" + name + "\" under product key \"" + key + "\"");
  return r;
}

// ---- list, show, path -------------------------------------------------------------------

int cmdList(const Bundles &b, const Command &cmd) {
  // Every listing works from one snapshot of the registry, not from repeated reads.
  Snapshot s = loadSnapshot(b);
  if (!readable(s)) return kUnreadable;
  const bool one = !cmd.args.empty();
  // A key that is given but absent is an error, not an empty list. A known key with no matching
  // records still lists nothing.
  if (one && !knownKey(s, cmd.args[0])) return kError;
  std::vector<const StoredRecord *> shown;
  for (const StoredRecord &r : s.records)
    if (!one || r.key == cmd.args[0]) shown.push_back(&r);
  // With --json, the document holds "schema", "registry" and "records", with one stored-record
  // object per record.
  if (cmd.json) {
    // Written record by record, as dump() would lay out the whole: a large registry is never
    // held a second time as one JSON text.
    print("{\n  \"schema\": " + std::to_string(kJsonSchema) + ",\n  \"registry\": " + jsonText(Json(s.file)) +
          ",\n  \"records\": " + (shown.empty() ? "[]" : "[\n"));
    // Each record is indented 4 so its inner lines line up under the opening "[". Every record but
    // the last ends with ",\n", and the last closes the array with "\n  ]". An empty list prints
    // "[]" above.
    for (std::size_t i = 0; i < shown.size(); ++i)
      print("    " + jsonText(storedJson(*shown[i]), 4) + (i + 1 < shown.size() ? ",\n" : "\n  ]"));
    // Closes the document opened above. Both the empty and the non-empty case end with "\n}\n".
    print("\n}\n");
    return kOk;
  }
  // Plain text only; the JSON branch above already covered the empty case.
  if (shown.empty()) {
    print(one ? "No records are registered under " + cmd.args[0] + ".\n" : "No products are registered.\n");
    return kOk;
  }
  bool notes = false;
  // The NOTE column is added only when at least one shown record has a note, so a clean registry
  // prints seven columns.
  for (const StoredRecord *r : shown) notes = notes || !r->note.empty();
  std::vector<std::string> header{"KEY", "NAME", "REGION", "LANGUAGE", "VERSION", "FLAGS", "APPLICATION"};
  if (notes) header.push_back("NOTE");
  std::vector<std::vector<std::string>> rows;
  for (const StoredRecord *r : shown) {
    std::vector<std::string> row{r->key,
                                 r->name,
                                 fieldText(r->rec.region),
                                 fieldText(r->rec.language),
                                 versionText(r->rec.version),
                                 flagsText(r->rec.information),
                                 applicationText(*r)};
    if (notes) row.push_back(r->note);
    rows.push_back(row);
  }
  print(table(header, rows));
  // Counts elements the snapshot skipped because they are not records. They are reported so a
  // listing does not look complete when it is not.
  if (s.ignored) print(std::to_string(s.ignored) + " array element(s) that are not records were ignored.\n");
  return kOk;
}

int cmdShow(const Bundles &b, const Command &cmd) {
  const std::string &key = cmd.args[0], &name = cmd.args[1];
  Snapshot s = loadSnapshot(b);
  // Like list, show refuses to work from a registry that does not load.
  if (!readable(s)) return kUnreadable;
  const StoredRecord *stored = knownRecord(s, key, name);
  if (!stored) return kError;
  // The product's own entry as ProductCheck reads it; a record reads skip is shown as stored.
  StoredRecord r = *stored;
  product_info p;
  // Only a key and name that fit their fields with a terminating zero are passed to read. A return
  // of 1 means the record was found, and its fields replace the stored ones. Otherwise the
  // snapshot's copy is shown unchanged.
  if (key.size() < sizeof p.key && name.size() < sizeof p.name && b.check.read(key.c_str(), name.c_str(), &p) == 1) {
    std::memcpy(r.rec.region, p.region, 4);
    std::memcpy(r.rec.language, p.language, 4);
    std::memcpy(r.rec.version, p.version, 4);
    r.rec.information = p.flags;
  }
  if (cmd.json) {
    printJson(storedJson(r));
    return kOk;
  }
  std::string out;
  out += "Product key:  " + r.key + "\n";
  out += "Name:         " + r.name + "\n";
  out += "Region:       " + fieldText(r.rec.region) + "\n";
  out += "Language:     " + fieldText(r.rec.language) + "\n";
  out += "Version:      " + versionText(r.rec.version) + "\n";
  out += "Flags:        " + flagsText(r.rec.information) + "\n";
  // Shows "none recorded" only when both path and creator are absent. A missing half shows as "?".
  out += "Application:  " + (r.appPath || r.appCreator ? r.appPath.value_or("?") + " (creator " + r.appCreator.value_or("?") + ")" : std::string("none recorded")) + "\n";
  // An unreadable record shows "no, " followed by its note, e.g. why reads skip it.
  out += "Readable:     " + (r.readable ? std::string("yes") : "no, " + r.note) + "\n";
  print(out);
  return kOk;
}

int cmdPath(const Bundles &b, const Command &cmd) {
  // An empty result means no preferences folder was found. Nothing is printed to stdout in that
  // case.
  std::string file = registryFile(b);
  if (file.empty()) return fail("the local domain's preferences folder cannot be found");
  if (cmd.json) {
    Json j = Json::object();
    j["registry"] = Json(file);
    printJson(j);
  } else {
    print(file + "\n");
  }
  return kOk;
}

// ---- check ------------------------------------------------------------------------------

constexpr SInt32 kUnwritten = 0x5EA1C0DE;

// One check's result as the code saw it. code and record stay empty when the export did not write
// them, which run detects. failed marks a check that could not reach a verdict.
struct Outcome {
  std::string check;  // the export's name
  std::string title;  // what it asks, in words
  // The export's own return value. 1 is counted as "may install" and anything else as "may not".
  SInt32 result = 0;
  std::optional<SInt32> code;
  std::optional<product_info> record;
  bool failed = false;
  std::string meaning;
};

// Maps the version checks' result codes to words. A code not listed here reads "unknown code".
std::string versionMeaning(SInt32 code) {
  switch (code) {
    case 0: return "not registered";
    case 1: return "the same version is installed";
    case 256: return "installed is newer in the major version";
    case 512: return "installed is newer in the minor version";
    case 1024: return "installed is newer in the fix version";
    case 4096: return "installed is older in the major version: an upgrade";
    case 8192: return "installed is older in the minor version: an upgrade";
    case 16384: return "installed is older in the fix version: an upgrade";
    default: return "unknown code";
  }
}

// other is the conflicting record that the check wrote out. Codes 16, 32 and 48 use its region or
// language in the message, and 0 and 2 mean no conflict.
std::string languageMeaning(SInt32 code, const std::optional<product_info> &other) {
  std::string who;
  if (other) who = cstring(other->key, sizeof other->key) + " \"" + cstring(other->name, sizeof other->name) + "\"";
  switch (code) {
    case 0:
    case 2: return "no conflict";
    case 16: return "region differs from " + who + " (region " + fieldText(other->region) + ")";
    case 32: return "language differs from " + who + " (language " + fieldText(other->language) + ")";
    case 48:
      return "region and language differ from " + who + " (region " + fieldText(other->region) + ", language " +
             fieldText(other->language) + ")";
    default: return "unknown code";
  }
}

// Used when a check refuses without giving any reason.
const char *const kUnreadableMeaning =
    "the check failed: not every registered record could be read (a record is hidden from reads, "
    "for example because its application was removed; mcareg list shows which)";

// Runs one check with sentinel-filled out-parameters, so "not written" can be told apart.
template <class Call>
Outcome run(const char *check, const char *title, Call call) {
  // The output record is filled with 0xEE bytes and the code with kUnwritten before the call.
  // Afterwards, any change in either shows that the export wrote it.
  Outcome o;
  o.check = check;
  o.title = title;
  product_info out;
  std::memset(&out, 0xEE, sizeof out);
  const product_info untouched = out;
  SInt32 code = kUnwritten;
  o.result = call(&out, &code);
  if (code != kUnwritten) o.code = code;
  // Compared byte for byte with the pre-filled copy. A record the export left untouched stays
  // nullopt.
  if (std::memcmp(&out, &untouched, sizeof out) != 0) o.record = out;
  return o;
}

void explainVersion(Outcome &o, const char *minimum) {
  // A verdict is a code with a bit from kProductVersionDowngradeMask: a real reason to refuse.
  const bool verdict = o.code && (*o.code & kProductVersionDowngradeMask);
  // A refusal (result 0) with no verdict and no code, or code 0, gives no reason to refuse, so the
  // check is marked failed rather than refused.
  if (o.result == 0 && !verdict && (!o.code || *o.code == 0)) {
    o.failed = true;
    o.meaning = kUnreadableMeaning;
    return;
  }
  o.meaning = versionMeaning(o.code.value_or(0));
  // When a record came back, its version is appended, e.g. "... (installed 4.2.1)".
  if (o.record) o.meaning += " (installed " + versionText(o.record->version) + ")";
  // A refusal that is not a downgrade but where a minimum was given is explained as the installed
  // version falling below that minimum.
  if (o.result == 0 && !verdict && minimum)
    o.meaning += "; the installed version is below the minimum " + versionText(minimum) + " this installation requires";
}

void explainLanguage(Outcome &o) {
  // A language verdict needs both a conflict code (16, 32 or 48) and the record it conflicts with.
  // languageMeaning uses that record's fields in the message.
  const bool verdict = o.code && (*o.code == 16 || *o.code == 32 || *o.code == 48) && o.record;
  // A refusal without such a verdict is reported as a failed check, like an unreadable registry.
  if (o.result == 0 && !verdict) {
    o.failed = true;
    o.meaning = kUnreadableMeaning;
    return;
  }
  o.meaning = languageMeaning(o.code.value_or(0), o.record);
}

int cmdCheck(const Bundles &b, const Command &cmd) {
  product_info target;
  // Bad input ends the command before the registry is touched. productFromCommand has already
  // printed the error.
  if (!productFromCommand(cmd, target)) return kError;
  std::string err;
  std::optional<Field> minimum;
  // A bad --min gets "minimum " in front of the parser's message, e.g. "minimum version ...".
  if (cmd.values.count("min") && !(minimum = parseVersion(cmd.values.at("min"), err))) return fail("minimum " + err);
  // Five bytes and zeroed, so the four version bytes copied in are always followed by a zero.
  char minText[5] = {};
  if (minimum) std::memcpy(minText, minimum->data(), 4);
  // Null when no --min was given. Only the first version check receives it.
  const char *min = minimum ? minText : nullptr;
  const std::string scope = cmd.values.count("scope") ? cmd.values.at("scope") : "related";
  if (scope != "related" && scope != "other") return usageError("--scope is related or other, not \"" + scope + "\"");
  // The related scope compares only with records under the same key; the other scope compares with
  // every record.
  const bool related = scope == "related";
  // The input is checked first; then the registry must load. ProductCheck counts an
  // unreadable registry as holding no records, which would read as "nothing installed, go
  // on"; an installer must hear that the registry is damaged instead.
  if (!readable(loadSnapshot(b))) return kUnreadable;

  const ProductCheck &pc = b.check;
  std::vector<Outcome> outcomes;
  // The three checks always run in this order: own version, versions across the scope, then
  // language across the scope. All three run even after one refuses, so every result is explained.
  outcomes.push_back(run("ChkVersionProduct", "registered version", [&](product_info *out, SInt32 *code) {
    return pc.versionProduct(&target, min, out, code);
  }));
  explainVersion(outcomes.back(), min);
  outcomes.push_back(run(related ? "ChkVersionRelatedProduct" : "ChkVersionOtherProduct",
                         related ? "versions, related records" : "versions, all records",
                         [&](product_info *out, SInt32 *code) {
                           // Picks one of two exports with the same signature, according to the
                           // scope.
                           return (related ? pc.versionRelated : pc.versionOther)(&target, out, code);
                         }));
  explainVersion(outcomes.back(), nullptr);
  outcomes.push_back(run(related ? "ChkLanguageRelatedProduct" : "ChkLanguageOtherProduct",
                         related ? "language, related records" : "language, all records",
                         [&](product_info *out, SInt32 *code) {
                           return (related ? pc.languageRelated : pc.languageOther)(&target, out, code);
                         }));
  explainLanguage(outcomes.back());

  // A check with no verdict outweighs a refusal. Installing may go on only if all three returned
  // 1.
  bool failed = false, mayInstall = true;
  for (const Outcome &o : outcomes) {
    failed = failed || o.failed;
    mayInstall = mayInstall && o.result == 1;
  }
  // Exit status: kError for an incomplete check, kRefused when any check refused, and kOk
  // otherwise.
  const int status = failed ? kError : mayInstall ? kOk : kRefused;
  if (cmd.quiet) return status;

  if (cmd.json) {
    Json checks = Json::array();
    for (const Outcome &o : outcomes) {
      Json j = Json::object();
      j["check"] = Json(o.check);
      j["result"] = Json(o.result);
      // Either field is null when the export did not write it, as detected by run.
      j["code"] = o.code ? Json(*o.code) : Json(nullptr);
      j["meaning"] = Json(o.meaning);
      j["record"] = o.record ? productJson(*o.record) : Json(nullptr);
      checks.push_back(j);
    }
    Json j = Json::object();
    j["target"] = productJson(target);
    j["minimum"] = min ? Json(versionText(min)) : Json(nullptr);
    j["scope"] = Json(scope);
    j["checks"] = checks;
    // null rather than false when a check failed, so a script cannot read an incomplete check as a
    // refusal.
    j["may_install"] = failed ? Json(nullptr) : Json(mayInstall);
    printJson(j);
    return status;
  }
  // "Checking KEY \"NAME\" 4.2.1 (region R, language L)", with the minimum added when one was
  // given.
  std::string out = "Checking " + describe(target) + (min ? ", minimum " + versionText(min) : std::string()) + "\n";
  std::vector<std::vector<std::string>> rows;
  for (const Outcome &o : outcomes)
    rows.push_back({"  " + o.title + ":", o.meaning + (o.code && !o.failed ? " [code " + std::to_string(*o.code) + "]" : "")});
  std::string t = table({"", ""}, rows);
  // table() always writes a header line first. Here the header cells are empty, so everything up
  // to and including the first newline is dropped.
  out += t.substr(t.find('\n') + 1);  // no header line
  out += failed ? "The check could not be completed.\n"
                : mayInstall ? "Installing may go on.\n" : "Installing may not go on.\n";
  print(out);
  return status;
}

// ---- register, set-path, remove ---------------------------------------------------------

// A change that gave up waiting for the lock says who holds it, when /proc names them.
std::string lockMessage(const std::string &registryFile) {
  // Returns empty when there is no path or the lock file is not held. writeFailure then goes on to
  // look for other causes.
  if (registryFile.empty()) return "";
  const std::string lock = registryFile + ".lock";
  if (!lockIsHeld(lock)) return "";
  std::vector<std::string> holders = lockHolders(lock);
  // Lists every holder found, separated by commas. It falls back to "another process" when none
  // can be named.
  std::string who = holders.empty() ? std::string("another process") : holders[0];
  for (size_t i = 1; i < holders.size(); ++i) who += ", " + holders[i];
  char seconds[32];
  // %g prints the timeout without trailing zeros: 10 prints "10" and 2.5 prints "2.5".
  std::snprintf(seconds, sizeof seconds, "%g", registryLockTimeout());
  return "the registry is locked by " + who + " (" + lock + "); gave up after " + seconds +
         " s (PLATFORM_REGISTRY_LOCK_TIMEOUT sets the wait)";
}

// Called after a write has failed, to work out why. Causes are tried in this order: unreadable
// file, lock, unsafe folder, blocked saves, read-only disk, full disk, permission, and finally a
// generic message. The first that applies decides both the message and the status.
int writeFailure(const Bundles &b, const std::string &what) {
  Snapshot s = loadSnapshot(b);
  if (!readable(s)) return kUnreadable;
  std::string locked = lockMessage(s.file);
  if (!locked.empty()) return fail(what + ": " + locked, kLocked);
  const Examination x = examine(b, s.file);
  if (x.folderUnsafe)
    return fail(what + ": the registry's folder can be changed by other users (mcareg doctor says more)", kUnwritable);
  if (x.savesBlocked)
    return fail(what + ": the registry file holds entries that no save can keep, so saves are refused to keep "
                       "them from being lost (mcareg doctor lists them; mcareg doctor --repair sets them aside)",
                kUnwritable);
  // The nearest folder of the registry's path that exists says what stops a save there.
  std::string folder = s.file.substr(0, s.file.rfind('/'));
  struct stat st;
  while (folder.size() > 1 && stat(folder.c_str(), &st) != 0) folder = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
  struct statvfs fs;
  // A read-only file system is reported before checking free space, since no save can succeed
  // there either way.
  if (statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
    return fail(what + ": " + folder + " is on a read-only file system", kUnwritable);
  if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
    return fail(what + ": the disk that holds " + folder + " is full", kUnwritable);
  // Only EACCES counts as a permission problem. It names the effective user, which is the one the
  // write ran as.
  if (access(folder.c_str(), W_OK) != 0 && errno == EACCES)
    return fail(what + ": permission denied: " + userName(static_cast<long>(geteuid())) + " may not write in " + folder,
                kUnwritable);
  // No cause was found, so the generic message applies.
  return fail(what + " (is the registry's folder writable?)", kUnwritable);
}

int cmdRegister(const Bundles &b, const Command &cmd) {
  product_info p;
  if (!productFromCommand(cmd, p)) return kError;
  product_info previous;
  // Same detection as run: if write changes the pre-filled record, an existing record of that name
  // was replaced.
  std::memset(&previous, 0xEE, sizeof previous);
  const product_info untouched = previous;
  // Any return other than 1 is a failure, and writeFailure explains it.
  if (b.check.write(&p, &previous) != 1) return writeFailure(b, "the product could not be registered");
  const bool replaced = std::memcmp(&previous, &untouched, sizeof previous) != 0;
  if (cmd.json) {
    Json j = Json::object();
    j["registered"] = productJson(p);
    j["previous"] = replaced ? productJson(previous) : Json(nullptr);
    printJson(j);
  } else {
    // Mentions the replaced version only when write reported one.
    print("Registered " + describe(p) + ", flags " + flagsText(p.flags) +
          (replaced ? "; it replaces version " + versionText(previous.version) + ".\n" : ".\n"));
  }
  return kOk;
}

std::string creatorOf(const Bundles &b, const std::string &path) {
  // Returns empty whenever any step fails: making the string, the ledger's copyCreator, or
  // converting the result.
  CFStringRef s = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  if (!s) return {};
  CFStringRef creator = b.ledger.copyCreator(s);
  CFRelease(s);
  if (!creator) return {};
  char buf[16] = {};
  // Converted as MacRoman into a 16-byte buffer. A creator code that does not convert gives an
  // empty result rather than a truncated one.
  bool ok = CFStringGetCString(creator, buf, sizeof buf, kCFStringEncodingMacRoman);
  CFRelease(creator);
  return ok ? std::string(buf) : std::string();
}

int cmdSetPath(const Bundles &b, const Command &cmd) {
  const std::string &key = cmd.args[0], &name = cmd.args[1];
  std::string err;
  // Only the name is checked here. The key needs no check, because knownRecord below requires it
  // to exist already.
  if (!checkFieldString("record name", name, err)) return fail(err);
  char resolved[PATH_MAX];
  // realpath makes the path absolute with links resolved, so the recorded path matches the file on
  // disk. A missing file fails here.
  if (!realpath(cmd.args[2].c_str(), resolved)) return fail("the application " + cmd.args[2] + " does not exist");
  const std::string app = resolved;
  Snapshot s = loadSnapshot(b);
  if (!readable(s)) return kUnreadable;
  // The record must exist; set-path never creates one.
  if (!knownRecord(s, key, name)) return kError;

  FSRef ref;
  FSSpec spec{};
  // writePath takes a file specification, not a path. Both conversions must succeed, and the
  // message names the name length as the usual cause.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(app.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
    return fail("cannot make a file specification for " + app + " (its name must fit 63 bytes)");

  const std::string actual = creatorOf(b, app);
  std::string creator = actual;
  // A given --creator must be exactly 4 characters. A mismatch with the application's own code
  // only warns, because the user asked for it.
  if (cmd.values.count("creator")) {
    creator = cmd.values.at("creator");
    if (creator.size() != 4) return fail("creator code \"" + creator + "\" must be exactly 4 characters");
    if (actual != creator)
      std::fprintf(stderr,
                   "mcareg: warning: %s has creator code \"%s\"; reads skip this record while the recorded code "
                   "differs\n",
                   app.c_str(), actual.empty() ? "(none)" : actual.c_str());
  } else if (creator.size() != 4) {
    return fail(app + " has no creator code (an application bundle has it as CFBundleSignature in Contents/Info.plist); give one with --creator CODE");
  }
  // Packs the four characters big-endian, first character highest: "ABCD" becomes 0x41424344.
  const OSType code = (static_cast<OSType>(static_cast<unsigned char>(creator[0])) << 24) |
                      (static_cast<OSType>(static_cast<unsigned char>(creator[1])) << 16) |
                      (static_cast<OSType>(static_cast<unsigned char>(creator[2])) << 8) |
                      static_cast<OSType>(static_cast<unsigned char>(creator[3]));
  // Any return other than 1 is a failure, and writeFailure explains it.
  if (b.check.writePath(key.c_str(), name.c_str(), &spec, &code) != 1)
    return writeFailure(b, "the application could not be recorded");
  if (cmd.json) {
    Json appJson = Json::object();
    appJson["path"] = Json(app);
    appJson["creator"] = Json(creator);
    Json j = Json::object();
    j["key"] = Json(key);
    j["name"] = Json(name);
    j["application"] = appJson;
    printJson(j);
  } else {
    print("Recorded " + app + " (creator " + creator + ") for " + key + " \"" + name + "\".\n");
  }
  return kOk;
}

// Removes every record of the key whose name is exactly name from a loaded tree and saves it
// with ProductLedger's load-and-save pair, which takes the lock and refuses a tree that another
// writer made stale (then the load is tried again). For names of 32 bytes and more, written by
// other programs: the record's name field cannot hold them, so the record operations cannot
// match them. The number removed, or -1.
long removeByLoadAndSave(const Bundles &b, const std::string &key, const std::string &name) {
  // Both strings are made from the exact bytes given. If either cannot be made, the loop below
  // never runs and -1 is returned.
  CFStringRef keyText = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(key.data()),
                                                static_cast<CFIndex>(key.size()), kCFStringEncodingUTF8, false);
  CFStringRef nameText = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                                 static_cast<CFIndex>(name.size()), kCFStringEncodingUTF8, false);
  // -1 means "not done yet" and keeps the loop going. A load that yields nothing stops it with -1
  // still set.
  long removed = -1;
  // At most five load-and-save rounds. A refused save leaves removed at -1, so the next round
  // reloads the file and applies the removal to the fresh tree.
  for (int attempt = 0; keyText && nameText && attempt < 5 && removed < 0; ++attempt) {
    CFMutableDictionaryRef root = b.ledger.rootCopyFromFile(true, nullptr);
    if (!root) break;
    // A key whose value is not an array counts as having no matching records.
    CFTypeRef value = CFDictionaryGetValue(root, keyText);
    long n = 0;
    if (value && CFGetTypeID(value) == CFArrayGetTypeID()) {
      CFMutableArrayRef array = static_cast<CFMutableArrayRef>(const_cast<void *>(value));
      // Walks backwards, so removing element i does not shift the elements still to be visited.
      for (CFIndex i = CFArrayGetCount(array) - 1; i >= 0; --i) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        // Elements that are not dictionaries are skipped, as are dictionaries without a matching
        // "name".
        if (!element || CFGetTypeID(element) != CFDictionaryGetTypeID()) continue;
        CFTypeRef stored = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), CFSTR("name"));
        if (stored && CFEqual(stored, nameText)) {
          CFArrayRemoveValueAtIndex(array, i);
          ++n;
        }
      }
      // A key left with an empty array is removed along with it.
      if (n > 0 && CFArrayGetCount(array) == 0) CFDictionaryRemoveValue(root, keyText);
    }
    // Nothing matched, so there is nothing to save: 0 is returned without writing.
    if (n == 0) {
      removed = 0;
    } else if (b.ledger.rootSave(root)) {
      removed = n;
    }
    // The tree is released every round, whether or not the save succeeded.
    CFRelease(root);
  }
  if (keyText) CFRelease(keyText);
  if (nameText) CFRelease(nameText);
  return removed;
}

int cmdRemove(const Bundles &b, const Command &cmd) {
  const std::string &key = cmd.args[0];
  Snapshot s = loadSnapshot(b);
  if (!readable(s)) return kUnreadable;
  Json j = Json::object();
  j["key"] = Json(key);
  std::string text;
  if (cmd.args.size() == 2) {
    const std::string &name = cmd.args[1];
    std::string err;
    // A name too long for the record's field may still stand in the file: it is removed all
    // the same, by name.
    const bool longName = name.size() > 31;
    if (!checkFieldString("record name", name, err, longName ? name.size() : 31)) return fail(err);
    // The record must appear in the snapshot under that exact name before anything is removed.
    if (!knownRecord(s, key, name)) return kError;
    if (longName) {
      // Zero is a failure too: the record seen in the snapshot was no longer there at the time of
      // the load.
      if (removeByLoadAndSave(b, key, name) <= 0) return writeFailure(b, "the record could not be removed");
    } else if (b.check.remove(key.c_str(), name.c_str()) != 1) {
      return writeFailure(b, "the record could not be removed");
    }
    j["name"] = Json(name);
    text = "Removed " + key + " \"" + name + "\".\n";
  } else {
    if (!knownKey(s, key)) return kError;
    // A negative count means failure. Otherwise it is the number of records removed with the key,
    // which is printed.
    SInt32 n = b.ledger.deleteKey(key.c_str());
    if (n < 0) return writeFailure(b, "the product key could not be removed");
    j["records"] = Json(n);
    // Singular or plural by count: "its 1 record." versus "its 3 records."
    text = "Removed product key " + key + " and its " + std::to_string(n) + (n == 1 ? " record.\n" : " records.\n");
  }
  if (cmd.json)
    printJson(j);
  else
    print(text);
  return kOk;
}

// ---- doctor -----------------------------------------------------------------------------

std::string findingText(const Finding &f) {
  // Problems about the whole file carry no key or name and are shown alone. Key and name go
  // through displayText so that control bytes print as \xNN.
  if (f.key.empty() && f.name.empty()) return f.problem;
  return displayText(f.key) + (f.name.empty() ? std::string() : " \"" + displayText(f.name) + "\"") + ": " + f.problem;
}

Json findingsJson(const std::vector<Finding> &findings) {
  Json list = Json::array();
  for (const Finding &f : findings) {
    Json j = Json::object();
    // An empty key or name becomes null, matching the whole-file findings.
    j["key"] = f.key.empty() ? Json(nullptr) : Json(f.key);
    j["name"] = f.name.empty() ? Json(nullptr) : Json(f.name);
    j["problem"] = Json(f.problem);
    j["setAside"] = Json(f.setAside);
    list.push_back(j);
  }
  return list;
}

int cmdDoctor(const Bundles &b, const Command &cmd) {
  const std::string file = registryFile(b);
  if (file.empty()) return fail("the local domain's preferences folder cannot be found");
  // Any value stored for "repair" counts. Flags are stored as "yes".
  const bool repairing = cmd.values.count("repair") > 0;
  Examination x;
  Repair r;
  if (repairing) {
    // Repair is only attempted when a file exists. Otherwise x keeps its defaults with only the
    // path set, and the command reports a missing file.
    if (!examine(b, file).exists) {
      x.file = file;
    } else {
      r = repair(b, file);
      // repair's failure kind chooses the exit status: lock to kLocked, unreadable to kUnreadable,
      // and anything else to kUnwritable.
      if (!r.error.empty())
        return fail(r.error, r.failure == Repair::Failure::kLocked     ? kLocked
                             : r.failure == Repair::Failure::kUnreadable ? kUnreadable
                                                                         : kUnwritable);
      // The findings printed are those from before the repair, so each set-aside record can be
      // named.
      x = r.before;
    }
  } else {
    x = examine(b, file);
    // Without repair, an unreadable file is an error. Its reason comes from the examination
    // itself.
    if (!x.unreadable.empty()) return fail("the registry file " + file + " cannot be read: " + x.unreadable, kUnreadable);
  }
  // kOk when there was nothing to find or the repair was done; kRefused when problems remain.
  const int status = x.findings.empty() || r.done ? kOk : kRefused;
  if (cmd.json) {
    Json j = Json::object();
    j["registry"] = Json(file);
    j["exists"] = Json(x.exists);
    j["problems"] = findingsJson(x.findings);
    j["repaired"] = Json(r.done);
    // null unless a repair wrote a copy.
    j["copy"] = r.copy.empty() ? Json(nullptr) : Json(r.copy);
    printJson(j);
    return status;
  }
  std::string out;
  if (!x.exists) {
    out = "There is no registry file at " + file + ": no products are registered.\n";
  } else if (x.findings.empty()) {
    out = "The registry file " + file + " has no problems.\n";
  } else {
    out = "The registry file " + file + " has " + std::to_string(x.findings.size()) +
          (x.findings.size() == 1 ? " problem:\n" : " problems:\n");
    for (const Finding &f : x.findings)
      out += (r.done && f.setAside ? "  set aside: " : "  ") + findingText(f) + "\n";
    if (r.done)
      out += "Kept a copy of the file as it was in " + r.copy + " and wrote the registry with its " +
             std::to_string(x.records) + (x.records == 1 ? " usable record.\n" : " usable records.\n");
    else if (x.repairable && !x.folderUnsafe)
      out += "mcareg doctor --repair sets the records marked above aside, keeping a copy of the whole file.\n";
  }
  print(out);
  return status;
}

int dispatch(int argc, char **argv) {
  Command cmd;
  // Options before the command; "+": the first word that is no option is the command.
  const option globalOptions[] = {{"json", no_argument, nullptr, kOptJson},
                                  {"domain", required_argument, nullptr, kOptDomain},
                                  {"help", no_argument, nullptr, kOptHelp},
                                  {"version", no_argument, nullptr, kOptVersion},
                                  {nullptr, 0, nullptr, 0}};
  // Resets getopt state, since parseCommand runs its own scan later on a copy of the words.
  opterr = 0;
  optind = 0;
  // "+" stops at the first non-option, which is the command. ':' separates a missing value from an
  // unknown option.
  for (int c; (c = getopt_long(argc, argv, "+:h", globalOptions, nullptr)) != -1;) {
    // Help and version act immediately and ignore the rest of the command line, including the
    // command.
    if (c == 'h' || c == kOptHelp) {
      print(kUsage);
      return kOk;
    }
    if (c == kOptVersion) {
      print("mcareg " PRODUCTSUITE_VERSION "\n");
      return kOk;
    }
    if (c == kOptJson) {
      cmd.json = gJson = true;
    } else if (c == kOptDomain) {
      if (!setDomain(optarg)) return usageError("--domain needs a folder");
    } else if (c == ':') {
      // --domain is the only global option that takes a value, so the message can name it
      // directly.
      return usageError("--domain needs a value");
    } else {
      // Short options have optopt below 256 and are shown by letter. Unknown long options, and
      // long options given a value they do not take, show the word as typed, without any "=value".
      std::string word = optopt && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
      return usageError("unknown option " + word.substr(0, word.find('=')));
    }
  }
  const int i = optind;
  if (i >= argc) return usageError("no command given");
  cmd.name = argv[i];
  auto spec = specs().find(cmd.name);
  if (spec == specs().end()) return usageError("unknown command \"" + cmd.name + "\"");
  // The command's own options and arguments are parsed starting after its name. A usage error from
  // that parse is returned as is.
  if (int rc = parseCommand(spec->second, argc, argv, i + 1, cmd); rc != kOk) return rc;
  // Command help is printed before any bundle is loaded, so it works even when the bundles are
  // missing.
  if (cmd.help) {
    print("usage: mcareg " + std::string(spec->second.synopsis) + "\n");
    return kOk;
  }

  Bundles b;
  std::string err;
  // Every command needs the bundles. When they fail to load, the message comes from loadBundles
  // and the status is kError.
  if (!loadBundles(b, err)) return fail(err);
  if (cmd.name == "list") return cmdList(b, cmd);
  if (cmd.name == "show") return cmdShow(b, cmd);
  if (cmd.name == "check") return cmdCheck(b, cmd);
  if (cmd.name == "register") return cmdRegister(b, cmd);
  if (cmd.name == "set-path") return cmdSetPath(b, cmd);
  if (cmd.name == "remove") return cmdRemove(b, cmd);
  if (cmd.name == "doctor") return cmdDoctor(b, cmd);
  // Reached only for "path", because specs() has already rejected every name not in its table.
  return cmdPath(b, cmd);
}

}  // namespace
}  // namespace mcareg

int main(int argc, char **argv) {
  // The platform calls made here may leave objects for release; they go with this pool.
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  // Every branch below sets it before it is read.
  int status;
  try {
    status = mcareg::dispatch(argc, argv);
  } catch (const std::bad_alloc &) {
    // Running out of memory is reported as unchanged registry state rather than as an internal
    // error.
    status = mcareg::fail("memory ran out (the registry may be too large for this process's memory limit); "
                          "nothing was changed");
  } catch (const std::exception &e) {
    status = mcareg::fail(std::string("internal error: ") + e.what());
  }
  // Output that could not be written (a full disk, a closed pipe) is a failure, not success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // The status is set directly to the usage/input status (2), replacing whatever dispatch
    // returned, including a success.
    std::fprintf(stderr, "mcareg: cannot write the output: %s\n", std::strerror(errno));
    status = 2;
  }
  // Released only if init returned a pool. Objects gathered during dispatch go with it.
  if (pool) pool->release();
  return status;
}
