// diagnostics_test.cpp: the diagnostic lines and their switch, in this process and in a host
// application whose information dictionary turns them on.
#include "ledger_support.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>

using namespace ledgertest;
using Lines = std::vector<std::string>;

namespace {

// Each test starts and ends with the switch off, so a test that turns it on cannot leak diagnostic
// lines into the next; LocalDomain gives every test its own registry.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override { enableLog() = 0; }
  void TearDown() override { enableLog() = 0; }
  LocalDomain domain;
};

// The diagnostic lines an operation prints while the switch is on.
template <class F>
Lines linesOf(F op) {
  // The switch is on and stderr is captured only around op, and the captured lines come back in
  // the order they were printed.
  LogOn on;
  StderrCapture capture;
  op();
  return capture.messages();
}

}  // namespace

TEST_F(DiagnosticsTest, CountAndReadLines) {
  // K1 holds one record and K2 holds two, so the totals below come to 3.
  domain.writeRegistry(rootXml({{"K1", recordXml("A")}, {"K2", recordXml("B") + recordXml("C")}}));
  EXPECT_EQ(linesOf([] { PL(MCARecGetCount)("K2"); }), (Lines{"count 2"}));
  EXPECT_EQ(linesOf([] { PL(MCARecGetCount)("Absent"); }), (Lines{"count 0"}));

  // The all-keys operations print one count line per key from the same load, then their total.
  Lines all = linesOf([] { PL(MCARecGetAllCount)(); });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.back(), "all count 3");
  all.pop_back();
  // The per-key lines arrive in no fixed order, so the total is checked as the last line and
  // removed before the rest are sorted.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Lines{"count 1", "count 2"}));

  MCAKeyedRec entries[3];
  Lines read = linesOf([&] { PL(MCARecAllRead)(3, entries); });
  ASSERT_EQ(read.size(), 3u);
  // The all-records read prints one line, naming itself and its result, after the per-key lines: 3
  // records here.
  EXPECT_EQ(read.back(), "MCARecAllRead:3");

  // With the file gone, the all-records read prints -1 while the all-keys count prints 0, so the
  // two report a missing registry differently.
  unlink(domain.registryPath().c_str());
  EXPECT_EQ(linesOf([&] { PL(MCARecAllRead)(3, entries); }), (Lines{"MCARecAllRead:-1"}));
  EXPECT_EQ(linesOf([] { PL(MCARecGetAllCount)(); }), (Lines{"all count 0"}));
}

TEST_F(DiagnosticsTest, EngineSkipsAndValidation) {
  // The string in "Holes" is not a record dictionary. Reading past it prints a continue message,
  // worded one way for the array read and another way for the single-record read. The other key
  // holds a record with version "419".
  domain.writeRegistry(rootXml({{"Holes", "<string>junk</string>" + recordXml("A")},
                                {"Talvo Darkroom", recordXml("Talvo Darkroom", "USA", "EN", "419")}}));
  MCARec recs[2];
  EXPECT_EQ(linesOf([&] { PL(MCARecArrayRead)("Holes", 2, recs); }),
            (Lines{"MCARecArrayReadCore:continue at line 355."}));
  MCARec a = rec("A");
  EXPECT_EQ(linesOf([&] { PL(MCARecRead)("Holes", &a); }), (Lines{"MCARecArrayReadCore:continue at line 326."}));
  // That record's version is below the printed minimum, so it is left out and the count line reads
  // 0.
  EXPECT_EQ(linesOf([] { PL(MCARecGetCount)("Talvo Darkroom"); }),
            (Lines{"minimum version (4200) vs MCA(4190)", "count 0"}));
}

TEST_F(DiagnosticsTest, InstalledProductLines) {
  // A null dictionary and an empty one fail at two different goto messages, so each message tells
  // which check failed.
  EXPECT_EQ(linesOf([] { PL(MCARecAndKeyIsCoreProduct)(nullptr, "Lumenfold"); }),
            (Lines{"MCARecAndKeyIsCoreProduct:goto at line 973."}));
  CFMutableDictionaryRef empty =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  EXPECT_EQ(linesOf([&] { PL(MCARecAndKeyIsCoreProduct)(empty, "Lumenfold"); }),
            (Lines{"MCARecAndKeyIsCoreProduct:goto at line 974."}));
  CFRelease(empty);

  const std::string app = domain.scratch("A.app");
  // The application's 4.2.1 is printed as 421 against the record's 420 and the line ends in -> 0.
  // The path inside the line depends on the scratch folder, so only its start, the bundle name and
  // the tail are checked.
  makeApp(app, "TvLf", shortVersion("4.2.1"));
  CFStringRef path = CFStringCreateWithCString(nullptr, app.c_str(), kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
  MCARec r = rec("Lumenfold", "USA", "EN", "420");
  Lines lines = linesOf([&] { PL(MCARecIsEqualToCFURLBundle)(&r, url); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("installed version ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("A.app"), std::string::npos) << lines[0];
  const std::string tail = "(421) vs MCA(420) -> 0";
  EXPECT_TRUE(lines[0].size() > tail.size() && lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0)
      << lines[0];
  CFRelease(url);
  CFRelease(path);
}

TEST_F(DiagnosticsTest, NothingWhileTheSwitchIsOff) {
  // The same kinds of data that print lines above, plus null arguments, print nothing while the
  // switch is off.
  domain.writeRegistry(rootXml({{"Talvo Darkroom", "<string>junk</string>" + recordXml("Talvo Darkroom", "USA", "EN", "419")}}));
  StderrCapture capture;
  MCARec recs[2];
  MCAKeyedRec entries[2];
  PL(MCARecGetCount)("Talvo Darkroom");
  PL(MCARecGetAllCount)();
  PL(MCARecArrayRead)("Talvo Darkroom", 2, recs);
  PL(MCARecAllRead)(2, entries);
  PL(MCARecAndKeyIsCoreProduct)(nullptr, nullptr);
  EXPECT_EQ(capture.messages(), Lines{});
}

TEST_F(DiagnosticsTest, DebugTurnsTheSwitchOn) {
  // MCAAutoDebug only turns the switch on: after MCADebug sets it, a later MCAAutoDebug without
  // the key leaves it at 1.
  PL(MCAAutoDebug)();  // this test program's main bundle has no "MCADebug"
  EXPECT_EQ(enableLog(), 0);
  PL(MCADebug)();
  EXPECT_EQ(enableLog(), 1);
  PL(MCAAutoDebug)();
  EXPECT_EQ(enableLog(), 1);
}

// A host application whose information dictionary holds "MCADebug": only the Boolean true
// turns the diagnostics on, and every registry operation asks.
TEST_F(DiagnosticsTest, HostInformationDictionary) {
  // The built host's own information dictionary turns diagnostics on, as its output shows; the
  // count line reaches stderr after a prefix ending in "] ".
  const std::string bundle = testsupport::bundleExecutable("ProductLedger");
  ChildResult on = run({LEDGER_HOST_EXECUTABLE, bundle, "autodebug"});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out, "gEnableLog=1\n");
  ChildResult count = run({LEDGER_HOST_EXECUTABLE, bundle, "count", "Lumenfold"});
  ASSERT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(count.out, "0\n");
  EXPECT_NE(count.err.find("] count 0\n"), std::string::npos) << count.err;

  // The host binary is copied into a fresh bundle for each case, each bundle with a different
  // MCADebug entry, so the information dictionary is the only thing that differs between runs.
  const std::string exe = testsupport::readFile(LEDGER_HOST_EXECUTABLE);
  struct Case {
    const char *label;
    std::string entry;
    const char *expected;
  } cases[] = {
      {"true", "<key>MCADebug</key><true/>", "gEnableLog=1\n"},
      {"false", "<key>MCADebug</key><false/>", "gEnableLog=0\n"},
      {"a string", "<key>MCADebug</key><string>YES</string>", "gEnableLog=0\n"},
      {"a number", "<key>MCADebug</key><integer>1</integer>", "gEnableLog=0\n"},
      {"absent", "", "gEnableLog=0\n"},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string app = domain.scratch("Host" + std::to_string(i++) + ".app");
    testsupport::makeDirs(app + "/Contents/MacOS");
    testsupport::writeFile(app + "/Contents/Info.plist",
                           plistXml("<dict><key>CFBundleExecutable</key><string>host</string>" + c.entry + "</dict>"));
    testsupport::writeFile(app + "/Contents/MacOS/host", exe);
    // The copy is made executable before it is run.
    chmod((app + "/Contents/MacOS/host").c_str(), 0755);
    ChildResult r = run({app + "/Contents/MacOS/host", bundle, "autodebug"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}
