// installer_test.cpp: ProductCheck end to end, as an installer uses it. A host program laid out
// as Host.app/Contents/MacOS/host loads the real ProductCheck bundle, which binds the real
// ProductLedger bundle beside the host's executable, against registry files in a scratch local
// domain. Every out-parameter is preset with a sentinel and followed by a guard area (in the host).
#include <ProductCheck/ProductCheck.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/support.h"

// Passed to posix_spawn, so the host inherits this process's environment, including the fixture's
// ScopedEnv settings.
extern char **environ;

namespace {

using testsupport::ScratchDir;

// ---- Products and registry files ----------------------------------------------------------

// A 4-byte record field from a literal, zero-padded: F("US\0X") is U, S, 0, X.
using Field = std::array<char, 4>;
// N counts the literal's terminator, so at most four bytes are allowed. Bytes after an embedded
// zero are still copied: F("US\0X") keeps the X.
template <std::size_t N>
Field F(const char (&s)[N]) {
  static_assert(N <= 5, "a field holds 4 bytes");
  Field f{};
  for (std::size_t i = 0; i + 1 < N; ++i) f[i] = s[i];
  return f;
}

// Path and creator text written as they stand into a record's appinfo dictionary.
struct App {
  std::string path, creator;
};

// One record dictionary of the registry file.
struct Rec {
  // information defaults to 0 and app to none, so most records carry neither flags nor appinfo.
  Rec(std::string k, std::string n, Field r, Field l, Field v, UInt32 info = 0, std::optional<App> a = std::nullopt)
      : key(std::move(k)), name(std::move(n)), region(r), language(l), version(v), information(info), app(std::move(a)) {}
  std::string key, name;
  Field region, language, version;
  UInt32 information;
  std::optional<App> app;
};

// Key and name are copied without a terminator and cut at the field size. A 32-character string
// therefore fills its field with no zero byte, which is how the overlong cases are made. Since p
// is zero-initialised, shorter strings end in zeros.
product_info info(const std::string &key, const std::string &name, Field region, Field language, Field version,
                  UInt32 flags = 0) {
  product_info p{};
  std::memcpy(p.key, key.data(), std::min(key.size(), sizeof p.key));
  std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
  std::memcpy(p.region, region.data(), 4);
  std::memcpy(p.language, language.data(), 4);
  std::memcpy(p.version, version.data(), 4);
  p.flags = flags;
  return p;
}

// The product_info ProductCheck makes of a registered record: zeros after a field's first zero
// byte, reserved bytes zero.
product_info infoOf(const Rec &r) {
  // Zeroes every byte from a field's first zero on, as the conversion does: "US\0X" becomes
  // "US\0\0".
  auto clean = [](Field f) {
    bool zero = false;
    // zero latches once a zero byte is seen, and every later byte is cleared.
    for (char &c : f) zero = zero || c == 0, c = zero ? 0 : c;
    return f;
  };
  return info(r.key, r.name, clean(r.region), clean(r.language), clean(r.version), r.information);
}

// The file packs each 4-byte field into one integer, most significant byte first.
SInt32 packed(Field f) {
  // Most significant byte first. For example, F("US") gives 0x55530000. A first byte above 0x7F
  // makes the signed result negative.
  UInt32 v = 0;
  for (char c : f) v = (v << 8) | static_cast<unsigned char>(c);
  return static_cast<SInt32>(v);
}

// Escapes the three characters that would break plist element text. Quotes need no escaping in
// element content.
std::string xmlText(const std::string &s) {
  std::string o;
  for (char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else o += c;
  }
  return o;
}

// Keys are de-duplicated and sorted. Each key's array holds its records in the order given, so
// identical records stay separate dictionaries. Inside each dictionary the keys are written in
// sorted order.
std::string registryXml(const std::vector<Rec> &recs) {
  std::vector<std::string> keys;
  for (const Rec &r : recs)
    if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) keys.push_back(r.key);
  std::sort(keys.begin(), keys.end());
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const std::string &k : keys) {
    x << "\t<key>" << xmlText(k) << "</key>\n\t<array>\n";
    for (const Rec &r : recs) {
      if (r.key != k) continue;
      x << "\t\t<dict>\n";
      if (r.app)
        x << "\t\t\t<key>appinfo</key>\n\t\t\t<dict>\n\t\t\t\t<key>creator</key>\n\t\t\t\t<string>" << r.app->creator
          << "</string>\n\t\t\t\t<key>path</key>\n\t\t\t\t<string>" << xmlText(r.app->path)
          << "</string>\n\t\t\t</dict>\n";
      // Written signed, so a flag word with bit 31 set appears as a negative integer.
      x << "\t\t\t<key>information</key>\n\t\t\t<integer>" << static_cast<SInt32>(r.information) << "</integer>\n"
        << "\t\t\t<key>language</key>\n\t\t\t<integer>" << packed(r.language) << "</integer>\n"
        << "\t\t\t<key>name</key>\n\t\t\t<string>" << xmlText(r.name) << "</string>\n"
        << "\t\t\t<key>region</key>\n\t\t\t<integer>" << packed(r.region) << "</integer>\n"
        << "\t\t\t<key>version</key>\n\t\t\t<integer>" << packed(r.version) << "</integer>\n"
        << "\t\t</dict>\n";
    }
    x << "\t</array>\n";
  }
  x << "</dict>\n</plist>\n";
  return x.str();
}

std::string hex(const void *p, std::size_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<const unsigned char *>(p)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The "x:<hex>" form the host decodes. A string is sent without its terminator; the host adds one.
std::string arg(const product_info &p) { return "x:" + hex(&p, sizeof p); }
std::string arg(const std::string &s) { return "x:" + hex(s.data(), s.size()); }
// The host passes NULL for this token.
const std::string kNull = "-";

// ---- The host process -------------------------------------------------------------------

struct Reply {
  std::string raw;
  // -99 stays when no ret token was parsed, as with the host's error replies.
  SInt32 ret = -99;
  std::optional<product_info> out;  // nullopt: untouched
  std::optional<SInt32> code;       // nullopt: untouched
  bool guardOk = false;
};

std::ostream &operator<<(std::ostream &os, const Reply &r) { return os << r.raw; }

// Each token is key=value. A token without '=' makes both parts the whole token, which matches
// nothing. An out value is decoded as 88 bytes, and "untouched" leaves the optional empty.
Reply parse(const std::string &line) {
  Reply r;
  r.raw = line;
  std::istringstream in(line);
  for (std::string tok; in >> tok;) {
    auto eq = tok.find('=');
    std::string k = tok.substr(0, eq), v = tok.substr(eq + 1);
    if (k == "ret") {
      r.ret = std::stoi(v);
    } else if (k == "code" && v != "untouched") {
      r.code = std::stoi(v);
    } else if (k == "out" && v != "untouched") {
      product_info p;
      for (std::size_t i = 0; i < sizeof p; ++i)
        reinterpret_cast<unsigned char *>(&p)[i] = static_cast<unsigned char>(std::stoi(v.substr(2 * i, 2), nullptr, 16));
      r.out = p;
    } else if (k == "guard") {
      r.guardOk = v == "ok";
    }
  }
  return r;
}

// The host program running as a child, one command line in, one reply line out.
class Host {
 public:
  // The in pipe carries command lines to the child's stdin and the out pipe carries replies from
  // its stdout. In the child, the parent's ends are closed. If posix_spawn fails, pid_ is -1 and
  // every call then gets no reply.
  explicit Host(const std::string &exe) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string bundle = testsupport::bundleExecutable("ProductCheck");
    char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>(bundle.c_str()), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Only the child keeps its ends. Otherwise fgets would never see end of file if the child
    // died, and the child would never see end of input.
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  // Closing to_ ends the host's getline loop, so waitpid returns instead of blocking.
  ~Host() {
    fclose(to_);
    fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // Words are joined with single spaces; hex tokens never contain one. The flush is needed because
  // stdio buffers the pipe. A 176-digit out record fits well within the 1024-byte buffer. If the
  // child is gone, the parsed reply keeps ret -99 and guardOk false.
  Reply call(const std::vector<std::string> &words) {
    std::string line;
    for (const auto &w : words) line += (line.empty() ? "" : " ") + w;
    fprintf(to_, "%s\n", line.c_str());
    fflush(to_);
    char buf[1024];
    if (!fgets(buf, sizeof buf, from_)) return parse("(host gave no reply to: " + line + ")");
    std::string reply(buf);
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return parse(reply);
  }

 private:
  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  FILE *from_ = nullptr;
};

// ---- The installer's machine ------------------------------------------------------------

// A scratch local domain and a Host.app whose executable folder holds ProductLedger.bundle
// (unless a test leaves it out), with the host started on first use.
class Installer : public ::testing::Test {
 protected:
  // Declaration order matters. root comes first because the paths derive from it. The environment
  // is set before the host starts. host_ is declared last, so it is destroyed first and the child
  // is reaped before the environment is restored and the scratch tree removed.
  ScratchDir root;
  const std::string domain = root.sub("domain");
  const std::string macos = root.sub("Host.app/Contents/MacOS");
  const std::string registry = domain + "/Library/Preferences/com.talvo.MCA.plist";
  testsupport::ScopedEnv localDomain{"PLATFORM_LOCAL_DOMAIN", domain.c_str()};
  testsupport::ScopedEnv home{"HOME", root.path().c_str()};
  std::unique_ptr<Host> host_;

  // UnboundInstaller overrides this to leave the ledger out at SetUp.
  virtual bool ledgerBesideHost() const { return true; }

  void SetUp() override {
    testsupport::makeDirs(domain + "/Library/Preferences");
    testsupport::makeDirs(macos);
    // A copy, not a link: the main bundle follows the running executable's real path.
    std::filesystem::copy_file(PC_TEST_HOST, macos + "/host");
    chmod((macos + "/host").c_str(), 0755);
    // Must follow the copy, so the ledger lies in the same folder as the host's real executable.
    if (ledgerBesideHost()) placeLedger();
  }

  // A directory symlink to the built bundle. It can be placed while the host is running, as the
  // binding test does.
  void placeLedger() {
    std::filesystem::create_directory_symlink(testsupport::bundlePath("ProductLedger"),
                                              macos + "/ProductLedger.bundle");
  }

  void writeRegistry(const std::vector<Rec> &recs) { testsupport::writeFile(registry, registryXml(recs)); }

  // The host starts lazily, so a test can write the registry first. One process then serves every
  // call of the test. Every reply must report its guard area intact.
  Reply call(const std::vector<std::string> &words) {
    if (!host_) host_ = std::make_unique<Host>(macos + "/host");
    Reply r = host_->call(words);
    EXPECT_TRUE(r.guardOk) << "wrote past a caller's buffer: " << r.raw;
    return r;
  }
};

// What a read hands back into the host's out record: key and name are copied as C strings, so
// the bytes after their terminators keep the host's sentinel, and so do the reserved bytes.
product_info asRead(product_info p) {
  // Key and name reach the out record as C strings, so bytes after the terminator keep the host's
  // 0xEE fill. For "Lumenfold", the 9 characters and a zero are followed by 22 fill bytes.
  std::memset(p.key + strlen(p.key) + 1, 0xEE, sizeof p.key - strlen(p.key) - 1);
  std::memset(p.name + strlen(p.name) + 1, 0xEE, sizeof p.name - strlen(p.name) - 1);
  std::memset(p.reserved, 0xEE, sizeof p.reserved);
  return p;
}

// Compared as hex strings so a failure prints every byte of both records.
void expectInfo(const std::optional<product_info> &got, const product_info &want) {
  ASSERT_TRUE(got.has_value()) << "out record not written";
  EXPECT_EQ(hex(&*got, sizeof *got), hex(&want, sizeof want));
}

const Field kUSA = F("USA"), kEn = F("en");

// ---- Version checks ---------------------------------------------------------------------

struct VersionCase {
  // code is the expected out code and result the expected return.
  const char *what;
  Field registered, target;
  SInt32 code, result;
};

// Gives gtest the case's description instead of its raw bytes.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.what; }

class VersionCodes : public Installer, public ::testing::WithParamInterface<VersionCase> {};

// ChkVersionProduct, ChkVersionRelatedProduct and ChkVersionOtherProduct agree on one registered
// record. Another key holding a record of the same name shows that only the target's own key
// and name take part, also when every key is read.
TEST_P(VersionCodes, EveryVersionCheckGivesTheCodeAndTheRegisteredRecord) {
  const VersionCase &c = GetParam();
  // A nonzero flag word shows that flags reach the out record.
  Rec mine{"Lumenfold", "Lumenfold", kUSA, kEn, c.registered, 0x40000000};
  // The second record shares the key but not the name. The third shares the name but not the key.
  // Neither may be chosen, although their versions differ from the target's.
  writeRegistry({mine,
                 {"Lumenfold", "Lumenfold Extras", kUSA, kEn, F("999")},
                 {"Pixelwright", "Lumenfold", kUSA, kEn, F("111")}});
  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, c.target);
  for (const char *fn : {"ChkVersionProduct", "ChkVersionRelatedProduct", "ChkVersionOtherProduct"}) {
    SCOPED_TRACE(fn);
    std::vector<std::string> words{fn, arg(target)};
    // Only ChkVersionProduct takes a minimum; NULL skips that test.
    if (std::string(fn) == "ChkVersionProduct") words.push_back(kNull);
    Reply r = call(words);
    EXPECT_EQ(r.ret, c.result) << r;
    EXPECT_EQ(r.code, c.code) << r;
    expectInfo(r.out, infoOf(mine));
  }
}

// An installed newer version (256, 512, 1024) gives result 0, and a target newer version (4096,
// 8192, 16384) gives 1. In "signed bytes", 0x80 as a signed char is -128, below '4', so the
// installed major is newer and the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, VersionCodes,
    ::testing::Values(VersionCase{"same", F("420"), F("420"), 1, 1},
                      VersionCase{"installed newer major", F("520"), F("420"), 256, 0},
                      VersionCase{"installed newer minor", F("430"), F("420"), 512, 0},
                      VersionCase{"installed newer fix", F("421"), F("420"), 1024, 0},
                      VersionCase{"target newer major", F("420"), F("520"), 4096, 1},
                      VersionCase{"target newer minor", F("420"), F("430"), 8192, 1},
                      VersionCase{"target newer fix", F("420"), F("421"), 16384, 1},
                      // Bytes compare as signed numbers: 0x80 is below '4'.
                      VersionCase{"signed bytes", F("420"), F("\x80" "20"), 256, 0},
                      // The fourth byte is not compared.
                      VersionCase{"fourth byte", F("420a"), F("420b"), 1, 1}),
    [](const auto &info) {
      // gtest needs names of letters, digits and underscores: "installed newer major" becomes
      // installed_newer_major.
      std::string n = info.param.what;
      for (char &ch : n) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// The only record under the key has another name, so no entry matches and the code stays 0, which
// counts as success. For ChkVersionProduct the read finds nothing and returns 1 before the minimum
// "999" is consulted.
TEST_F(Installer, NoRecordOfTheNameGivesCodeZeroAndLeavesTheRecordUntouched) {
  writeRegistry({{"Lumenfold", "Lumenfold Extras", kUSA, kEn, F("999")}});
  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, F("420"));
  for (auto words : std::vector<std::vector<std::string>>{{"ChkVersionProduct", arg(target), arg(std::string("999"))},
                                                         {"ChkVersionRelatedProduct", arg(target)},
                                                         {"ChkVersionOtherProduct", arg(target)}}) {
    Reply r = call(words);
    EXPECT_EQ(r.ret, 1) << words[0] << ": " << r;
    EXPECT_EQ(r.code, 0) << words[0] << ": " << r;
    EXPECT_FALSE(r.out) << words[0] << ": " << r;
  }
}

// With no file the counts are 0, so each scoped check writes code 0 and returns 1.
TEST_F(Installer, NoRegistryFileCountsNoRecords) {
  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, F("420"));
  for (const char *fn : {"ChkVersionRelatedProduct", "ChkVersionOtherProduct", "ChkLanguageRelatedProduct",
                         "ChkLanguageOtherProduct"}) {
    Reply r = call({fn, arg(target)});
    EXPECT_EQ(r.ret, 1) << fn << ": " << r;
    EXPECT_EQ(r.code, 0) << fn << ": " << r;
    EXPECT_FALSE(r.out) << fn << ": " << r;
  }
  Reply r = call({"ChkVersionProduct", arg(target), kNull});
  EXPECT_EQ(r.ret, 1) << r;
  EXPECT_EQ(r.code, 0) << r;
  // Reads must not create the file as a side effect.
  EXPECT_FALSE(testsupport::exists(registry)) << "a check created the registry file";
}

struct MinimumCase {
  Field registered;
  const char *minimum;
  SInt32 code, result;
};

// Names each case by its minimum text.
void PrintTo(const MinimumCase &c, std::ostream *os) { *os << "minimum " << c.minimum; }

class MinimumVersion : public Installer, public ::testing::WithParamInterface<MinimumCase> {};

// The minimum is text compared with the registered version over at most 4 bytes; below it the
// check says no whatever the code.
TEST_P(MinimumVersion, RegisteredVersionBelowTheMinimumRefuses) {
  const MinimumCase &c = GetParam();
  Rec mine{"Lumenfold", "Lumenfold", kUSA, kEn, c.registered};
  writeRegistry({mine});
  // The target version is "421" for every case.
  Reply r = call({"ChkVersionProduct", arg(info("Lumenfold", "Lumenfold", kUSA, kEn, F("421"))), arg(std::string(c.minimum))});
  EXPECT_EQ(r.ret, c.result) << r;
  EXPECT_EQ(r.code, c.code) << r;
  expectInfo(r.out, infoOf(mine));
}

// strncmp over 4 bytes: "410" < "420" refuses even though the target is newer; "421" vs "42"
// differs at '1' > '\0', so it passes; "421\0" vs "4210" has '\0' < '0', so it refuses; "430"
// passes the minimum "400" but the installed newer minor (512) refuses.
INSTANTIATE_TEST_SUITE_P(Minimum, MinimumVersion,
                         ::testing::Values(MinimumCase{F("410"), "420", 8192, 0},
                                           MinimumCase{F("420"), "420", 16384, 1},
                                           MinimumCase{F("421"), "42", 1, 1},
                                           MinimumCase{F("421"), "4210", 1, 0},
                                           MinimumCase{F("430"), "400", 512, 0}));

// ---- Language checks --------------------------------------------------------------------

constexpr UInt32 kBit31 = 0x80000000u, kBit27 = 0x08000000u, kBit26 = 0x04000000u;

struct LanguageCase {
  const char *what;
  UInt32 targetFlags;
  std::vector<Rec> registry;
  SInt32 relatedCode;
  // -1 means no record was written, so the out record must stay untouched.
  int relatedConflict;  // index into registry, -1: none written
  SInt32 otherCode;
  int otherConflict;
};

void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.what; }

class LanguageCodes : public Installer, public ::testing::WithParamInterface<LanguageCase> {};

// The target is "Lumenfold" / "Lumenfold" for the USA in English.
TEST_P(LanguageCodes, RelatedAndOtherScopeGiveTheCodeAndTheConflictingRecord) {
  const LanguageCase &c = GetParam();
  writeRegistry(c.registry);
  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, F("420"), c.targetFlags);
  struct Scope {
    const char *fn;
    SInt32 code;
    int conflict;
  };
  for (const Scope &s : {Scope{"ChkLanguageRelatedProduct", c.relatedCode, c.relatedConflict},
                         Scope{"ChkLanguageOtherProduct", c.otherCode, c.otherConflict}}) {
    SCOPED_TRACE(s.fn);
    Reply r = call({s.fn, arg(target)});
    EXPECT_EQ(r.code, s.code) << r;
    // Only codes 0 and 2 count as success, matching the language result rule.
    EXPECT_EQ(r.ret, (s.code == 0 || s.code == 2) ? 1 : 0) << r;
    if (s.conflict < 0)
      EXPECT_FALSE(r.out) << r;
    else
      expectInfo(r.out, infoOf(c.registry[s.conflict]));
  }
}

// Agrees with the target in every compared field.
const Rec kSame{"Lumenfold", "Lumenfold", kUSA, kEn, F("420")};
// The version is fixed because the language checks never read it.
Rec rec(const char *key, const char *name, Field region, Field language, UInt32 flags = 0) {
  return Rec{key, name, region, language, F("420"), flags};
}

// Expected codes: region 16, language 32, both 48, since the language code is added to the region
// code. In "last entry not compared", kSame sets the running code to 2, then the bit-31 entry
// resets it to 0 and is skipped. In "nothing under the target's key", the related count is 0,
// while the other scope compares every key and finds the language different.
INSTANTIATE_TEST_SUITE_P(
    Codes, LanguageCodes,
    ::testing::Values(
        LanguageCase{"agreeing record", 0, {kSame}, 2, -1, 2, -1},
        LanguageCase{"region differs", 0, {rec("Lumenfold", "Lumenfold", F("JPN"), kEn)}, 16, 0, 16, 0},
        LanguageCase{"language differs", 0, {rec("Lumenfold", "Lumenfold", kUSA, F("ja"))}, 32, 0, 32, 0},
        LanguageCase{"both differ", 0, {rec("Lumenfold", "Lumenfold", F("JPN"), F("ja"))}, 48, 0, 48, 0},
        // Only the first three region bytes and two language bytes count.
        LanguageCase{"beyond the compared bytes", 0, {rec("Lumenfold", "Lumenfold", F("USAX"), F("enX"))}, 2, -1, 2, -1},
        // Equal names skip nothing, whatever the flags.
        LanguageCase{"same name ignores bit 27", kBit27, {rec("Lumenfold", "Lumenfold", F("JPN"), kEn, kBit27)}, 16, 0, 16, 0},
        LanguageCase{"target bit 27 skips the region", kBit27, {rec("Lumenfold", "Darkroom", F("JPN"), kEn)}, 2, -1, 2, -1},
        LanguageCase{"entry bit 27 compares the language only", 0, {rec("Lumenfold", "Darkroom", F("JPN"), F("ja"), kBit27)}, 32, 0, 32, 0},
        LanguageCase{"entry bit 26 skips the language", 0, {rec("Lumenfold", "Darkroom", kUSA, F("ja"), kBit26)}, 2, -1, 2, -1},
        LanguageCase{"target bit 26 compares the region only", kBit26, {rec("Lumenfold", "Darkroom", F("JPN"), F("ja"))}, 16, 0, 16, 0},
        LanguageCase{"both bit 31 are not compared", kBit31, {rec("Lumenfold", "Darkroom", F("JPN"), F("ja"), kBit31)}, 0, -1, 0, -1},
        LanguageCase{"one bit 31 is compared", kBit31, {rec("Lumenfold", "Darkroom", F("JPN"), F("ja"))}, 48, 0, 48, 0},
        // The code after a clean scan is the last entry's: 0 when it was not compared.
        LanguageCase{"last entry not compared", kBit31, {kSame, rec("Lumenfold", "Darkroom", F("JPN"), kEn, kBit31)}, 0, -1, 0, -1},
        // Related scope reads the target's key only; other scope every key.
        LanguageCase{"other key conflicts in other scope", 0, {kSame, rec("Pixelwright", "Pixelwright", F("JPN"), kEn)}, 2, -1, 16, 1},
        LanguageCase{"nothing under the target's key", 0, {rec("Pixelwright", "Pixelwright", kUSA, F("de"))}, 0, -1, 32, 0}),
    [](const auto &info) {
      std::string n = info.param.what;
      for (char &ch : n) ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// ---- Records hidden from reads ----------------------------------------------------------

// The target's only record names an application that is gone: it is counted but not read, so
// the related checks (and the other-scope checks, which read everything) fail with the code
// unwritten, while the direct check takes the product for not registered.
TEST_F(Installer, RecordSkippedByReadsFailsTheScopedChecksWithTheCodeUnwritten) {
  writeRegistry({{"Lumenfold", "Lumenfold", kUSA, kEn, F("420"), 0, App{domain + "/Applications/Gone.app", "TvLf"}}});
  // JPN and 410 would give nonzero codes if the record were read, so an untouched out record shows
  // it was not.
  product_info target = info("Lumenfold", "Lumenfold", F("JPN"), kEn, F("410"));
  struct Want {
    const char *fn;
    SInt32 ret;
    std::optional<SInt32> code;
  };
  for (const Want &w : {Want{"ChkVersionRelatedProduct", 0, std::nullopt}, Want{"ChkLanguageRelatedProduct", 0, std::nullopt},
                        Want{"ChkLanguageOtherProduct", 0, std::nullopt}, Want{"ChkVersionOtherProduct", 0, 0}}) {
    Reply r = call({w.fn, arg(target)});
    EXPECT_EQ(r.ret, w.ret) << w.fn << ": " << r;
    EXPECT_EQ(r.code, w.code) << w.fn << ": " << r;
    EXPECT_FALSE(r.out) << w.fn << ": " << r;
  }
  // The direct read finds no readable record, so the product counts as unregistered: result 1,
  // code 0.
  Reply r = call({"ChkVersionProduct", arg(target), kNull});
  EXPECT_EQ(r.ret, 1) << r;
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_FALSE(r.out) << r;
}

// ---- The product's own entry ------------------------------------------------------------

TEST_F(Installer, ReadProductInfoConvertsTheRecordAndLeavesReservedBytes) {
  // The literal is split after \0 so the 1 is not read as part of an octal escape.
  writeRegistry({{"Lumenfold", "Lumenfold", F("US\0X"), F("en\0Z"), F("42\0" "1"), kBit27}});
  Reply r = call({"ReadProductInfo", arg(std::string("Lumenfold")), arg(std::string("Lumenfold"))});
  EXPECT_EQ(r.ret, 1) << r;
  ASSERT_TRUE(r.out) << r;
  expectInfo(r.out, asRead(info("Lumenfold", "Lumenfold", F("US"), F("en"), F("42"), kBit27)));

  // k31 plus its terminator fits the 32-byte key field; k32 does not.
  const std::string k31(31, 'k'), k32(32, 'k');
  for (auto words : std::vector<std::vector<std::string>>{
           {"ReadProductInfo", arg(std::string("Lumenfold")), arg(std::string("Darkroom"))},
           {"ReadProductInfo", arg(std::string("Pixelwright")), arg(std::string("Lumenfold"))},
           {"ReadProductInfo", arg(k32), arg(std::string("Lumenfold"))},
           {"ReadProductInfo", arg(std::string("Lumenfold")), arg(k32)},
           {"ReadProductInfo", arg(k31), kNull}}) {
    Reply miss = call(words);
    EXPECT_EQ(miss.ret, 0) << miss;
    EXPECT_FALSE(miss.out) << miss;
  }
}

TEST_F(Installer, WriteProductInfoRegistersAndHandsBackThePreviousRecord) {
  product_info first = info("Lumenfold", "Lumenfold", F("US\0X"), kEn, F("410"), kBit31 | kBit26);
  Reply r = call({"WriteProductInfo", arg(first)});
  EXPECT_EQ(r.ret, 1) << r;
  // With nothing registered, the read of the previous record writes nothing.
  EXPECT_FALSE(r.out) << "no previous record, yet it was written: " << r;
  // The bytes after the region's zero do not reach the file.
  EXPECT_NE(testsupport::readFile(registry).find("<integer>" + std::to_string(packed(F("US"))) + "</integer>"),
            std::string::npos);

  product_info second = info("Lumenfold", "Lumenfold", kUSA, F("fr"), F("421"));
  r = call({"WriteProductInfo", arg(second)});
  EXPECT_EQ(r.ret, 1) << r;
  // The second write hands back the first record as stored: region cut to US, flags kept.
  expectInfo(r.out, asRead(info("Lumenfold", "Lumenfold", F("US"), kEn, F("410"), kBit31 | kBit26)));

  r = call({"ReadProductInfo", arg(std::string("Lumenfold")), arg(std::string("Lumenfold"))});
  expectInfo(r.out, asRead(second));
}

// Each target fails the key and name test before anything else. Even ChkVersionOtherProduct leaves
// the code untouched, since that test comes before the code is zeroed.
TEST_F(Installer, OverlongKeyOrNameIsRefusedAndNothingIsWritten) {
  for (const product_info &p : {info(std::string(32, 'k'), "Lumenfold", kUSA, kEn, F("420")),
                                info("Lumenfold", std::string(32, 'n'), kUSA, kEn, F("420"))}) {
    for (const char *fn : {"WriteProductInfo", "ChkVersionRelatedProduct", "ChkVersionOtherProduct",
                           "ChkLanguageRelatedProduct", "ChkLanguageOtherProduct"}) {
      Reply r = call({fn, arg(p)});
      EXPECT_EQ(r.ret, 0) << fn << ": " << r;
      EXPECT_FALSE(r.code) << fn << ": " << r;
      EXPECT_FALSE(r.out) << fn << ": " << r;
    }
    Reply r = call({"ChkVersionProduct", arg(p), kNull});
    EXPECT_EQ(r.ret, 0) << r;
    EXPECT_FALSE(r.code) << r;
  }
  EXPECT_EQ(call({"DeleteProductInfo", arg(std::string("Lumenfold")), arg(std::string(32, 'n'))}).ret, 0);
  // None of the refused calls created the registry file.
  EXPECT_FALSE(testsupport::exists(registry));
}

TEST_F(Installer, DeleteProductInfoRemovesEveryRecordOfTheName) {
  // Two identical records of one name and one record of another name under the same key.
  writeRegistry({kSame, kSame, {"Lumenfold", "Darkroom", kUSA, kEn, F("420")}});
  EXPECT_EQ(call({"DeleteProductInfo", arg(std::string("Lumenfold")), arg(std::string("Lumenfold"))}).ret, 1);
  EXPECT_EQ(call({"ReadProductInfo", arg(std::string("Lumenfold")), arg(std::string("Lumenfold"))}).ret, 0);
  EXPECT_EQ(call({"ReadProductInfo", arg(std::string("Lumenfold")), arg(std::string("Darkroom"))}).ret, 1);
  // The second delete of the same name finds nothing and returns 0, as does a delete under a key
  // with no records.
  EXPECT_EQ(call({"DeleteProductInfo", arg(std::string("Lumenfold")), arg(std::string("Lumenfold"))}).ret, 0);
  EXPECT_EQ(call({"DeleteProductInfo", arg(std::string("Pixelwright")), arg(std::string("Darkroom"))}).ret, 0);
}

// The recorded application keeps the record readable while it exists with its creator code;
// once it is deleted, reads skip the record and the related checks fail.
TEST_F(Installer, WriteProductPathRecordsTheApplicationUntilItIsDeleted) {
  // The Info.plist declares an application whose signature matches the creator code passed below.
  const std::string app = domain + "/Applications/Talvo Software/Lumenfold.app";
  testsupport::makeDirs(app + "/Contents/MacOS");
  testsupport::writeFile(app + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
                         "\t<key>CFBundleSignature</key>\n\t<string>TvLf</string>\n</dict>\n</plist>\n");
  writeRegistry({kSame});
  const std::string key = arg(std::string("Lumenfold")), name = arg(std::string("Lumenfold"));

  // A name with no record under the key is refused.
  EXPECT_EQ(call({"WriteProductPath", key, arg(std::string("Darkroom")), arg(app), "54764c66"}).ret, 0);
  Reply r = call({"WriteProductPath", key, name, arg(app), "54764c66"});  // 'TvLf'
  EXPECT_EQ(r.ret, 1) << r;
  const std::string file = testsupport::readFile(registry);
  EXPECT_NE(file.find("<string>TvLf</string>"), std::string::npos) << file;
  // The file must hold the application's resolved path, not the one passed.
  EXPECT_NE(file.find(xmlText(std::filesystem::canonical(app).string())), std::string::npos) << file;

  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, F("421"));
  EXPECT_EQ(call({"ReadProductInfo", key, name}).ret, 1);
  r = call({"ChkVersionRelatedProduct", arg(target)});
  EXPECT_EQ(r.ret, 1) << r;
  // Registered 420 against target 421 is a newer fix for the target: code 16384, result 1.
  EXPECT_EQ(r.code, 16384) << r;

  // Once the application is gone, reads skip the record while the count still includes it, so the
  // related checks fail with the code unwritten.
  testsupport::removeTree(app);
  EXPECT_EQ(call({"ReadProductInfo", key, name}).ret, 0);
  for (const char *fn : {"ChkVersionRelatedProduct", "ChkLanguageRelatedProduct"}) {
    r = call({fn, arg(target)});
    EXPECT_EQ(r.ret, 0) << fn << ": " << r;
    EXPECT_FALSE(r.code) << fn << ": " << r;
  }
}

// ---- Binding ----------------------------------------------------------------------------

class UnboundInstaller : public Installer {
 protected:
  bool ledgerBesideHost() const override { return false; }
};

// ProductLedger.bundle lies beside ProductCheck.bundle in the build tree but not beside the
// host's executable: every export fails, writing only the codes it zeroes first. Placing the
// bundle beside the host then makes the next call of the same process succeed.
TEST_F(UnboundInstaller, LedgerOnlyBesideProductCheckFailsUntilPlacedBesideTheHost) {
  // The ledger exists beside ProductCheck, so the failures below come only from where the host's
  // executable lies.
  ASSERT_TRUE(testsupport::exists(std::filesystem::path(testsupport::bundlePath("ProductCheck")).parent_path() /
                                  "ProductLedger.bundle"));
  writeRegistry({kSame});
  const std::string before = testsupport::readFile(registry);
  product_info target = info("Lumenfold", "Lumenfold", kUSA, kEn, F("420"));
  const std::string key = arg(std::string("Lumenfold")), name = arg(std::string("Lumenfold"));
  struct Want {
    std::vector<std::string> words;
    std::optional<SInt32> code;
  };
  // Only ChkVersionProduct and ChkVersionOtherProduct zero the code before binding the ledger, so
  // they alone report 0.
  for (const Want &w : std::vector<Want>{{{"ChkVersionProduct", arg(target), kNull}, 0},
                                         {{"ChkVersionRelatedProduct", arg(target)}, std::nullopt},
                                         {{"ChkVersionOtherProduct", arg(target)}, 0},
                                         {{"ChkLanguageRelatedProduct", arg(target)}, std::nullopt},
                                         {{"ChkLanguageOtherProduct", arg(target)}, std::nullopt},
                                         {{"ReadProductInfo", key, name}, std::nullopt},
                                         {{"WriteProductInfo", arg(target)}, std::nullopt},
                                         {{"DeleteProductInfo", key, name}, std::nullopt},
                                         {{"WriteProductPath", key, name, arg(domain), "54764c66"}, std::nullopt}}) {
    Reply r = call(w.words);
    EXPECT_EQ(r.ret, 0) << w.words[0] << ": " << r;
    EXPECT_EQ(r.code, w.code) << w.words[0] << ": " << r;
    EXPECT_FALSE(r.out) << w.words[0] << ": " << r;
  }
  // The failed write, delete and path calls left the file byte for byte as it was.
  EXPECT_EQ(testsupport::readFile(registry), before);

  // The host keeps running. The next call succeeds, so a failed binding is not kept from one call
  // to the next.
  placeLedger();
  Reply r = call({"ChkVersionProduct", arg(target), kNull});
  EXPECT_EQ(r.ret, 1) << r;
  // The registered 420 equals the target's version, so the code is 1.
  EXPECT_EQ(r.code, 1) << r;
  expectInfo(r.out, infoOf(kSame));
}

}  // namespace
