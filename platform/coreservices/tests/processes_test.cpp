// processes_test.cpp: the Process Manager against real processes started from test
// application bundles: enumeration order and membership, serial numbers that carry the start
// time, bundle locations and names, the front-process record, and the launch flags.
#include "cs_test_support.hpp"
#include "testsupport/cf.h"
#include "testsupport/processes.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

using namespace cstest;
using testsupport::Instance;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

// Found by argument lookup (the record is a global C type).
static bool operator==(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  // Both halves must match: the PID alone is not enough, because the high word holds the start
  // time.
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

namespace {

// Field 22 of /proc/PID/stat, low 32 bits.
UInt32 startTicksOf(pid_t pid) {
  std::string stat = testsupport::readIfExists("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold spaces and ')', as one test executable's name
  // does, so parsing starts two characters after the last ')', with field 3 in front. Each of the
  // 19 passes drops one field, which leaves field 22, the start time, in front.
  std::string rest = stat.substr(stat.rfind(')') + 2);
  for (int field = 3; field < 22; ++field) rest = rest.substr(rest.find(' ') + 1);
  return UInt32(std::stoull(rest.substr(0, rest.find(' '))) & 0xFFFFFFFFull);
}

// Expected numbers put the start time in the high word and the PID in the low word, so a reused
// PID gives a different number.
ProcessSerialNumber numberOf(pid_t pid) { return ProcessSerialNumber{startTicksOf(pid), UInt32(pid)}; }

std::vector<ProcessSerialNumber> enumerate() {
  std::vector<ProcessSerialNumber> out;
  // kNoProcess asks for the first process; each call replaces psn with the next one, and the list
  // must end with procNotFound rather than any other error.
  ProcessSerialNumber psn = {0, kNoProcess};
  OSErr err;
  while ((err = GetNextProcess(&psn)) == noErr) out.push_back(psn);
  EXPECT_EQ(err, procNotFound);
  return out;
}

// Only the low word is compared, so this checks by PID whatever start time is recorded.
bool listed(pid_t pid) {
  std::vector<ProcessSerialNumber> all = enumerate();
  return std::any_of(all.begin(), all.end(), [&](const ProcessSerialNumber &p) { return p.lowLongOfPSN == UInt32(pid); });
}

// Gives an empty string on any failure, and passes the status out through err when it is given.
std::string locationOf(const ProcessSerialNumber &psn, OSStatus *err = nullptr) {
  FSRef ref;
  OSStatus e = GetProcessBundleLocation(&psn, &ref);
  if (err) *err = e;
  return e == noErr ? pathOf(ref) : "";
}

std::string nameOf(const ProcessSerialNumber &psn, OSStatus *err = nullptr) {
  // The name starts as a non-null junk value, so the empty result expected on failure shows that
  // CopyProcessName set it to null.
  CFStringRef name = reinterpret_cast<CFStringRef>(uintptr_t(0xdeadbeef));
  OSStatus e = CopyProcessName(&psn, &name);
  if (err) *err = e;
  ps::CFRef<CFStringRef> hold(name);
  return name ? testsupport::textOf(name) : "";
}

void pause(int millis) {
  // Milliseconds are split into seconds and nanoseconds; for example, 1500 gives {1, 500000000}.
  struct timespec t = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

class ProcessesTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // dir is the resolved path of the scratch folder, so the paths built from it can be compared
  // with the paths the Process Manager reports.
  std::string dir = realPath(scratch.path());
  std::string runtime = dir + "/runtime";
  std::unique_ptr<ScopedEnv> envRuntime;
  void SetUp() override {
    testsupport::makeDirs(runtime);
    // Each test points XDG_RUNTIME_DIR at its own runtime folder, where the front-process record
    // is read and written.
    envRuntime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.c_str());
  }
};

TEST_F(ProcessesTest, EnumerationIsAscendingAndHoldsTheCallersProcesses) {
  std::string app = testsupport::makeFakeApp(dir);
  Instance a(app + "/Contents/MacOS/Fake"), b(app + "/Contents/MacOS/Fake");
  std::vector<ProcessSerialNumber> all = enumerate();
  ASSERT_FALSE(all.empty());
  // Strictly ascending PIDs also rule out a process being listed twice.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].lowLongOfPSN, all[i].lowLongOfPSN);
  for (pid_t pid : {getpid(), a.pid(), b.pid()})
    EXPECT_NE(std::find(all.begin(), all.end(), numberOf(pid)), all.end()) << pid;
  // No kernel thread (process 2, kthreadd, when this runs outside a container) is listed.
  for (const ProcessSerialNumber &p : all) {
    std::string stat = testsupport::readIfExists("/proc/" + std::to_string(p.lowLongOfPSN) + "/stat");
    if (stat.empty()) continue;  // ended meanwhile
    std::string rest = stat.substr(stat.rfind(')') + 2);
    // Six passes leave field 9, the kernel's flags word, in front; bit 0x00200000 marks a kernel
    // thread, and no listed process may carry it.
    for (int field = 3; field < 9; ++field) rest = rest.substr(rest.find(' ') + 1);
    EXPECT_EQ(std::stoul(rest.substr(0, rest.find(' '))) & 0x00200000ul, 0ul) << p.lowLongOfPSN;
  }
  // An enumeration continues from a process that has ended, by its ID.
  ProcessSerialNumber fromA = numberOf(a.pid());
  a.end();
  // Once a has ended, the next process after its number must still lie after the first listed PID
  // and no later than b's PID.
  ASSERT_EQ(GetNextProcess(&fromA), noErr);
  EXPECT_GT(fromA.lowLongOfPSN, all[0].lowLongOfPSN);
  EXPECT_LE(fromA.lowLongOfPSN, UInt32(b.pid()));
  EXPECT_EQ(GetNextProcess(nullptr), paramErr);
}

TEST_F(ProcessesTest, ZombiesAndOtherUsersAreLeftOut) {
  pid_t zombie = fork();
  // The child exits at once and stays a zombie until it is reaped, so the loop polls for at most
  // 400 × 5 ms = 2 s until isAlive reports false.
  if (zombie == 0) _exit(0);
  for (int i = 0; i < 400 && testsupport::isAlive(zombie); ++i) pause(5);
  EXPECT_FALSE(listed(zombie));
  ProcessSerialNumber psn;
  EXPECT_EQ(GetProcessForPID(zombie, &psn), procNotFound);
  // The zombie is reaped only after the checks, so they run while it still has an entry in /proc.
  waitpid(zombie, nullptr, 0);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  // A child that becomes "nobody" sees its own processes only, not this (root) one.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    char verdict = 'x';
    // After the child drops to group and user 65534, its enumeration must show itself but not its
    // root parent.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      bool self = false, other = false;
      ProcessSerialNumber p = {0, kNoProcess};
      while (GetNextProcess(&p) == noErr) {
        if (p.lowLongOfPSN == UInt32(getpid())) self = true;
        if (p.lowLongOfPSN == UInt32(getppid())) other = true;
      }
      ProcessSerialNumber parent;
      // 'y' means all three checks passed; 'n' means one failed; 'x', sent unchanged, means
      // dropping the ids failed.
      verdict = self && !other && GetProcessForPID(getppid(), &parent) == procNotFound ? 'y' : 'n';
    }
    (void)!write(pipeFds[1], &verdict, 1);
    _exit(0);
  }
  // Closing the parent's write end lets read return 0 instead of blocking if the child dies
  // without writing.
  close(pipeFds[1]);
  char verdict = 0;
  EXPECT_EQ(read(pipeFds[0], &verdict, 1), 1);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'y');
}

TEST_F(ProcessesTest, NumbersCarryTheStartTime) {
  ProcessSerialNumber current;
  ASSERT_EQ(GetCurrentProcess(&current), noErr);
  // GetCurrentProcess gives the real number, with the start time, not the kCurrentProcess
  // constant.
  EXPECT_TRUE(current == numberOf(getpid()));
  pid_t pid = 0;
  const ProcessSerialNumber constant = {0, kCurrentProcess};
  ASSERT_EQ(GetProcessPID(&constant, &pid), noErr);
  EXPECT_EQ(pid, getpid());
  Boolean same = 0;
  ASSERT_EQ(SameProcess(&current, &constant, &same), noErr);
  EXPECT_TRUE(same);
  ProcessSerialNumber byPid;
  ASSERT_EQ(GetProcessForPID(getpid(), &byPid), noErr);
  EXPECT_TRUE(byPid == current);
  // The fixed numbers: the system process is process 1 (one of root's processes); an
  // enumeration may continue from the current process.
  const ProcessSerialNumber system = {0, kSystemProcess};
  // Process 1 belongs to root, and other users' processes are not listed, so this lookup is
  // checked only as root.
  if (geteuid() == 0) {
    ASSERT_EQ(GetProcessPID(&system, &pid), noErr);
    EXPECT_EQ(pid, 1);
  }
  ProcessSerialNumber after = constant;
  OSErr nextErr = GetNextProcess(&after);
  // Continuing from kCurrentProcess must give a PID above this one, or end the list.
  EXPECT_TRUE(nextErr == procNotFound || (nextErr == noErr && after.lowLongOfPSN > UInt32(getpid())));

  std::string app = testsupport::makeFakeApp(dir);
  Instance inst(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber live = numberOf(inst.pid());
  ASSERT_EQ(SameProcess(&current, &live, &same), noErr);
  EXPECT_FALSE(same);
  // The same ID with another start time (a reused ID), an ended process and kNoProcess name
  // nothing, for every lookup.
  ProcessSerialNumber reused = {live.highLongOfPSN + 1, live.lowLongOfPSN};
  ProcessSerialNumber none = {0, kNoProcess};
  Instance gone(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber ended = numberOf(gone.pid());
  gone.end();
  for (const ProcessSerialNumber &bad : {reused, ended, none}) {
    SCOPED_TRACE(bad.lowLongOfPSN);
    // p starts as 12345 so the check below shows that a failed lookup leaves the output untouched.
    pid_t p = 12345;
    EXPECT_EQ(GetProcessPID(&bad, &p), procNotFound);
    EXPECT_EQ(p, 12345);
    FSRef ref;
    EXPECT_EQ(GetProcessBundleLocation(&bad, &ref), procNotFound);
    OSStatus err;
    EXPECT_EQ(nameOf(bad, &err), "");
    EXPECT_EQ(err, procNotFound);
    EXPECT_EQ(SameProcess(&bad, &current, &same), procNotFound);
    EXPECT_EQ(SetFrontProcess(&bad), procNotFound);
  }
  ProcessSerialNumber out;
  // An ended PID, -1 and 0 each fail a lookup by PID.
  EXPECT_EQ(GetProcessForPID(pid_t(ended.lowLongOfPSN), &out), procNotFound);
  EXPECT_EQ(GetProcessForPID(-1, &out), procNotFound);
  EXPECT_EQ(GetProcessForPID(0, &out), procNotFound);
}

TEST_F(ProcessesTest, BundleLocationsAndNames) {
  std::string app = testsupport::makeFakeApp(dir);
  // Outside any bundle; in a .app folder but not in its Contents/MacOS; a name that is hard
  // to parse out of /proc/PID/stat and is not UTF-8.
  testsupport::makeDirs(dir + "/bin");
  testsupport::makeDirs(dir + "/Loose.app/bin");
  struct Case {
    std::string exe, location, name;
  } cases[] = {
      {app + "/Contents/MacOS/Fake", app, "Fake Application"},
      {dir + "/bin/plain", dir + "/bin/plain", "plain"},
      {dir + "/Loose.app/bin/tool", dir + "/Loose.app/bin/tool", "tool"},
      {dir + "/bin/a) (b\nZ c\xff", dir + "/bin/a) (b\nZ c\xff", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.exe);
    // The first case runs the bundle's own executable; the others copy the fake application's
    // program to their path and mark it executable.
    if (c.exe != cases[0].exe) std::filesystem::copy_file(testsupport::fakeAppProgram(), c.exe);
    chmod(c.exe.c_str(), 0755);
    Instance inst(c.exe);
    ProcessSerialNumber psn = numberOf(inst.pid());
    EXPECT_TRUE(listed(inst.pid()));
    OSStatus err;
    EXPECT_EQ(locationOf(psn, &err), c.location);
    EXPECT_EQ(err, noErr);
    std::string name = nameOf(psn, &err);
    EXPECT_EQ(err, noErr);
    if (!c.name.empty()) {
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_FALSE(name.empty());
    }
  }
}

TEST_F(ProcessesTest, DeletedOrReplacedExecutableFails) {
  std::string app = testsupport::makeFakeApp(dir);
  std::string exe = app + "/Contents/MacOS/Fake";
  Instance inst(exe);
  // Unlinking the running executable makes both the location and the name fail with fnfErr, even
  // though the process is still listed.
  ASSERT_EQ(unlink(exe.c_str()), 0);
  // /proc/PID/exe now reads "<exe> (deleted)": a file of that very name, and a new file at
  // the old path, are other files than the one the process runs.
  std::filesystem::copy_file(testsupport::fakeAppProgram(), exe + " (deleted)");
  std::filesystem::copy_file(testsupport::fakeAppProgram(), exe);
  ProcessSerialNumber psn = numberOf(inst.pid());
  EXPECT_TRUE(listed(inst.pid()));
  OSStatus err;
  EXPECT_EQ(locationOf(psn, &err), "");
  EXPECT_EQ(err, fnfErr);
  EXPECT_EQ(nameOf(psn, &err), "");
  EXPECT_EQ(err, fnfErr);
}

TEST_F(ProcessesTest, ProcessInformation) {
  // The 40-character display name must be cut to 31 characters to fit a Str31.
  std::string app = testsupport::makeFakeApp(dir, "Info", "Information Please, a Long Name of Forty");
  Instance inst(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber psn = numberOf(inst.pid());
  unsigned char name[40];
  // The name buffer is filled with 0xAB and the record with 0xEE, so any byte the call does not
  // write keeps its filler; the name check below relies on this.
  memset(name, 0xAB, sizeof name);
  FSRef ref;
  ProcessInfoRec info;
  memset(&info, 0xEE, sizeof info);
  // processInfoLength must equal the record's size; one byte less is refused with paramErr further
  // down.
  info.processInfoLength = sizeof info;
  info.processName = name;
  info.processAppRef = &ref;
  ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
  EXPECT_TRUE(val(info.processNumber) == psn);
  EXPECT_EQ(val(info.processType), PS_FOURCC('A', 'P', 'P', 'L'));
  EXPECT_EQ(val(info.processSignature), PS_FOURCC('F', 'A', 'K', 'E'));
  ProcessSerialNumber me = numberOf(getpid());
  EXPECT_TRUE(val(info.processLauncher) == me);
  // The launch date is the same start time that fills the high word of the serial number.
  EXPECT_EQ(val(info.processLaunchDate), psn.highLongOfPSN);
  EXPECT_EQ(val(info.processMode), 0u);
  EXPECT_EQ(val(info.processName), name);
  EXPECT_EQ(name[0], 31);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), 31), "Information Please, a Long Name");
  EXPECT_EQ(name[32], 0xAB);  // a Str31: nothing written past it
  EXPECT_EQ(pathOf(ref), app);

  info.processInfoLength = sizeof info - 1;
  EXPECT_EQ(GetProcessInformation(&psn, &info), paramErr);
  EXPECT_EQ(GetProcessInformation(&psn, nullptr), paramErr);
  ProcessInfoRec empty = {};
  empty.processInfoLength = sizeof empty;
  // A zeroed record, with null processName and processAppRef, is still filled in.
  ASSERT_EQ(GetProcessInformation(&psn, &empty), noErr);  // no name or reference wanted
  inst.end();
  EXPECT_EQ(GetProcessInformation(&psn, &empty), procNotFound);
}

TEST_F(ProcessesTest, NullArguments) {
  ProcessSerialNumber psn = {0, kCurrentProcess};
  pid_t pid;
  FSRef ref;
  Boolean b;
  EXPECT_EQ(GetCurrentProcess(nullptr), paramErr);
  EXPECT_EQ(GetFrontProcess(nullptr), paramErr);
  EXPECT_EQ(SetFrontProcess(nullptr), paramErr);
  EXPECT_EQ(SameProcess(nullptr, &psn, &b), paramErr);
  EXPECT_EQ(SameProcess(&psn, &psn, nullptr), paramErr);
  EXPECT_EQ(GetProcessPID(nullptr, &pid), paramErr);
  EXPECT_EQ(GetProcessPID(&psn, nullptr), paramErr);
  EXPECT_EQ(GetProcessForPID(getpid(), nullptr), paramErr);
  EXPECT_EQ(GetProcessBundleLocation(nullptr, &ref), paramErr);
  EXPECT_EQ(GetProcessBundleLocation(&psn, nullptr), paramErr);
  EXPECT_EQ(CopyProcessName(&psn, nullptr), paramErr);
  EXPECT_EQ(GetProcessInformation(nullptr, nullptr), paramErr);
}

// ---- The front process ----------------------------------------------------------------------

TEST_F(ProcessesTest, FrontRecordSetReadAndFallBack) {
  ProcessSerialNumber me, front;
  ASSERT_EQ(GetCurrentProcess(&me), noErr);
  // With no record file yet, the front process falls back to the caller.
  ASSERT_EQ(GetFrontProcess(&front), noErr);  // no record yet
  EXPECT_TRUE(front == me);

  std::string app = testsupport::makeFakeApp(dir);
  Instance inst(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber other = numberOf(inst.pid());
  ASSERT_EQ(SetFrontProcess(&other), noErr);
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == other);
  // The record holds the high and low words in decimal, separated by a space and ended by a
  // newline.
  EXPECT_EQ(testsupport::readFile(runtime + "/front-process"),
            std::to_string(other.highLongOfPSN) + " " + std::to_string(other.lowLongOfPSN) + "\n");
  const ProcessSerialNumber constant = {0, kCurrentProcess};
  ASSERT_EQ(SetFrontProcess(&constant), noErr);  // recorded as the real number
  EXPECT_EQ(testsupport::readFile(runtime + "/front-process"),
            std::to_string(me.highLongOfPSN) + " " + std::to_string(me.lowLongOfPSN) + "\n");

  ASSERT_EQ(SetFrontProcess(&other), noErr);
  // After the process a record names has ended, reading falls back to the caller.
  inst.end();  // a record naming an ended process
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == me);

  // Malformed records, and one that is a link to a good record, count as none.
  Instance again(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber live = numberOf(again.pid());
  std::string good = std::to_string(live.highLongOfPSN) + " " + std::to_string(live.lowLongOfPSN) + "\n";
  // The rejected texts are: empty, one number, trailing junk, a negative high word, a high word
  // too large for 32 bits, and 100 digits with no newline.
  for (const std::string &text : {std::string(""), std::string("12"), good + "x", "-1 " + std::to_string(live.lowLongOfPSN) + "\n",
                                  std::string("99999999999 1\n"), std::string(100, '7')}) {
    testsupport::writeFile(runtime + "/front-process", text);
    ASSERT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_TRUE(front == me) << text;
  }
  testsupport::writeFile(dir + "/elsewhere", good);
  unlink((runtime + "/front-process").c_str());
  // The target file holds a good record, so only the link itself can cause the refusal.
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (runtime + "/front-process").c_str()), 0);
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == me);
  unlink((runtime + "/front-process").c_str());
  testsupport::writeFile(runtime + "/front-process", good);  // the good record itself is read
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == live);
}

TEST_F(ProcessesTest, PrivateFolderUnderTmpdir) {
  std::string tmp = dir + "/tmp";
  testsupport::makeDirs(tmp);
  // With XDG_RUNTIME_DIR unset, the record goes under TMPDIR in a folder named ps-runtime-<euid>,
  // created with mode 0700.
  ScopedEnv noXdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv envTmp("TMPDIR", tmp.c_str());
  std::string priv = tmp + "/ps-runtime-" + std::to_string(geteuid());
  ProcessSerialNumber me, front;
  ASSERT_EQ(GetCurrentProcess(&me), noErr);
  const ProcessSerialNumber constant = {0, kCurrentProcess};
  ASSERT_EQ(SetFrontProcess(&constant), noErr);
  struct stat st;
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(testsupport::exists(priv + "/front-process"));

  // Refused: a link to a folder, a file, and (as root) another user's folder. Setting fails;
  // reading falls back to the calling process.
  testsupport::removeTree(priv);
  testsupport::makeDirs(dir + "/real");
  ASSERT_EQ(symlink((dir + "/real").c_str(), priv.c_str()), 0);
  EXPECT_NE(SetFrontProcess(&constant), noErr);
  // Setting must fail without writing through the link into the folder it points to.
  EXPECT_FALSE(testsupport::exists(dir + "/real/front-process"));
  unlink(priv.c_str());
  // A plain file where the folder should be is refused too.
  testsupport::writeFile(priv, "");
  EXPECT_NE(SetFrontProcess(&constant), noErr);
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == me);
  unlink(priv.c_str());
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ASSERT_EQ(mkdir(priv.c_str(), 0700), 0);
  std::string app = testsupport::makeFakeApp(dir);
  Instance inst(app + "/Contents/MacOS/Fake");
  ProcessSerialNumber other = numberOf(inst.pid());
  testsupport::writeFile(priv + "/front-process",
                         std::to_string(other.highLongOfPSN) + " " + std::to_string(other.lowLongOfPSN) + "\n");
  // The foreign folder holds a record naming a live process, so the fallback to me below proves
  // that its owner, not its content, makes it rejected.
  ASSERT_EQ(chown(priv.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SetFrontProcess(&constant), permErr);
  ASSERT_EQ(GetFrontProcess(&front), noErr);
  EXPECT_TRUE(front == me);  // the foreign folder's record is not believed
}

// ---- Launch flags ---------------------------------------------------------------------------

class LaunchFlagsTest : public ProcessesTest {
 protected:
  std::string app;
  void SetUp() override {
    ProcessesTest::SetUp();
    app = testsupport::makeFakeApp(dir);
  }
  void TearDown() override {
    // Launched copies are not Instance objects, so each one is found by its bundle location and
    // ended here.
    for (pid_t pid : instances()) testsupport::endDetached(pid);
  }
  // The running instances of the test application, in enumeration order.
  std::vector<pid_t> instances() {
    std::vector<pid_t> out;
    for (const ProcessSerialNumber &p : enumerate())
      if (locationOf(p) == app) out.push_back(pid_t(p.lowLongOfPSN));
    return out;
  }
  OSStatus launch(LSLaunchFlags flags) {
    ps::CFRef<CFURLRef> url(testsupport::fileURL(app));
    // Only the application URL and the launch flags are set; there are no items, no pass-through
    // parameters and no async reference.
    LSLaunchURLSpec spec = {url.get(), nullptr, nullptr, flags, nullptr};
    return LSOpenFromURLSpec(&spec, nullptr);
  }
  // Reads the front record and turns it into a PID, checking that both steps succeed.
  pid_t frontPid() {
    ProcessSerialNumber front;
    pid_t pid = 0;
    EXPECT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_EQ(GetProcessPID(&front, &pid), noErr);
    return pid;
  }
};

TEST_F(LaunchFlagsTest, RunningApplicationIsBroughtToTheFront) {
  ASSERT_EQ(launch(kLSLaunchDefaults), noErr);
  std::vector<pid_t> first = instances();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(frontPid(), first[0]);  // a launched application becomes the front process

  const ProcessSerialNumber me = {0, kCurrentProcess};
  ASSERT_EQ(SetFrontProcess(&me), noErr);
  // Launching an application that is running already starts no second instance;
  // kLSLaunchDontSwitch keeps this process in front.
  ASSERT_EQ(launch(kLSLaunchDontSwitch), noErr);  // running already, and told to stay behind
  EXPECT_EQ(instances(), first);
  EXPECT_EQ(frontPid(), getpid());
  ASSERT_EQ(launch(kLSLaunchDefaults), noErr);  // running already: brought to the front
  EXPECT_EQ(instances(), first);
  EXPECT_EQ(frontPid(), first[0]);
}

TEST_F(LaunchFlagsTest, NewInstanceDontSwitchAndAsync) {
  ASSERT_EQ(launch(kLSLaunchDefaults), noErr);
  const ProcessSerialNumber me = {0, kCurrentProcess};
  ASSERT_EQ(SetFrontProcess(&me), noErr);
  // kLSLaunchNewInstance starts a second copy even though one is running, and kLSLaunchDontSwitch
  // leaves this process in front.
  ASSERT_EQ(launch(kLSLaunchNewInstance | kLSLaunchDontSwitch), noErr);
  std::vector<pid_t> two = instances();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(frontPid(), getpid());
  ASSERT_EQ(launch(kLSLaunchNewInstance | kLSLaunchAsync), noErr);
  std::vector<pid_t> three;
  // kLSLaunchAsync can return before the new process exists, so the loop polls for at most 400 × 5
  // ms for a third instance.
  for (int i = 0; i < 400 && (three = instances()).size() < 3; ++i) pause(5);
  ASSERT_EQ(three.size(), 3u);
  pid_t newest = 0;
  // The newest instance is the one PID not seen before; without kLSLaunchDontSwitch, it must
  // become the front process.
  for (pid_t p : three)
    if (std::find(two.begin(), two.end(), p) == two.end()) newest = p;
  EXPECT_EQ(frontPid(), newest);
}

}  // namespace
