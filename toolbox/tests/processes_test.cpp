// processes_test.cpp: the process functions and the process operations on paths, through the
// loaded bundle, against real instances of a test application bundle (Fake.app) started and
// ended by the test; launching with launch flags; the two questions about the user.
#include <AppToolbox/NSStringProcessAdditions.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <cstdlib>

#include "PathFixture.hpp"
#include "testsupport/processes.h"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::Instance;

// Runs AppToolbox's process functions against real instances of a test application, Fake.app,
// which SetUp builds under the fixture root. Tests start copies as Instance objects; TearDown ends
// any copy started by a launch call. Both walk the process list with GetNextProcess from {0,
// kNoProcess} and keep the processes whose bundle location is the app. The code treats
// lowLongOfPSN as the pid, and numberOf maps a pid back to a serial number, so pids and serial
// numbers can be compared. This equality operator lets std::find and the EXPECT checks compare
// serial numbers field by field.
static bool operator==(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

namespace {

// Marks a serial number as not yet written, so a test can tell whether a call left it alone, set
// it, or cleared it to kPSNNull.
constexpr ProcessSerialNumber kSentinel = {0xdeadbeef, 0xdeadbeef};

// On a failed lookup this records the failure and returns kSentinel, which then fails any later
// comparison.
ProcessSerialNumber numberOf(pid_t pid) {
  ProcessSerialNumber psn = kSentinel;
  EXPECT_EQ(GetProcessForPID(pid, &psn), noErr) << pid;
  return psn;
}

// Reads the list as packed 80-byte location records. A trailing partial record is skipped, because
// the loop needs 80 full bytes at each offset.
std::vector<std::string> pathsIn(CFDataRef list) {
  std::vector<std::string> out;
  for (CFIndex at = 0; at + 80 <= CFDataGetLength(list); at += 80) {
    FSRef ref;
    memcpy(&ref, CFDataGetBytePtr(list) + at, sizeof ref);
    out.push_back(pathOf(ref));
  }
  return out;
}

class Processes : public PathFixture {
 protected:
  std::string app, exe;
  void SetUp() override {
    PathFixture::SetUp();
    app = testsupport::makeFakeApp(root);
    exe = app + "/Contents/MacOS/Fake";
  }
  // Copies started by LSLaunchURLWithLaunchFlags are not Instance objects, so they are found here
  // by location. All matching pids are collected first and ended only after the walk finishes.
  void TearDown() override {
    // Whatever a launch started detached.
    ProcessSerialNumber psn = {0, kNoProcess};
    std::vector<pid_t> launched;
    while (GetNextProcess(&psn) == noErr) {
      FSRef ref;
      if (GetProcessBundleLocation(&psn, &ref) == noErr && pathOf(ref) == app) launched.push_back(pid_t(psn.lowLongOfPSN));
    }
    for (pid_t pid : launched) testsupport::endDetached(pid);
    PathFixture::TearDown();
  }
  FSRef appRef() { return refOf(app); }
  // Pids of running copies of the app, in the order GetNextProcess returns them. LaunchFlags
  // compares two such lists for equality.
  std::vector<pid_t> instances() {
    std::vector<pid_t> out;
    ProcessSerialNumber psn = {0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
      FSRef ref;
      if (GetProcessBundleLocation(&psn, &ref) == noErr && pathOf(ref) == app) out.push_back(pid_t(psn.lowLongOfPSN));
    }
    return out;
  }
};

// ---- Enumeration ----------------------------------------------------------------------------

struct Seen {
  std::vector<ProcessSerialNumber> numbers;
  // SIZE_MAX lets the callback keep going through every process.
  size_t stopAfter = SIZE_MAX;
  pid_t endWhenSeen = 0;  // ends `victim` when this process is seen
  Instance *victim = nullptr;
};

// Enumeration callback. It records each serial number and may end the victim when a chosen pid
// appears. It returns true to go on until stopAfter numbers are recorded; for example, stopAfter =
// 1 makes the first call return false.
Boolean record(const ProcessSerialNumber *psn, void *userData) {
  Seen *seen = static_cast<Seen *>(userData);
  seen->numbers.push_back(*psn);
  if (seen->victim && psn->lowLongOfPSN == UInt32(seen->endWhenSeen)) seen->victim->end();
  return seen->numbers.size() < seen->stopAfter;
}

TEST_F(Processes, EnumerationStartsAtNullStopsAtZeroAndSeesEachProcessOnce) {
  EXPECT_EQ(TB(kPSNNull).highLongOfPSN, 0u);
  EXPECT_EQ(TB(kPSNNull).lowLongOfPSN, 0u);
  // With no callback there is nothing to enumerate: the result is 0.
  EXPECT_EQ(TB(EnumerateAllProcess)(nullptr, nullptr), 0);

  Seen all;
  ASSERT_EQ(TB(EnumerateAllProcess)(record, &all), 1);
  ASSERT_FALSE(all.numbers.empty());
  // Serial numbers arrive in strictly increasing order of lowLongOfPSN.
  for (size_t i = 1; i < all.numbers.size(); ++i) EXPECT_LT(all.numbers[i - 1].lowLongOfPSN, all.numbers[i].lowLongOfPSN);
  EXPECT_NE(std::find(all.numbers.begin(), all.numbers.end(), numberOf(getpid())), all.numbers.end());

  Seen one;
  one.stopAfter = 1;
  EXPECT_EQ(TB(EnumerateAllProcess)(record, &one), 0);
  ASSERT_EQ(one.numbers.size(), 1u);
  EXPECT_TRUE(one.numbers[0] == all.numbers[0]);  // the first process after {0, 0}
}

TEST_F(Processes, ProcessEndingDuringTheEnumeration) {
  Instance a(exe), b(exe);
  // Enumeration runs in ascending order, so ending the higher pid when the lower one is seen
  // removes it before the walk can reach it.
  Instance &lower = a.pid() < b.pid() ? a : b, &higher = a.pid() < b.pid() ? b : a;
  const pid_t lowerPid = lower.pid(), higherPid = higher.pid();
  Seen seen;
  seen.endWhenSeen = lowerPid;
  seen.victim = &higher;
  ASSERT_EQ(TB(EnumerateAllProcess)(record, &seen), 1);
  auto has = [&](pid_t pid) {
    return std::any_of(seen.numbers.begin(), seen.numbers.end(),
                       [&](const ProcessSerialNumber &p) { return p.lowLongOfPSN == UInt32(pid); });
  };
  EXPECT_TRUE(has(lowerPid));
  EXPECT_FALSE(has(higherPid));  // ended before the enumeration got there
  EXPECT_TRUE(has(getpid()));
  // The list leaves out what cannot be located; a process gone between the two steps too.
  CFRef<CFMutableDataRef> list(TB(FSCopyAllProcess)());
  ASSERT_TRUE(list);
  std::vector<std::string> paths = pathsIn(list);
  // Only the lower copy is still running, so the app's path appears once in the list.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), app), 1);
}

TEST_F(Processes, AllProcessListHoldsEightyByteLocations) {
  Instance a(exe), b(exe);
  CFRef<CFMutableDataRef> list(TB(FSCopyAllProcess)());
  ASSERT_TRUE(list);
  // A whole number of 80-byte records, with no trailing partial record.
  EXPECT_EQ(CFDataGetLength(list) % 80, 0);
  std::vector<std::string> paths = pathsIn(list);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), app), 2);
  FSRef own;
  ASSERT_TRUE(TB(FSGetCurrentProcess)(&own));
  std::string self = realPath("/proc/self/exe");
  EXPECT_EQ(pathOf(own), self);  // a test program outside any bundle is its own location
  EXPECT_NE(std::find(paths.begin(), paths.end(), self), paths.end());
  CFRef<CFURLRef> url(TB(CFURLCopyCurrentProcess)());
  ASSERT_TRUE(url);
  EXPECT_EQ(ps::fsPath(url.get()).value_or(""), self);
  // Each of these calls returns 0 when its output pointer is null.
  EXPECT_EQ(TB(FSGetCurrentProcess)(nullptr), 0);
  EXPECT_EQ(TB(FSGetFrontProcess)(nullptr), 0);

  // The callback on its own: nothing appended without a list or a process; always go on.
  ProcessSerialNumber me = numberOf(getpid()), none = {0, 0};
  CFRef<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
  EXPECT_EQ(TB(FSCopyAllProcessEnumeration)(&me, nullptr), 1);
  EXPECT_EQ(TB(FSCopyAllProcessEnumeration)(nullptr, data.get()), 1);
  EXPECT_EQ(TB(FSCopyAllProcessEnumeration)(&none, data.get()), 1);
  // Without a list, or with no process, nothing is appended, yet each call returns 1 so the
  // enumeration goes on.
  EXPECT_EQ(CFDataGetLength(data), 0);
  EXPECT_EQ(TB(FSCopyAllProcessEnumeration)(&me, data.get()), 1);
  // One real process appends exactly one 80-byte record.
  EXPECT_EQ(CFDataGetLength(data), 80);
}

// ---- Finding an application's process --------------------------------------------------------

TEST_F(Processes, SerialNumberOfTheFirstInstance) {
  FSRef ref = appRef();
  ProcessSerialNumber psn = kSentinel;
  // When the app is not running, the call returns 0 and clears the number to kPSNNull instead of
  // leaving the sentinel.
  EXPECT_EQ(TB(FSGetProcessSerialNumber)(&ref, &psn), 0);  // not running
  EXPECT_TRUE(psn == TB(kPSNNull));
  EXPECT_EQ(TB(FSIsRunningProcess)(&ref), 0);

  Instance a(exe), b(exe);
  // The lookups stop at the first match in ascending order, so every form should report the lower
  // pid.
  pid_t first = std::min(a.pid(), b.pid());
  psn = kSentinel;
  ASSERT_EQ(TB(FSGetProcessSerialNumber)(&ref, &psn), 1);
  EXPECT_TRUE(psn == numberOf(first));
  EXPECT_EQ(TB(FSIsRunningProcess)(&ref), 1);

  CFRef<CFURLRef> url(testsupport::fileURL(app, true));
  psn = kSentinel;
  ASSERT_EQ(TB(CFURLGetProcessSerialNumber)(url, &psn), 1);
  EXPECT_TRUE(psn == numberOf(first));
  EXPECT_EQ(TB(CFURLIsRunningProcess)(url), 1);
  EXPECT_EQ(getProcessSerialNumber_(s(app), nullptr), NO);
  psn = kSentinel;
  EXPECT_EQ(getProcessSerialNumber_(s(app), &psn), YES);
  EXPECT_TRUE(psn == numberOf(first));
  EXPECT_EQ(isRunningProcess(s(app)), YES);

  // A string where a URL belongs leaves the number untouched; a URL of nothing clears it.
  CFRef<CFStringRef> text(str(app.c_str()));
  psn = kSentinel;
  EXPECT_EQ(TB(CFURLGetProcessSerialNumber)(reinterpret_cast<CFURLRef>(text.get()), &psn), 0);
  EXPECT_TRUE(psn == kSentinel);
  EXPECT_EQ(TB(CFURLIsRunningProcess)(reinterpret_cast<CFURLRef>(text.get())), 0);
  CFRef<CFURLRef> missing(testsupport::fileURL(root + "/Missing.app", true));
  EXPECT_EQ(TB(CFURLGetProcessSerialNumber)(missing, &psn), 0);
  EXPECT_TRUE(psn == TB(kPSNNull));
  EXPECT_EQ(TB(CFURLGetProcessSerialNumber)(url, nullptr), 0);
  EXPECT_EQ(TB(CFURLIsRunningProcess)(missing), 0);
  EXPECT_EQ(TB(CFURLIsRunningProcess)(nullptr), 0);
  EXPECT_EQ(TB(FSGetProcessSerialNumber)(nullptr, &psn), 0);
  EXPECT_EQ(TB(FSGetProcessSerialNumber)(&ref, nullptr), 0);
  EXPECT_EQ(TB(FSIsRunningProcess)(nullptr), 0);
  // Neither path is a running application, so each string-based helper answers NO.
  for (const std::string &path : {root + "/Missing.app", root + "/home"}) {
    EXPECT_EQ(getProcessSerialNumber_(s(path), &psn), NO) << path;
    EXPECT_EQ(isRunningProcess(s(path)), NO) << path;
    EXPECT_EQ(activateProcess(s(path)), NO) << path;
    EXPECT_EQ(isFrontProcess(s(path)), NO) << path;
  }

  // The search callback on its own: the first match sets the flag and stops the enumeration.
  ProcessSerialNumber out = kSentinel, second = numberOf(std::max(a.pid(), b.pid()));
  // The fields are the location to match, a found flag starting at 0, and where to write the
  // match.
  FSProcessSearchContext context = {&ref, 0, &out};
  ProcessSerialNumber me = numberOf(getpid());
  // A process that does not match leaves found at 0 and returns 1 so the walk continues.
  EXPECT_EQ(TB(FSGetProcessSerialNumberEnumeration)(&me, &context), 1);
  EXPECT_EQ(context.found, 0);
  // A match writes the number, sets found and returns 0 to stop the walk.
  EXPECT_EQ(TB(FSGetProcessSerialNumberEnumeration)(&second, &context), 0);
  EXPECT_EQ(context.found, 1);
  EXPECT_TRUE(out == second);
  // With no context there is nothing to match, so the walk is told to go on.
  EXPECT_EQ(TB(FSGetProcessSerialNumberEnumeration)(&me, nullptr), 1);
}

// ---- The front process ----------------------------------------------------------------------

TEST_F(Processes, FrontProcessAndNames) {
  // Brings the calling test process to the front, so the checks start from a known front process.
  ASSERT_EQ(TB(ProcessActivate)(), 1);
  FSRef ref = appRef(), own;
  ASSERT_TRUE(TB(FSGetCurrentProcess)(&own));
  EXPECT_EQ(TB(FSIsFrontProcess)(&own), 1);
  EXPECT_EQ(TB(FSIsFrontProcess)(&ref), 0);
  EXPECT_EQ(TB(FSSetFrontProcess)(&ref), 0);  // not running
  EXPECT_EQ(activateProcess(s(app)), NO);
  EXPECT_EQ(isFrontProcess(s(app)), NO);

  Instance a(exe), b(exe);
  ASSERT_EQ(TB(FSSetFrontProcess)(&ref), 1);
  EXPECT_EQ(TB(FSIsFrontProcess)(&ref), 1);
  EXPECT_EQ(isFrontProcess(s(app)), YES);
  ProcessSerialNumber front;
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == numberOf(std::min(a.pid(), b.pid())));
  // The front process name here is "Fake Application", while the current process name is the last
  // path component of the test executable.
  EXPECT_EQ(testsupport::takeText(TB(CFStringCopyFrontProcessName)()), "Fake Application");
  std::string self = realPath("/proc/self/exe");
  EXPECT_EQ(testsupport::takeText(TB(CFStringCopyCurrentProcessName)()), self.substr(self.rfind('/') + 1));

  ASSERT_EQ(TB(ProcessActivate)(), 1);
  EXPECT_EQ(isFrontProcess(s(app)), NO);
  EXPECT_EQ(activateProcess(s(app)), YES);
  EXPECT_EQ(isFrontProcess(s(app)), YES);
  a.end();
  // Once both copies have ended, the calling process is in front again, so isFrontProcess for the
  // app answers NO.
  b.end();  // the front process ended: the calling process is in front again
  EXPECT_EQ(isFrontProcess(s(app)), NO);
  EXPECT_EQ(TB(FSIsFrontProcess)(&own), 1);
  EXPECT_EQ(TB(FSIsFrontProcess)(nullptr), 0);
  EXPECT_EQ(TB(FSSetFrontProcess)(nullptr), 0);
}

// ---- Launching ------------------------------------------------------------------------------

TEST_F(Processes, LaunchFlags) {
  CFRef<CFURLRef> url(testsupport::fileURL(app, true));
  // A null URL, or a string passed where a URL belongs, launches nothing and returns 0.
  EXPECT_EQ(TB(LSLaunchURLWithLaunchFlags)(nullptr, 0), 0);
  CFRef<CFStringRef> text(str(app.c_str()));
  EXPECT_EQ(TB(LSLaunchURLWithLaunchFlags)(reinterpret_cast<CFURLRef>(text.get()), 0), 0);

  // No copy is running yet, so the default flags start exactly one and bring it to the front.
  ASSERT_EQ(TB(LSLaunchURLWithLaunchFlags)(url, kLSLaunchDefaults), 1);
  std::vector<pid_t> one = instances();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(isFrontProcess(s(app)), YES);
  ASSERT_EQ(TB(ProcessActivate)(), 1);
  ASSERT_EQ(TB(LSLaunchURLWithLaunchFlags)(url, kLSLaunchDefaults), 1);  // brought to the front, not started
  EXPECT_EQ(instances(), one);
  EXPECT_EQ(isFrontProcess(s(app)), YES);

  ASSERT_EQ(TB(ProcessActivate)(), 1);
  // A new copy is started next to the first, and the flag to stay behind keeps the calling process
  // in front. TearDown ends both copies.
  ASSERT_EQ(TB(LSLaunchURLWithLaunchFlags)(url, kLSLaunchNewInstance | kLSLaunchDontSwitch), 1);
  EXPECT_EQ(instances().size(), 2u);
  EXPECT_EQ(isFrontProcess(s(app)), NO);
  EXPECT_EQ(TB(LSLaunchURLWithLaunchFlags)(url, 0x40000000), 0);  // an unknown flag

  CFRef<CFURLRef> missing(testsupport::fileURL(root + "/Missing.app", true));
  // A bundle that does not exist cannot be launched, so the call returns 0.
  EXPECT_EQ(TB(LSLaunchURLWithLaunchFlags)(missing, 0), 0);
}

TEST_F(Processes, OpenWithLaunchFlags) {
  std::string doc = file(root + "/note.unclaimed");
  CFRef<CFURLRef> url(testsupport::fileURL(doc));
  ASSERT_EQ(TB(CFURLOpenWithLSLaunchFlags)(url, kLSLaunchDefaults), 1);
  // recorded("open") gives the paths the open step received, one bracketed list per line. Here
  // that is a single document.
  EXPECT_EQ(recorded("open"), "[" + doc + "]\n");
  CFRef<CFStringRef> text(str(doc.c_str()));
  EXPECT_EQ(TB(CFURLOpenWithLSLaunchFlags)(reinterpret_cast<CFURLRef>(text.get()), 0), 0);
  EXPECT_EQ(TB(CFURLOpenWithLSLaunchFlags)(nullptr, 0), 0);
  CFRef<CFURLRef> missing(testsupport::fileURL(root + "/missing.unclaimed"));
  EXPECT_EQ(TB(CFURLOpenWithLSLaunchFlags)(missing, 0), 0);
  // The three failed calls above recorded nothing more: the log still holds only the first open.
  EXPECT_EQ(recorded("open"), "[" + doc + "]\n");
}

// ---- Users ----------------------------------------------------------------------------------

TEST(ProcessesUsers, RootAndGroupMembership) {
  (void)bundle();
  // 1 exactly when the effective user ID is 0.
  EXPECT_EQ(TB(UserIsRoot)(), geteuid() == 0 ? 1 : 0);
  std::string huge(1000, 'g');
  // A null name, an empty name, a 1000-character name and an unknown group each answer 0.
  for (const char *name : {static_cast<const char *>(nullptr), "", huge.c_str(), "no-such-group-here"})
    EXPECT_EQ(TB(UserIsBelongToGroup)(name), 0) << (name ? strlen(name) : 0);

  // Without a login name, even the root group answers 0.
  if (!getlogin()) {
    EXPECT_EQ(TB(UserIsBelongToGroup)("root"), 0);  // no login name: every answer is 0
  }

  // Membership needs a login name. A child process gets one by taking the login user ID of
  // this user (root may set it once per process; the test process itself keeps its own), and
  // answers for a group with the user on its member list, one without, and the user's primary
  // group, which counts only when it lists the user.
  if (geteuid() != 0 || !testsupport::exists("/usr/sbin/groupadd") || !testsupport::exists("/usr/bin/gpasswd"))
    GTEST_SKIP() << "needs root with groupadd and gpasswd to make groups";
  struct passwd *pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  const std::string user = pw->pw_name;
  struct group *primaryGroup = getgrgid(pw->pw_gid);
  ASSERT_TRUE(primaryGroup);
  const std::string primary = primaryGroup->gr_name;
  bool primaryLists = false;
  for (char **m = primaryGroup->gr_mem; m && *m; ++m) primaryLists |= user == *m;
  // The pid in each group name keeps the names unique, so two runs at the same time cannot
  // collide.
  const std::string listing = "pstestin" + std::to_string(getpid()), other = "pstestout" + std::to_string(getpid());
  auto run = [](const std::vector<std::string> &argv) { return testsupport::runProgram(argv, {}).status; };
  // The destructor deletes the groups on every exit, including a failed ASSERT. Only groups that
  // groupadd actually made are listed.
  struct Cleanup {
    std::vector<std::string> groups;
    std::function<int(const std::vector<std::string> &)> run;
    ~Cleanup() {
      for (const std::string &g : groups) run({"/usr/sbin/groupdel", g});
    }
  } cleanup{{}, run};
  for (const std::string &g : {listing, other}) {
    ASSERT_EQ(run({"/usr/sbin/groupadd", g}), 0);
    cleanup.groups.push_back(g);
  }
  // Puts the user on the member list of one group only. The other group leaves the user out.
  ASSERT_EQ(run({"/usr/bin/gpasswd", "-a", user, listing}), 0);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The function is looked up before the fork, so the child calls the copy it inherits.
  auto isMember = TB(UserIsBelongToGroup);
  pid_t child = fork();
  // The child sets its login user ID to the real user ID. If getlogin() then names the user, it
  // asks about the three groups and marks slot 3 with '+'. If not, every slot stays '-'.
  if (child == 0) {
    char answers[4] = {'-', '-', '-', '-'};
    int fd = open("/proc/self/loginuid", O_WRONLY);
    std::string uid = std::to_string(getuid());
    if (fd >= 0 && write(fd, uid.data(), uid.size()) == ssize_t(uid.size()) && getlogin() &&
        user == getlogin()) {
      answers[0] = char('0' + isMember(listing.c_str()));
      answers[1] = char('0' + isMember(other.c_str()));
      answers[2] = char('0' + isMember(primary.c_str()));
      answers[3] = '+';
    }
    (void)!write(pipeFds[1], answers, sizeof answers);
    // _exit leaves the child without running the test framework's exit handlers or static
    // destructors, which belong to the parent.
    _exit(0);
  }
  close(pipeFds[1]);
  char answers[4] = {};
  EXPECT_EQ(read(pipeFds[0], answers, sizeof answers), 4);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  // '+' in slot 3 shows the child got a login name; without it the three answers say nothing.
  if (answers[3] != '+') GTEST_SKIP() << "the login user ID cannot be set here, so getlogin() has no answer";
  EXPECT_EQ(answers[0], '1');
  EXPECT_EQ(answers[1], '0');
  EXPECT_EQ(answers[2], primaryLists ? '1' : '0') << primary;
}

}  // namespace
