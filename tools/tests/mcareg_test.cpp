// mcareg_test.cpp: the registry tool run as a child process in a scratch local domain, as an
// administrator or an installer script runs it: its commands, exit statuses, text and JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

using testsupport::ScratchDir;

using Outcome = testsupport::ProgramRun;

// Runs a program with the given arguments (stdin empty), collecting its output.
Outcome spawn(const std::string &exe, const std::vector<std::string> &args) {
  // The program path becomes the first element, as in a real argument vector, and the given
  // arguments follow unchanged; starting the process and collecting status, standard output and
  // standard error are left to runProgram.
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProgram(argv);
}

bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Whether text is one well-formed JSON document (checked by an independent parser).
bool wellFormedJson(const std::string &text, const std::string &scratch) {
  // The text goes through a file instead of the command line, so any bytes and any length reach
  // the parser unchanged; the same scratch file is rewritten on every call.
  testsupport::writeFile(scratch + "/.json", text);
  // json.load raises on anything that is not exactly one JSON document, which makes the
  // interpreter exit nonzero; std::system returns zero only for a clean exit, so a missing python3
  // also reads as not well formed.
  std::string cmd = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + scratch + "/.json'";
  return std::system(cmd.c_str()) == 0;
}

// Each test gets a fresh scratch root and points the tool at a local domain inside it, so every
// run in a test reads and writes only that test's registry. The members are initialised in
// declaration order, which the derived paths rely on.
class Mcareg : public ::testing::Test {
 protected:
  ScratchDir root;
  // Must stay below root, because it is computed from root while the fixture is being constructed.
  const std::string domain = root.sub("domain");
  // Where the tool keeps its registry under the local domain; the path command prints this same
  // suffix after the canonical domain.
  const std::string registry = domain + "/Library/Preferences/com.talvo.MCA.plist";
  // Child processes started by tool() see this variable, which is how they find the scratch domain
  // instead of a real one.
  testsupport::ScopedEnv localDomain{"PLATFORM_LOCAL_DOMAIN", domain.c_str()};
  // HOME is pointed into the scratch root as well, keeping the tool's runs apart from the home
  // directory of whoever runs the tests.
  testsupport::ScopedEnv home{"HOME", root.path().c_str()};

  // Only the domain folder is created; Library/Preferences is left for the tool's first save to
  // create, which ReadingCommandsCreateNoFolders depends on.
  void SetUp() override { testsupport::makeDirs(domain); }

  // Runs the tool through build/bin/mcareg, as users do.
  Outcome tool(const std::vector<std::string> &args) { return spawn(MCAREG_LINK, args); }

  // The baseline records most tests start from. An ASSERT failing here returns from this helper
  // only, not from the calling test, so callers continue after a failed registration.
  void registerTwo() {
    // Space-separated option values, no --flags, so the record's flags are 0x00000000.
    ASSERT_EQ(tool({"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0"}).status, 0);
    // The other option form (--name=value), and a compact version "311" that the tool lists as
    // 3.1.1.
    ASSERT_EQ(tool({"register", "Pixelwright", "Pixelwright Pro", "--region=JPN", "--language=ja", "--version=311",
                    "--flags", "0x80000000"})
                  .status,
              0);
  }

  // Builds the smallest application bundle the tool accepts: a Contents/MacOS folder and an
  // Info.plist with package type APPL and the given signature as its creator code.
  std::string makeApp(const std::string &name, const std::string &creator) {
    const std::string app = domain + "/Applications/" + name + ".app";
    testsupport::makeDirs(app + "/Contents/MacOS");
    testsupport::writeFile(app + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
                           "\t<key>CFBundleSignature</key>\n\t<string>" +
                               creator + "</string>\n</dict>\n</plist>\n");
    // Canonical because the tool prints resolved paths (the set-path message and the list column
    // are compared to this string); canonical needs the path to exist, which the lines above
    // ensure.
    return std::filesystem::canonical(app).string();
  }
};

TEST_F(Mcareg, RegisterListAndShow) {
  Outcome r = tool({"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0"});
  ASSERT_EQ(r.status, 0) << r;
  // Without --flags the record is written with flags 0x00000000.
  EXPECT_EQ(r.out, "Registered Lumenfold \"Lumenfold\" 4.2.0 (region USA, language en), flags 0x00000000.\n");
  ASSERT_EQ(tool({"register", "Pixelwright", "Pixelwright Pro", "--region=JPN", "--language=ja", "--version=311",
                  "--flags", "0x80000000"})
                .status,
            0);
  // Registering the same key and name again replaces that record, and the message names the
  // version it replaced.
  r = tool({"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.1"});
  EXPECT_EQ(r.out, "Registered Lumenfold \"Lumenfold\" 4.2.1 (region USA, language en), flags 0x00000000; "
                   "it replaces version 4.2.0.\n");

  r = tool({"list"});
  ASSERT_EQ(r.status, 0) << r;
  // Each column is as wide as its widest cell plus two spaces. For KEY that is "Pixelwright" (11)
  // plus 2, so 13; for NAME it is "Pixelwright Pro" (15) plus 2, so 17. A record with no
  // application shows "-".
  EXPECT_EQ(r.out,
            "KEY          NAME             REGION  LANGUAGE  VERSION  FLAGS       APPLICATION\n"
            "Lumenfold    Lumenfold        USA     en        4.2.1    0x00000000  -\n"
            "Pixelwright  Pixelwright Pro  JPN     ja        3.1.1    0x80000000  -\n");
  r = tool({"list", "Pixelwright"});
  // Two newlines: the header and the single row for the key named after list.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r;

  r = tool({"list", "--json"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
  // The JSON names the registry by its canonical path, which exists at this point because the
  // registrations above saved it.
  EXPECT_TRUE(contains(r.out, "\"registry\": \"" + std::filesystem::canonical(registry).string() + "\"")) << r.out;
  // Records are printed four spaces deep, one field per line. A record with no application has
  // null there, and a readable record has a null note.
  EXPECT_TRUE(contains(r.out, "    {\n"
                              "      \"key\": \"Pixelwright\",\n"
                              "      \"name\": \"Pixelwright Pro\",\n"
                              "      \"region\": \"JPN\",\n"
                              "      \"language\": \"ja\",\n"
                              "      \"version\": \"3.1.1\",\n"
                              "      \"flags\": \"0x80000000\",\n"
                              "      \"application\": null,\n"
                              "      \"readable\": true,\n"
                              "      \"note\": null\n"
                              "    }\n"))
      << r.out;

  // show takes both the product key and the record name.
  r = tool({"show", "Pixelwright", "Pixelwright Pro"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out,
            "Product key:  Pixelwright\nName:         Pixelwright Pro\nRegion:       JPN\nLanguage:     ja\n"
            "Version:      3.1.1\nFlags:        0x80000000\nApplication:  none recorded\nReadable:     yes\n");
  // --json is also accepted before the command name.
  r = tool({"--json", "show", "Lumenfold", "Lumenfold"});
  EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
  EXPECT_TRUE(contains(r.out, "\"version\": \"4.2.1\"")) << r.out;
}

TEST_F(Mcareg, EmptyRegistryListsNothing) {
  // No registration has happened, so the registry file does not exist yet.
  Outcome r = tool({"list"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "No products are registered.\n");
  r = tool({"list", "--json"});
  EXPECT_TRUE(contains(r.out, "\"records\": []")) << r;
  // Listing an empty registry must not save a file as a side effect.
  EXPECT_FALSE(testsupport::exists(registry)) << "reading created the registry file";
}

// One check scenario: what is both its label and its test name, args follow the word check, status
// is the expected exit status (0 when installing may go on, 1 when it may not) and says lists
// substrings the text output must hold.
struct CheckCase {
  const char *what;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> says;
};

// gtest prints a parameter through this overload, so a failure shows the short label instead of
// the whole argument vector.
void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.what; }

class McaregCheck : public Mcareg, public ::testing::WithParamInterface<CheckCase> {};

// Registered: Lumenfold "Lumenfold" 4.2.0 USA en, and Pixelwright "Pixelwright Pro" 3.1.1 JPN ja.
TEST_P(McaregCheck, ExplainsEachCodeAndExitsWithTheVerdict) {
  // Every case runs against the two baseline records.
  registerTwo();
  const CheckCase &c = GetParam();
  std::vector<std::string> args{"check"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Outcome r = tool(args);
  EXPECT_EQ(r.status, c.status) << r;
  for (const std::string &s : c.says) EXPECT_TRUE(contains(r.out, s)) << "missing \"" << s << "\"\n" << r;
  // The same check is run again with --json appended; the verdict in the exit status must not
  // depend on the output format, and the output must still parse.
  args.push_back("--json");
  r = tool(args);
  EXPECT_EQ(r.status, c.status) << r;
  EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
}

// The key, name, region and language of the baseline Lumenfold record, so a case needs to add only
// the version and any further options.
const std::vector<std::string> kLumenfold{"Lumenfold", "Lumenfold", "--region", "USA", "--language", "en"};
std::vector<std::string> lumenfold(std::vector<std::string> more) {
  std::vector<std::string> a = kLumenfold;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Against installed 4.2.0: 4.2.1 is an upgrade (0), 4.1.9 a downgrade (1), "420" is the same
// version in compact form (0), and 4.3.0 with --min 4.2.1 is refused because the installed version
// lies below the minimum. A record named "Lumenfold Extras" conflicts through region in the
// default scope, except when flags 08000000 (given without 0x) are set.
INSTANTIATE_TEST_SUITE_P(
    Cases, McaregCheck,
    ::testing::Values(
        CheckCase{"upgrade", lumenfold({"--version", "4.2.1"}), 0,
                  {"installed is older in the fix version: an upgrade (installed 4.2.0) [code 16384]",
                   "language, related records:  no conflict [code 2]", "Installing may go on."}},
        CheckCase{"downgrade", lumenfold({"--version", "4.1.9"}), 1,
                  {"installed is newer in the minor version (installed 4.2.0) [code 512]", "Installing may not go on."}},
        CheckCase{"same", lumenfold({"--version", "420"}), 0, {"the same version is installed", "[code 1]"}},
        CheckCase{"below minimum", lumenfold({"--version", "4.3.0", "--min", "4.2.1"}), 1,
                  {"below the minimum 4.2.1", "[code 8192]", "Installing may not go on."}},
        CheckCase{"region conflict",
                  {"Lumenfold", "Lumenfold", "--region", "GBR", "--language", "en", "--version", "4.2.1"}, 1,
                  {"region differs from Lumenfold \"Lumenfold\" (region USA) [code 16]", "Installing may not go on."}},
        CheckCase{"other key in other scope",
                  {"Lumenfold", "Lumenfold Extras", "--region", "USA", "--language", "en", "--version", "1.0.0", "--scope",
                   "other"},
                  1,
                  {"not registered [code 0]", "versions, all records:",
                   "region and language differ from Pixelwright \"Pixelwright Pro\" (region JPN, language ja) [code 48]"}},
        CheckCase{"bit 27 skips the region",
                  {"Lumenfold", "Lumenfold Extras", "--region", "GBR", "--language", "en", "--version", "1.0.0", "--flags",
                   "08000000"},
                  0, {"no conflict [code 2]"}}),
    [](const auto &info) {
      // gtest accepts only letters, digits and underscores in test names, so every other character
      // becomes '_', e.g. "bit 27 skips the region" gives "bit_27_skips_the_region".
      std::string n = info.param.what;
      // The cast keeps a byte above 0x7F from reaching isalnum as a negative value, which that
      // function does not accept.
      for (char &ch : n) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(Mcareg, CheckJsonCarriesCodesAndRecords) {
  registerTwo();
  // 4.1.0 against installed 4.2.0 lies below in the minor version, the same downgrade whose text
  // is checked in the "downgrade" case.
  Outcome r = tool({"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.1.0", "--json"});
  EXPECT_EQ(r.status, 1) << r;
  // Each check in the JSON carries the check's name, its result and its code. Here the version
  // check fails (result 0) with code 512 while the language check passes (result 1) with code 2.
  EXPECT_TRUE(contains(r.out, "\"check\": \"ChkVersionProduct\",\n      \"result\": 0,\n      \"code\": 512,")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"check\": \"ChkLanguageRelatedProduct\",\n      \"result\": 1,\n      \"code\": 2,")) << r.out;
  // may_install mirrors the exit status of 1.
  EXPECT_TRUE(contains(r.out, "\"may_install\": false")) << r.out;
}

// The recorded application keeps the record readable until it is removed; then the list says
// why reads skip it and the check reports that it could not be completed.
TEST_F(Mcareg, SetPathRecordsTheApplication) {
  registerTwo();
  // TvLf becomes the Info.plist signature, the creator code set-path reads from the bundle when
  // none is given.
  const std::string app = makeApp("Lumenfold", "TvLf");
  Outcome r = tool({"set-path", "Lumenfold", "Lumenfold", app});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Recorded " + app + " (creator TvLf) for Lumenfold \"Lumenfold\".\n");
  // The creator code is stored in the registry file itself, as a plist string.
  EXPECT_TRUE(contains(testsupport::readFile(registry), "<string>TvLf</string>"));
  r = tool({"list", "Lumenfold"});
  EXPECT_TRUE(contains(r.out, app + " (TvLf)\n")) << r;
  // A readable record gets no note in the table.
  EXPECT_FALSE(contains(r.out, "NOTE")) << r;
  r = tool({"show", "Lumenfold", "Lumenfold"});
  EXPECT_TRUE(contains(r.out, "Application:  " + app + " (creator TvLf)\nReadable:     yes\n")) << r;

  // A creator given by hand that the application does not carry is recorded with a warning.
  r = tool({"set-path", "Pixelwright", "Pixelwright Pro", app, "--creator", "PxWr"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.err, "warning")) << r;

  // With the bundle gone, both records that point at it become unreadable.
  testsupport::removeTree(app);
  r = tool({"list", "--json"});
  // In JSON an unreadable record has readable false and a note that starts with the reason reads
  // skip it.
  EXPECT_TRUE(contains(r.out, "\"readable\": false,\n      \"note\": \"hidden from reads: its application is missing")) << r;
  r = tool({"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.1"});
  // Status 2 tells that the check could not be completed, apart from 1, which is a refused
  // install.
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_TRUE(contains(r.out, "The check could not be completed.")) << r;
}

TEST_F(Mcareg, RemoveARecordOrAWholeKey) {
  registerTwo();
  // A second record under the same key, so the key holds two records before the removals.
  ASSERT_EQ(tool({"register", "Lumenfold", "Lumenfold Extras", "--region", "USA", "--language", "en", "--version", "1.0.0"}).status, 0);
  Outcome r = tool({"remove", "Lumenfold", "Lumenfold Extras"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Removed Lumenfold \"Lumenfold Extras\".\n");
  // With only a key, remove drops the key and every record left under it; the count is 1 because
  // "Lumenfold Extras" was removed just before.
  r = tool({"remove", "Lumenfold"});
  EXPECT_EQ(r.out, "Removed product key Lumenfold and its 1 record.\n") << r;
  r = tool({"list"});
  EXPECT_FALSE(contains(r.out, "Lumenfold")) << r;
  EXPECT_TRUE(contains(r.out, "Pixelwright")) << r;
}

// One refused invocation: what labels it, args is the whole command line and says must appear on
// standard error.
struct BadInput {
  const char *what;
  std::vector<std::string> args;
  std::string says;
};

void PrintTo(const BadInput &c, std::ostream *os) { *os << c.what; }

class McaregBadInput : public Mcareg, public ::testing::WithParamInterface<BadInput> {};

// registerTwo makes sure the registry file exists, so its bytes can be compared before and after.
// Every refusal must exit 2, write nothing to standard output and leave the file byte for byte as
// it was.
TEST_P(McaregBadInput, IsRefusedWithAClearMessageAndNothingChanges) {
  registerTwo();
  const std::string before = testsupport::readFile(registry);
  Outcome r = tool(GetParam().args);
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_TRUE(contains(r.err, GetParam().says)) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_EQ(testsupport::readFile(registry), before);
}

// Versions are accepted as dotted single digits (4.2.1) or three digits (420), so 10.2.1, 4.2.10,
// a.b.c and 42100 are refused. A name may hold 31 bytes, so 32 is refused; "UNITED" needs 6 bytes
// of a 4-byte region; 0x1FFFFFFFF needs 33 bits. Control characters are echoed as \xNN escapes in
// the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, McaregBadInput,
    ::testing::Values(
        BadInput{"version too wide", {"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "10.2.1"},
                 "version \"10.2.1\" does not fit the record's version field"},
        BadInput{"two digit fix", {"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.10"},
                 "version \"4.2.10\" does not fit the record's version field"},
        BadInput{"version not digits", {"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "a.b.c"},
                 "version \"a.b.c\" does not fit the record's version field"},
        BadInput{"minimum not digits", {"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.1", "--min", "4.x.0"},
                 "minimum version \"4.x.0\" does not fit"},
        BadInput{"version too long", {"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "42100"},
                 "does not fit the record's version field"},
        BadInput{"name too long", {"register", "Lumenfold", std::string(32, 'n'), "--region", "USA", "--language", "en", "--version", "4.2.0"},
                 "is 32 bytes; the record holds at most 31"},
        BadInput{"region too long", {"register", "Lumenfold", "Lumenfold", "--region", "UNITED", "--language", "en", "--version", "4.2.0"},
                 "region \"UNITED\" does not fit the record's 4-byte region field"},
        BadInput{"flags not hex", {"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0", "--flags", "0x1FFFFFFFF"},
                 "are not a 32-bit hexadecimal number"},
        BadInput{"missing option", {"register", "Lumenfold", "Lumenfold", "--region", "USA", "--version", "4.2.0"},
                 "--language is required"},
        BadInput{"bad scope", {"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0", "--scope", "all"},
                 "--scope is related or other"},
        BadInput{"unknown key", {"show", "Talvo Darkroom", "Talvo Darkroom"}, "unknown product key \"Talvo Darkroom\""},
        BadInput{"unknown record", {"remove", "Lumenfold", "Lumenfold Extras"}, "no record named \"Lumenfold Extras\" under product key \"Lumenfold\""},
        BadInput{"unknown key removed", {"remove", "Talvo Darkroom"}, "unknown product key"},
        BadInput{"missing application", {"set-path", "Lumenfold", "Lumenfold", "/nonexistent/X.app"}, "does not exist"},
        BadInput{"unknown command", {"frobnicate"}, "unknown command \"frobnicate\""},
        BadInput{"unknown option", {"list", "--verbose"}, "the list command has no option --verbose"},
        BadInput{"option without value", {"check", "Lumenfold", "Lumenfold", "--region"}, "--region needs a value"},
        BadInput{"too many arguments", {"show", "Lumenfold", "Lumenfold", "extra"}, "usage: mcareg show KEY NAME"},
        BadInput{"no command", {}, "no command given"},
        BadInput{"control character in a name", {"register", "Lumenfold", "Lume\nnfold", "--region", "USA", "--language", "en", "--version", "4.2.0"},
                 "record name \"Lume\\x0Anfold\" holds a control character (0x0A)"},
        BadInput{"escape in a key", {"register", "Lumen\x1b[31m", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0"},
                 "holds a control character (0x1B)"},
        BadInput{"name not UTF-8", {"register", "Lumenfold", "caf\xe9", "--region", "USA", "--language", "en", "--version", "4.2.0"},
                 "record name \"caf\xe9\" is not valid UTF-8"}),
    [](const auto &info) {
      // The same name sanitising as for the check cases: every character that is not a letter or a
      // digit becomes '_'.
      std::string n = info.param.what;
      for (char &ch : n) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(Mcareg, ApplicationWithoutCreatorNeedsOne) {
  registerTwo();
  // A regular file carries neither an Info.plist nor any other source of a creator code, so
  // set-path cannot find one on its own.
  const std::string app = domain + "/plain-file";
  testsupport::writeFile(app, "no Finder information, no bundle");
  Outcome r = tool({"set-path", "Lumenfold", "Lumenfold", app});
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_TRUE(contains(r.err, "has no creator code")) << r;
  // A creator code given by hand must be exactly four characters; "TooLong" has seven.
  r = tool({"set-path", "Lumenfold", "Lumenfold", app, "--creator", "TooLong"});
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_TRUE(contains(r.err, "must be exactly 4 characters")) << r;
}

// A registry file that does not load is reported and never replaced.
TEST_F(Mcareg, UnreadableRegistryIsReportedAndLeftAlone) {
  // The folder must exist before the arrangements can write or link the registry there.
  testsupport::makeDirs(domain + "/Library/Preferences");
  // Each case damages the registry in one way; says is the reason the tool must give after "cannot
  // be read: ".
  struct Case {
    const char *label;
    std::function<void()> arrange;
    const char *says;
  } cases[] = {
      {"not a property list", [&] { testsupport::writeFile(registry, "<plist><dict><key>a</key></plist>"); },
       "it is not a property list: "},
      {"a root that is no dictionary", [&] { testsupport::writeFile(registry, "<plist><array/></plist>"); },
       "its root is not a dictionary"},
      {"a symbolic link",
       [&] {
         // The link target is itself a sound, empty plist, so the refusal can come only from the
         // registry being a symbolic link.
         testsupport::writeFile(root.sub("elsewhere.plist"), "<plist><dict/></plist>");
         // ASSERT inside this lambda ends the lambda alone, not the test.
         ASSERT_EQ(symlink(root.sub("elsewhere.plist").c_str(), registry.c_str()), 0);
       },
       "it is a symbolic link, which the registry never follows"},
      {"over the size limit", [&] { testsupport::writeFile(registry, std::string(300, ' ') + "<plist><dict/></plist>"); },
       "bytes, over the registry's limit of 100 bytes"},
  };
  // Set once for every case; the lowered limit is what makes the size case fail.
  testsupport::ScopedEnv limit("PLATFORM_REGISTRY_MAX_SIZE", "100");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous case's file or link; unlink removes a link itself, not its target, and
    // fails harmlessly on the first pass, when nothing is there.
    unlink(registry.c_str());
    c.arrange();
    const std::string before = testsupport::readFile(registry);
    // Reads, a save, a check and both forms of doctor all go through loading the file, so each
    // must stop with status 3 and the reason.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"list"},
             {"register", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0"},
             {"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.0"},
             {"doctor"},
             {"doctor", "--repair"}}) {
      Outcome r = tool(args);
      EXPECT_EQ(r.status, 3) << r;
      EXPECT_TRUE(contains(r.err, "cannot be read: ")) << r;
      EXPECT_TRUE(contains(r.err, c.says)) << r;
    }
    // Neither a save nor the repair may replace the file while it cannot be read.
    EXPECT_EQ(testsupport::readFile(registry), before);
  }
}

TEST_F(Mcareg, JsonEscapesWhatNamesHold) {
  // The name holds a double quote, a backslash and multi-byte UTF-8.
  ASSERT_EQ(tool({"register", "Lumenfold", "say \"hi\" \\ \xC3\xA9t\xC3\xA9", "--region", "USA", "--language", "en", "--version", "4.2.0"}).status, 0);
  Outcome r = tool({"list", "--json"});
  EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
  // Quotes and backslashes are escaped with a backslash, while the multi-byte UTF-8 passes through
  // as is.
  EXPECT_TRUE(contains(r.out, "\"name\": \"say \\\"hi\\\" \\\\ \xC3\xA9t\xC3\xA9\"")) << r.out;
}

TEST_F(Mcareg, HelpVersionAndPath) {
  Outcome r = tool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "usage: mcareg")) << r;
  r = tool({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "mcareg ")) << r;
  // Help for a single command is requested after the command name and exits 0.
  r = tool({"check", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "usage: mcareg check KEY NAME")) << r;
  r = tool({"path"});
  EXPECT_EQ(r.status, 0) << r;
  // path prints the domain in canonical form with the registry's fixed suffix.
  EXPECT_EQ(r.out, std::filesystem::canonical(domain).string() + "/Library/Preferences/com.talvo.MCA.plist\n");
}

// Reading commands leave the local domain as they found it, even before anything was saved;
// path still tells where the first save will put the registry.
TEST_F(Mcareg, ReadingCommandsCreateNoFolders) {
  // show and a filtered list of a key that is not registered fail, and their statuses are ignored;
  // only their effect on the file system is checked.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"list"}, {"--json", "list"}, {"path"},
                                               {"show", "Lumenfold", "Lumenfold"}, {"list", "Lumenfold"}})
    tool(args);
  // No registry was ever saved, so the tool must not have created Library.
  EXPECT_FALSE(testsupport::exists(domain + "/Library"));

  const std::string absent = root.sub("not-yet");
  // Overrides the fixture's domain for the rest of the test, pointing it at a folder that does not
  // exist.
  testsupport::ScopedEnv elsewhere("PLATFORM_LOCAL_DOMAIN", absent.c_str());
  Outcome r = tool({"path"});
  EXPECT_EQ(r.status, 0) << r;
  // The domain does not exist, so the expected path is the string given, with the suffix appended.
  EXPECT_EQ(r.out, absent + "/Library/Preferences/com.talvo.MCA.plist\n");
  r = tool({"list"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "No products are registered.\n");
  // Neither path nor list may create the missing domain.
  EXPECT_FALSE(testsupport::exists(absent));
}

// Away from its bundles the tool says what is missing instead of failing obscurely.
TEST_F(Mcareg, WithoutItsBundlesTheToolFailsCleanly) {
  // A copy of the tool alone in an otherwise empty folder, apart from whatever it loads beside its
  // usual location.
  const std::string lone = root.sub("lone/mcareg");
  testsupport::makeDirs(root.sub("lone"));
  std::filesystem::copy_file(MCAREG_TOOL, lone);
  // Sets the owner's read, write and execute bits, so the copy can be started whatever mode
  // copy_file gave it.
  std::filesystem::permissions(lone, std::filesystem::perms::owner_all);
  // spawn is used instead of tool(), which would start the usual installed link.
  Outcome r = spawn(lone, {"list"});
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_TRUE(contains(r.err, "cannot load ProductCheck.bundle")) << r;
}

}  // namespace

// A change that cannot take the lock in time fails and names the process holding it; reads
// are not held up at all.
TEST_F(Mcareg, LockHeldByAnotherProcessIsNamed) {
  registerTwo();
  // The lock file sits beside the registry, which registerTwo has already saved.
  const std::string lock = registry + ".lock";
  // The holder: a child process that takes the lock and waits to be told to let go.
  int toChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  pid_t holder = fork();
  if (holder == 0) {
    // The child must close its copy of the write end, or the parent closing its own would never
    // end the child's read.
    close(toChild[1]);
    int fd = open(lock.c_str(), O_RDONLY);
    // flock takes an exclusive lock on a read-only descriptor as well; exit status 1 means the
    // child never held the lock.
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c;
    (void)!read(toChild[0], &c, 1);
    _exit(0);
  }
  close(toChild[0]);
  // Wait until the child holds it.
  for (int i = 0; i < 500; ++i) {
    int fd = open(lock.c_str(), O_RDONLY);
    bool held = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    if (held) break;
    usleep(10000);
  }
  // A short timeout keeps the refused change quick; the tool is expected to repeat this 0.2 in its
  // message.
  testsupport::ScopedEnv timeout("PLATFORM_REGISTRY_LOCK_TIMEOUT", "0.2");
  Outcome r = tool({"remove", "Lumenfold", "Lumenfold"});
  // Status 4 is a change that could not take the lock, and the message names the holder by its
  // process ID.
  EXPECT_EQ(r.status, 4) << r;
  EXPECT_TRUE(contains(r.err, "the registry is locked by process " + std::to_string(holder) + " (")) << r.err;
  EXPECT_TRUE(contains(r.err, "gave up after 0.2 s")) << r.err;
  // The repair writes, so it needs the lock too.
  r = tool({"doctor", "--repair"});
  EXPECT_EQ(r.status, 4) << r;
  // A read runs while the lock is held.
  Outcome shown = tool({"show", "Lumenfold", "Lumenfold"});
  EXPECT_EQ(shown.status, 0) << shown;

  // Releases the child and reaps it, after which the same removal succeeds.
  close(toChild[1]);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(tool({"remove", "Lumenfold", "Lumenfold"}).status, 0);
}

// Names other programs stored with control characters are shown escaped, so that they can
// neither fake table rows nor send the terminal escape sequences; output that cannot be
// written fails the command.
TEST_F(Mcareg, HumanOutputEscapesControlCharactersAndWriteErrorsFail) {
  registerTwo();
  std::string file = testsupport::readFile(registry);
  const size_t at = file.find("<string>Lumenfold</string>");
  ASSERT_NE(at, std::string::npos);
  // 26 is the length of "<string>Lumenfold</string>"; the stored name gains a newline and an
  // escape sequence that would clear a terminal.
  file.replace(at, 26, "<string>Lumen\nfold\x1b[2J</string>");
  testsupport::writeFile(registry, file);
  Outcome r = tool({"list"});
  ASSERT_EQ(r.status, 0) << r;
  // Both control characters appear as \xNN text, and no raw escape byte reaches the output.
  EXPECT_TRUE(contains(r.out, "Lumen\\x0Afold\\x1B[2J")) << r.out;
  EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;

  // Writes to /dev/full fail; standard error is discarded, so only the exit status tells that the
  // tool noticed the failed write.
  const std::string command = std::string(MCAREG_LINK) + " list > /dev/full 2>/dev/null";
  int status = std::system(command.c_str());
  // std::system returns a wait status; WIFEXITED rules out a death by signal before the exit code
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A record whose name is too long for the record's field (written by another program) can
// still be removed by name; the other records stay.
TEST_F(Mcareg, RemovesRecordsWhoseNamesAreTooLongForTheField) {
  registerTwo();
  // 40 bytes, well over the 31 a name field holds, so the tool itself would refuse to register it.
  const std::string longName(40, 'L');
  std::string file = testsupport::readFile(registry);
  const size_t at = file.find("<string>Lumenfold</string>");
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 26, "<string>" + longName + "</string>");
  testsupport::writeFile(registry, file);
  Outcome r = tool({"remove", "Lumenfold", longName});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Removed Lumenfold \"" + longName + "\".\n");
  EXPECT_FALSE(contains(testsupport::readFile(registry), longName));
  EXPECT_EQ(tool({"show", "Pixelwright", "Pixelwright Pro"}).status, 0);
  // The long name lives under Lumenfold only, so looking it up under Pixelwright is an unknown
  // record (status 2).
  EXPECT_EQ(tool({"remove", "Pixelwright", longName}).status, 2);
}

// What other programs can leave in the registry and no save can keep, or no read can reach:
// doctor names each, saves are refused with a message that says why, and a repair sets the
// records aside in a copy of the whole file and writes the rest.
TEST_F(Mcareg, DoctorListsProblemsAndRepairSetsRecordsAside) {
  // No registry file is not a problem; doctor says so and exits 0.
  Outcome r = tool({"doctor"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "There is no registry file at")) << r;
  registerTwo();
  r = tool({"doctor"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "has no problems")) << r;

  // A binary file (as other programs write them) with a zero byte in one name, half a surrogate
  // pair in another, a key too long for the field, a key that holds no records and an entry
  // that is no record; then a duplicate key in an XML file.
  const std::string script = root.sub("damage.py");
  // Loads the registry the tool saved and appends to Lumenfold a copy of its record with a zero
  // byte in the name, one named 'halfé' and a bare string; it adds a copy under a 40-byte key and
  // a key holding text. The binary format stores that name in UTF-16BE, so the two bytes after its
  // first four characters (8 bytes) are overwritten with 0xD800, half of a surrogate pair.
  testsupport::writeFile(script,
                         "import plistlib, sys\n"
                         "f = sys.argv[1]\n"
                         "d = plistlib.load(open(f, 'rb'))\n"
                         "good = d['Lumenfold'][0]\n"
                         "d['Lumenfold'] += [dict(good, name='nul\\x00byte'), dict(good, name='half\\u00e9'), 'stray']\n"
                         "d['K' * 40] = [dict(good)]\n"
                         "d['Loose'] = 'text'\n"
                         "b = plistlib.dumps(d, fmt=plistlib.FMT_BINARY)\n"
                         "i = b.index('half\\u00e9'.encode('utf-16-be'))\n"
                         "open(f, 'wb').write(b[:i + 8] + b'\\xd8\\x00' + b[i + 10:])\n");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + registry + "'").c_str()), 0);
  // A mode of 0666 is reported as a problem too.
  ASSERT_EQ(chmod(registry.c_str(), 0666), 0);
  const std::string damaged = testsupport::readFile(registry);

  r = tool({"doctor"});
  EXPECT_EQ(r.status, 1) << r;
  // The unconvertible name is shown as "?". The stray string is entry 4 of Lumenfold's list: the
  // original record, the zero-byte record, the surrogate record, then the string.
  for (const char *says : {"the file's mode is 0666", "Lumenfold \"nul\\x00byte\": its name holds a zero byte",
                           "Lumenfold \"?\": its name cannot be written as UTF-8", "entry 4 of the product key is not a record",
                           "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK: the whole product key is unusable",
                           "Loose: the product key does not hold a list of records", "mcareg doctor --repair sets"})
    EXPECT_TRUE(contains(r.out, says)) << says << "\n" << r.out;
  r = tool({"--json", "doctor"});
  EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
  // Any save is refused with status 5 while the file holds such entries, and the file stays
  // unchanged.
  r = tool({"register", "Pixelwright", "Pixelwright Lite", "--region", "JPN", "--language", "ja", "--version", "3.1.1"});
  EXPECT_EQ(r.status, 5) << r;
  EXPECT_TRUE(contains(r.err, "holds entries that no save can keep")) << r;
  EXPECT_EQ(testsupport::readFile(registry), damaged);

  r = tool({"doctor", "--repair"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "  set aside: Lumenfold \"?\"")) << r;
  // Two records survive: the original Lumenfold record and Pixelwright Pro.
  EXPECT_TRUE(contains(r.out, "wrote the registry with its 2 usable records")) << r;
  const std::string copy = registry + ".quarantine";
  // The set-aside copy is the damaged file byte for byte, kept under mode 0600, while the
  // rewritten registry goes back to 0644.
  EXPECT_EQ(testsupport::readFile(copy), damaged);
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(registry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(tool({"doctor"}).status, 0);
  r = tool({"list"});
  // Three lines: the header and the two usable records.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r;
  EXPECT_EQ(tool({"register", "Pixelwright", "Pixelwright Lite", "--region", "JPN", "--language", "ja", "--version", "3.1.1"}).status, 0);

  // A duplicate key hides the first list from every load, and so blocks saves; the repair
  // keeps what loads see and the copy keeps the rest. An earlier copy is never overwritten.
  std::string file = testsupport::readFile(registry);
  const size_t at = file.find("<key>Lumenfold</key>");
  ASSERT_NE(at, std::string::npos);
  file.insert(at, "<key>Pixelwright</key>\n<array/>\n");
  testsupport::writeFile(registry, file);
  r = tool({"doctor"});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_TRUE(contains(r.out, "reading the file loses 1 entries")) << r;
  EXPECT_EQ(tool({"remove", "Lumenfold", "Lumenfold"}).status, 5);
  EXPECT_EQ(tool({"doctor", "--repair"}).status, 0);
  // A second repair does not overwrite the first copy: it writes .quarantine.2, and the first
  // still holds the earlier damaged file.
  EXPECT_EQ(testsupport::readFile(registry + ".quarantine.2"), file);
  EXPECT_EQ(testsupport::readFile(copy), damaged);
  EXPECT_EQ(tool({"remove", "Lumenfold", "Lumenfold"}).status, 0);
}

// Under a memory limit a large registry either lists or fails saying that memory ran out;
// never as a file that is not a property list, which would invite deleting a sound file.
TEST_F(Mcareg, MemoryExhaustionIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  // Skipped under AddressSanitizer, whose reserved shadow memory exceeds any of these limits.
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  registerTwo();
  const std::string script = root.sub("grow.py");
  // Replaces Lumenfold's list with 100000 copies of its record named n000000 to n099999 and writes
  // the file back as XML.
  testsupport::writeFile(script,
                         "import plistlib, sys\n"
                         "f = sys.argv[1]\n"
                         "d = plistlib.load(open(f, 'rb'))\n"
                         "d['Lumenfold'] = [dict(d['Lumenfold'][0], name='n%06d' % i) for i in range(100000)]\n"
                         "open(f, 'wb').write(plistlib.dumps(d))\n");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + registry + "'").c_str()), 0);
  const std::string err = root.sub("err");
  int listed = 0, ranOut = 0;
  // Ten runs, from 60 MiB to 420 MiB in 40 MiB steps; the test expects the lowest to run out and
  // the highest to succeed.
  for (int mib = 60; mib <= 420; mib += 40) {
    SCOPED_TRACE(mib);
    // ulimit -v takes KiB, hence the factor of 1024; exec replaces the shell, so the limit and the
    // exit status belong to the tool.
    const std::string command = "ulimit -v " + std::to_string(mib * 1024) + "; exec " + MCAREG_LINK +
                                " --json list > /dev/null 2> '" + err + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string said = testsupport::readFile(err);
    // Whatever the outcome, running out of memory must never be reported as a parse failure.
    EXPECT_FALSE(contains(said, "not a property list")) << said;
    if (WEXITSTATUS(status) == 0) {
      ++listed;
    } else {
      EXPECT_TRUE(contains(said, "memory ran out")) << said;
      ++ranOut;
    }
  }
  EXPECT_GT(listed, 0);
  EXPECT_GT(ranOut, 0);
#endif
}

// Columns are measured in the cells a terminal gives the text: wide characters take two,
// a letter and its combining accent one.
TEST_F(Mcareg, TableColumnsFollowDisplayWidth) {
  // A key and a name written with wide characters.
  ASSERT_EQ(tool({"register", "\xE3\x83\x94\xE3\x82\xAF\xE3\x82\xBB\xE3\x83\xAB",
                  "\xE3\x83\x94\xE3\x82\xAF\xE3\x82\xBB\xE3\x83\xAB Pro", "--region", "JPN", "--language", "ja",
                  "--version", "1.0.0"})
                .status,
            0);
  // The name ends in a combining accent, which adds bytes but no cells.
  ASSERT_EQ(tool({"register", "Cafe", "Cafe\xCC\x81", "--region", "FRA", "--language", "fr", "--version", "1.0.0"}).status, 0);
  Outcome r = tool({"list"});
  ASSERT_EQ(r.status, 0) << r;
  // KEY is 10 wide: the wide key takes 8 cells plus 2. NAME is 14 wide: the wide name takes 12
  // cells ("Pro" and its space add 4) plus 2, and "Cafe" with its accent takes 4 cells, so 10
  // spaces follow it.
  EXPECT_EQ(r.out,
            "KEY       NAME          REGION  LANGUAGE  VERSION  FLAGS       APPLICATION\n"
            "Cafe      Cafe\xCC\x81          FRA     fr        1.0.0    0x00000000  -\n"
            "\xE3\x83\x94\xE3\x82\xAF\xE3\x82\xBB\xE3\x83\xAB  \xE3\x83\x94\xE3\x82\xAF\xE3\x82\xBB\xE3\x83\xAB Pro"
            "  JPN     ja        1.0.0    0x00000000  -\n");
}

// With --json every answer, errors included, is one JSON document on standard output that
// starts with its schema version; the options may stand before or after the command, --
// ends them, --domain names the local domain and check -q answers by its status alone.
TEST_F(Mcareg, JsonDocumentsOptionsAndDomain) {
  registerTwo();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *holds;
  } cases[] = {
      {{"--json", "list"}, 0, "\"records\": ["},
      {{"show", "Lumenfold", "Lumenfold", "--json"}, 0, "\"version\": \"4.2.0\""},
      {{"--json", "--", "path"}, 0, "\"registry\": "},
      {{"--json", "doctor"}, 0, "\"problems\": []"},
      {{"--json", "show", "Nothing", "Here"}, 2, "\"error\": {\n    \"message\": \"unknown product key \\\"Nothing\\\""},
      {{"--json", "list", "--verbose"}, 2, "\"message\": \"the list command has no option --verbose\""},
      {{"--json", "check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.1.0"}, 1,
       "\"checks\": ["},
  };
  for (const Case &c : cases) {
    Outcome r = tool(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status) << r;
    // rfind with position 0 matches only at the start, so this checks that the output begins with
    // the schema line.
    EXPECT_EQ(r.out.rfind("{\n  \"schema\": 1,\n", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, c.holds)) << r.out;
    EXPECT_TRUE(wellFormedJson(r.out, root.path())) << r.out;
  }

  // -q and --quiet suppress all output; the verdict still arrives through the status, 1 here and 0
  // below.
  Outcome r = tool({"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.1.0", "-q"});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.out, "");
  r = tool({"check", "Lumenfold", "Lumenfold", "--region", "USA", "--language", "en", "--version", "4.2.1", "--quiet"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "");

  const std::string other = root.sub("other-domain");
  // --domain takes precedence over the environment, and the first save creates the folders under
  // the new domain.
  r = tool({"--domain", other, "register", "Elsewhere", "Elsewhere", "--region", "USA", "--language", "en", "--version", "1.0.0"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(testsupport::exists(other + "/Library/Preferences/com.talvo.MCA.plist"));
  EXPECT_FALSE(contains(testsupport::readFile(registry), "Elsewhere"));
  // The --domain=value form after the command works as well.
  r = tool({"list", "--domain=" + other});
  EXPECT_TRUE(contains(r.out, "Elsewhere")) << r;
  EXPECT_FALSE(contains(r.out, "Lumenfold")) << r;
  // The second -- follows the command and ends its options, so the key and the name are read as
  // operands; the record is removed from the fixture's domain.
  r = tool({"--", "remove", "--", "Lumenfold", "Lumenfold"});
  EXPECT_EQ(r.status, 0) << r;
}
