// urlaccess_test.cpp: whole-file reads and the atomic whole-file write: error codes, modes,
// properties, faults at every step (hook and environment), crashes and planted links.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::cfData;
using testsupport::fileURL;
using testsupport::ScratchDir;

// Returns the names in dir, without "." and "..", sorted so comparisons against expected vectors
// do not depend on readdir order. A folder that cannot be opened gives an empty list. Tests use it
// to spot leftover temporaries.
std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Masking with 07777 keeps only the permission, setuid, setgid and sticky bits. A failed stat
// gives 0, which looks the same as a file with mode 0.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// umask can only be read by setting it, so this sets 022 for a moment and then puts the old value
// back.
mode_t currentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

// Reads a number property as SInt64. A missing key gives -1, which no length, mode or owner value
// below equals.
long numberValue(CFDictionaryRef props, CFStringRef key) {
  auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(props, key));
  SInt64 v = -1;
  if (n) CFNumberGetValue(n, kCFNumberSInt64Type, &v);
  return static_cast<long>(v);
}

// Installs a fault hook for the lifetime of the object.
class ScopedHook {
 public:
  using Fn = std::function<int(int, const char *)>;
  // Registers the static trampoline with this object as context. The tests' functions return 0 to
  // let a step go on and an errno value to fail it. The destructor clears the hook, so each hook
  // is limited to one block.
  explicit ScopedHook(Fn fn) : fn_(std::move(fn)) { PSAtomicWriteSetFaultHook(&ScopedHook::call, this); }
  ~ScopedHook() { PSAtomicWriteSetFaultHook(nullptr, nullptr); }

 private:
  // Receives the step id and the temporary path, then forwards them to the stored function found
  // through ctx.
  static int call(int step, const char *tmp, void *ctx) { return static_cast<ScopedHook *>(ctx)->fn_(step, tmp); }
  Fn fn_;
};

const std::string kOldBytes = "old bytes\n";

// err is preset to a value no call sets, so an error code left unwritten cannot pass for 0 or for
// the expected code.
bool writeFile(CFURLRef u, const std::string &bytes, SInt32 &err, CFDictionaryRef props = nullptr) {
  err = 12345;
  return CFURLWriteDataAndPropertiesToResource(u, cfData(bytes), props, &err);
}

TEST(URLAccessRead, MissingFileGivesNotFound) {
  ScratchDir dir;
  CFRef<CFURLRef> u(fileURL(dir.sub("missing.plist")));
  // d starts non-null so the test can tell that a failed read stores null into it.
  CFDataRef d = reinterpret_cast<CFDataRef>(0x1);
  SInt32 err = 0;
  EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, &d, nullptr, nullptr, &err));
  EXPECT_EQ(err, kCFURLResourceNotFoundError);
  EXPECT_EQ(d, nullptr);
  // Properties alone still answer: the file does not exist.
  CFDictionaryRef props = nullptr;
  // A request for properties only, with no data pointer, succeeds even when the file is missing.
  // FileExists is false and no length is given.
  ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, nullptr, &props, nullptr, &err));
  CFRef<CFDictionaryRef> held(props);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(CFDictionaryGetValue(props, kCFURLFileExists), kCFBooleanFalse);
  EXPECT_EQ(CFDictionaryGetValue(props, kCFURLFileLength), nullptr);
  // A missing folder on the write side gives the same code.
  EXPECT_FALSE(writeFile(fileURL(dir.sub("no/such/file")), "x", err));
  EXPECT_EQ(err, kCFURLResourceNotFoundError);
}

TEST(URLAccessRead, RefusesWhatIsNotALocalFile) {
  SInt32 err = 0;
  CFDataRef d = nullptr;
  CFRef<CFURLRef> http(CFURLCreateWithString(nullptr, CFSTR("http://host/file"), nullptr));
  // A non-file scheme gives the unknown-scheme code for both read and write. A null URL gives
  // improper arguments.
  EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, http, &d, nullptr, nullptr, &err));
  EXPECT_EQ(err, kCFURLUnknownSchemeError);
  EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(http, cfData("x"), nullptr, &err));
  EXPECT_EQ(err, kCFURLUnknownSchemeError);
  EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, nullptr, &d, nullptr, nullptr, &err));
  EXPECT_EQ(err, kCFURLImproperArgumentsError);
  // With a null error pointer, the calls still just return false.
  EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(CFURLDestroyResource(nullptr, nullptr));
}

TEST(URLAccessWrite, RoundTripWithProperties) {
  ScratchDir dir;
  std::string path = dir.sub("a file.txt");
  CFRef<CFURLRef> u(fileURL(path));
  SInt32 err;
  // The name with a space exercises escaping. The data holds an embedded NUL, so the length 11 is
  // passed explicitly.
  ASSERT_TRUE(writeFile(u, std::string("hello\0world", 11), err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(testsupport::readFile(path), std::string("hello\0world", 11));
  // A newly created file gets 0666 minus the umask. The listing shows no temporary was left next
  // to it.
  EXPECT_EQ(modeOf(path), 0666 & ~currentUmask());
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"a file.txt"});

  CFDataRef d = nullptr;
  CFDictionaryRef props = nullptr;
  ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, u, &d, &props, nullptr, &err));
  CFRef<CFDataRef> heldData(d);
  CFRef<CFDictionaryRef> heldProps(props);
  EXPECT_EQ(CFDataGetLength(d), 11);
  EXPECT_EQ(CFDictionaryGetValue(props, kCFURLFileExists), kCFBooleanTrue);
  EXPECT_EQ(numberValue(props, kCFURLFileLength), 11);
  EXPECT_EQ(numberValue(props, kCFURLFilePOSIXMode) & 07777, static_cast<long>(0666 & ~currentUmask()));
  EXPECT_EQ(numberValue(props, kCFURLFileOwnerID), static_cast<long>(geteuid()));
  ASSERT_TRUE(CFDictionaryGetValue(props, kCFURLFileLastModificationTime));
  CFAbsoluteTime mtime = CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(props, kCFURLFileLastModificationTime)));
  // The modification time only has to be within a minute of now.
  EXPECT_NEAR(mtime, CFAbsoluteTimeGetCurrent(), 60.0);

  // A folder lists its entries as URLs, sorted by name, without Finder-information sidecars.
  testsupport::makeDirs(dir.sub("b-folder"));
  // The "._" sidecar exists on disk but must not appear in the folder's contents.
  testsupport::writeFile(dir.sub("._b-folder"), "sidecar");
  const void *keys[] = {kCFURLFileDirectoryContents};
  // Asking for the contents key alone limits the dictionary to that one key (count 1 below).
  CFRef<CFArrayRef> wanted(CFArrayCreate(nullptr, keys, 1, &kCFTypeArrayCallBacks));
  ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, fileURL(dir.path(), true), nullptr, &props, wanted, &err));
  // reset releases the earlier dictionary before holding the new one.
  heldProps.reset(props);
  EXPECT_EQ(CFDictionaryGetCount(props), 1);
  auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(props, kCFURLFileDirectoryContents));
  ASSERT_TRUE(list);
  ASSERT_EQ(CFArrayGetCount(list), 2);
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(list, 0), fileURL(path)));
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(list, 1), fileURL(dir.sub("b-folder"), true)));
}

TEST(URLAccessWrite, KeepsTheModeOfTheReplacedFileUnlessAsked) {
  ScratchDir dir;
  std::string path = dir.sub("f");
  testsupport::writeFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  CFRef<CFURLRef> u(fileURL(path));
  SInt32 err;
  // Replacing keeps the old file's mode 0604 instead of applying the umask default.
  ASSERT_TRUE(writeFile(u, "new", err));
  EXPECT_EQ(modeOf(path), 0604u);

  int mode = 0640;
  CFRef<CFNumberRef> m(CFNumberCreate(nullptr, kCFNumberIntType, &mode));
  const void *k[] = {kCFURLFilePOSIXMode};
  const void *v[] = {m.get()};
  CFRef<CFDictionaryRef> props(
      CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // An explicit POSIX mode property overrides the mode of the replaced file.
  ASSERT_TRUE(writeFile(u, "newer", err, props));
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(testsupport::readFile(path), "newer");
  // Properties alone change the existing file in place.
  mode = 0600;
  CFRef<CFNumberRef> m2(CFNumberCreate(nullptr, kCFNumberIntType, &mode));
  v[0] = m2.get();
  props.reset(CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // Null data with properties changes the mode of the existing file and leaves its contents alone.
  ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(u, nullptr, props, &err));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(testsupport::readFile(path), "newer");
}

TEST(URLAccessWrite, OwnerPropertyIsAppliedOrTheWriteFails) {
  ScratchDir dir;
  std::string path = dir.sub("owned");
  testsupport::writeFile(path, "old");
  CFRef<CFURLRef> u(fileURL(path));
  // Builds a one-entry dictionary that sets the owner. The CFRef holding n releases it after the
  // dictionary has taken its own reference.
  auto ownerProps = [](long uid) {
    SInt64 v = uid;
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
    const void *k[] = {kCFURLFileOwnerID};
    const void *vals[] = {n.get()};
    return CFRef<CFDictionaryRef>(
        CFDictionaryCreate(nullptr, k, vals, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  };
  SInt32 err;
  ASSERT_TRUE(writeFile(u, "mine", err, ownerProps(geteuid())));
  // As root, an arbitrary other uid must be applied. As any other user, uid 0 is picked, which
  // that user may not give files to.
  long other = geteuid() == 0 ? 4321 : 0;
  bool ok = writeFile(u, "theirs", err, ownerProps(other));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (geteuid() == 0) {
    ASSERT_TRUE(ok);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(other));
  } else {
    // Not allowed: nothing changes and no temporary stays behind.
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, kCFURLResourceAccessViolationError);
    EXPECT_EQ(testsupport::readFile(path), "mine");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"owned"});
  }
}

TEST(URLAccessWrite, FolderCreationAndDestroy) {
  ScratchDir dir;
  SInt32 err;
  CFRef<CFURLRef> folder(fileURL(dir.sub("new folder"), true));
  // Null data for a folder URL creates the folder.
  ASSERT_TRUE(CFURLWriteDataAndPropertiesToResource(folder, nullptr, nullptr, &err));
  EXPECT_TRUE(testsupport::exists(dir.sub("new folder")));
  // Data for a folder URL is refused.
  EXPECT_FALSE(CFURLWriteDataAndPropertiesToResource(folder, cfData("x"), nullptr, &err));
  EXPECT_EQ(err, kCFURLImproperArgumentsError);
  CFRef<CFURLRef> file(fileURL(dir.sub("new folder/f")));
  ASSERT_TRUE(writeFile(file, "x", err));
  // A non-empty folder cannot be destroyed. It is removed once its file is gone, and a second
  // destroy reports not found.
  EXPECT_FALSE(CFURLDestroyResource(folder, &err));  // not empty: left alone
  EXPECT_TRUE(testsupport::exists(dir.sub("new folder/f")));
  ASSERT_TRUE(CFURLDestroyResource(file, &err));
  ASSERT_TRUE(CFURLDestroyResource(folder, &err));
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(CFURLDestroyResource(folder, &err));
  EXPECT_EQ(err, kCFURLResourceNotFoundError);
}

// Runs fn in a child process that permissions bind: as the user nobody when this process is
// root. Returns the child's exit status, or -1 when no such child can run.
int runBoundByPermissions(const std::function<int()> &fn) {
  // Flushing before fork stops buffered output from being written by both processes. The child
  // uses _exit so it skips the parent's exit handlers.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // 65534 is taken as the nobody user and group. Exit code 255 is reserved to mean privileges
    // could not be dropped.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, or one that could not drop root, gives -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

// Root ignores permission bits, so each write runs in a child bound by them. In both cases, a
// read-only folder and a read-only file in a writable folder, the write must fail with access
// violation and leave the bytes, mode and listing unchanged.
TEST(URLAccessWrite, ReadOnlyFolderOrFileIsAnAccessViolation) {
  struct Case {
    const char *label;
    mode_t folderMode, fileMode;
  } cases[] = {{"read-only folder", 0555, 0666}, {"read-only file", 0777, 0444}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    // The scratch folder is made reachable so the unprivileged child can get to prefs.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string folder = dir.sub("prefs");
    testsupport::makeDirs(folder);
    std::string path = folder + "/f";
    testsupport::writeFile(path, kOldBytes);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    int rc = runBoundByPermissions([&] {
      SInt32 err = 0;
      bool ok = CFURLWriteDataAndPropertiesToResource(fileURL(path), cfData("new"), nullptr, &err);
      // The child reports 0 for success, 1 for the expected access violation and 2 for any other
      // failure.
      return ok ? 0 : (err == kCFURLResourceAccessViolationError ? 1 : 2);
    });
    // GTEST_SKIP returns from the test, so the remaining cases are skipped as well.
    if (rc < 0) GTEST_SKIP() << "no user to be bound by permissions";
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(testsupport::readFile(path), kOldBytes);
    EXPECT_EQ(modeOf(path), c.fileMode);
    // The folder's mode is restored before the listing and before dir goes out of scope.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"f"});
  }
}

// In both cases, a link to a file and a dangling link, the write must be refused with access
// violation. The link stays a link, the target keeps its bytes or stays missing, and no temporary
// remains.
TEST(URLAccessWrite, SymbolicLinkAtTheDestinationIsLeftAlone) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    ScratchDir dir;
    if (!dangling) testsupport::writeFile(dir.sub("target"), "target bytes");
    ASSERT_EQ(symlink(dir.sub("target").c_str(), dir.sub("link").c_str()), 0);
    SInt32 err;
    EXPECT_FALSE(writeFile(fileURL(dir.sub("link")), "new", err));
    EXPECT_EQ(err, kCFURLResourceAccessViolationError);
    struct stat st;
    ASSERT_EQ(lstat(dir.sub("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testsupport::exists(dir.sub("target")), !dangling);
    if (!dangling) {
      EXPECT_EQ(testsupport::readFile(dir.sub("target")), "target bytes");
    }
    EXPECT_EQ(listing(dir.path()).size(), dangling ? 1u : 2u) << "a temporary stayed behind";
  }
}

// ---- Faults --------------------------------------------------------------------------------

const std::string kOld = "old contents, byte for byte\n";

// 200 KiB, large enough to be written in several pieces, which the third-occurrence Write case
// relies on. The cycle of 23 letters makes a misplaced piece unlikely to compare equal.
std::string bigPayload() {
  std::string s(200 * 1024, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// For each step, the hook fails its nth occurrence with the given errno. EACCES and EROFS become
// access violation, and the others become unknown error. Only the folder flush, which comes after
// the rename, leaves the new bytes. In every case the mode 0640 survives and no temporary remains.
TEST(AtomicWriteFaults, EveryStepFailsCleanly) {
  struct Case {
    int step;
    int nth;  // which occurrence of the step fails
    int err;
    SInt32 code;
    bool newBytesInPlace;  // only a failure after the rename leaves the new file
  } cases[] = {
      {kPSAtomicWriteStepCreateTemporary, 1, EACCES, kCFURLResourceAccessViolationError, false},
      {kPSAtomicWriteStepTemporaryCreated, 1, ENOSPC, kCFURLUnknownError, false},
      {kPSAtomicWriteStepWrite, 1, ENOSPC, kCFURLUnknownError, false},
      {kPSAtomicWriteStepWrite, 3, EDQUOT, kCFURLUnknownError, false},  // after two pieces are on disk
      {kPSAtomicWriteStepFlushFile, 1, EIO, kCFURLUnknownError, false},
      {kPSAtomicWriteStepRename, 1, EROFS, kCFURLResourceAccessViolationError, false},
      {kPSAtomicWriteStepFlushFolder, 1, EIO, kCFURLUnknownError, true},
  };
  const std::string payload = bigPayload();
  for (const Case &c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step) + " occurrence " + std::to_string(c.nth));
    ScratchDir dir;
    std::string path = dir.sub("registry.plist");
    testsupport::writeFile(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    int seen = 0, fired = 0;
    SInt32 err;
    bool ok;
    {
      ScopedHook hook([&](int step, const char *) {
        // seen counts only occurrences of the chosen step, so nth picks among that step's calls
        // alone.
        if (step != c.step || ++seen != c.nth) return 0;
        ++fired;
        return c.err;
      });
      ok = writeFile(fileURL(path), payload, err);
    }
    // Without this check, a step that is never reached would pass as a clean failure.
    ASSERT_EQ(fired, 1) << "the fault was never injected";
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(testsupport::readFile(path), c.newBytesInPlace ? payload : kOld);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"registry.plist"}) << "a temporary stayed behind";
  }
}

// Fails the nth hook call of any step, raising n until a write finishes without reaching call n.
// Each run must leave the file wholly old or wholly new. ok equals !injected even after the
// rename, since a failure there still returns false with the new bytes in place.
TEST(AtomicWriteFaults, FailingTheNthHookCallAlwaysLeavesOldOrNew) {
  // Fails the Nth step reached, N = 1, 2, ... until a write goes through untouched.
  const std::string payload = bigPayload();
  ScratchDir dir;
  std::string path = dir.sub("f");
  bool passed = false;
  for (int n = 1; n < 50 && !passed; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    testsupport::writeFile(path, kOld);
    int calls = 0;
    bool injected = false;
    SInt32 err;
    bool ok;
    {
      // calls counts every step, unlike the per-step counter in the previous test.
      ScopedHook hook([&](int, const char *) {
        if (++calls != n) return 0;
        injected = true;
        return EIO;
      });
      ok = writeFile(fileURL(path), payload, err);
    }
    std::string now = testsupport::readFile(path);
    EXPECT_TRUE(now == kOld || now == payload) << "torn file";
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"f"});
    EXPECT_EQ(ok, !injected);
    if (!injected) {
      EXPECT_EQ(now, payload);
      passed = true;
    }
  }
  EXPECT_TRUE(passed);
}

TEST(AtomicWriteFaults, PlantedLinkAtTheTemporaryNameIsNeverFollowed) {
  ScratchDir dir;
  std::string path = dir.sub("f");
  std::string victim = dir.sub("victim");
  testsupport::writeFile(path, kOld);
  std::vector<std::string> names;
  SInt32 err;
  bool ok;
  {
    // At the first temporary creation, a link to victim is planted at the chosen name. The write
    // must pick a second, different name and never create victim. If symlink fails, its errno is
    // returned so the setup failure shows.
    ScopedHook hook([&](int step, const char *tmp) {
      if (step != kPSAtomicWriteStepCreateTemporary) return 0;
      names.push_back(tmp);
      // Plant a link where the first temporary is about to be made.
      if (names.size() == 1 && symlink(victim.c_str(), tmp) != 0) return errno;
      return 0;
    });
    ok = writeFile(fileURL(path), "new", err);
  }
  ASSERT_TRUE(ok);
  ASSERT_EQ(names.size(), 2u) << "the planted name was not refused";
  EXPECT_NE(names[0], names[1]);
  // rfind with position 0 tests for a prefix: the temporary lives in the same folder and is named
  // ".f." followed by more characters.
  EXPECT_EQ(names[0].rfind(dir.path() + "/.f.", 0), 0u) << names[0];
  EXPECT_FALSE(testsupport::exists(victim));
  EXPECT_EQ(testsupport::readFile(path), "new");
  struct stat st;
  EXPECT_EQ(lstat(names[0].c_str(), &st), 0);  // the planted link is left alone
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Runs one write of payload over path in a child process with the fault variable set; the
// child exits with the errno of the write, or dies at a kill fault.
int childWrite(const std::string &path, const std::string &payload, const char *fault) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The fault variable is set only in the child, so the parent's later writes run without
    // faults.
    setenv("PLATFORM_FAULT_ATOMIC_WRITE", fault, 1);
    int e = PSAtomicWriteFile(path.c_str(), payload.data(), payload.size(), -1);
    // The errno returned by the write becomes the exit status. Errno values fit in the 8 bits an
    // exit status keeps.
    _exit(e);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The raw wait status is returned so the caller can tell a normal exit from a kill.
  return status;
}

// Each spec names a step, by name or number, and an action: an errno name, a number, or kill,
// optionally followed by "@occurrence". "created" without an action gives EIO. A spec that is not
// understood, or an occurrence never reached, lets the write succeed. A kill after the temporary
// exists may leave it behind.
TEST(AtomicWriteFaults, EnvironmentFaultsInChildProcesses) {
  const std::string payload = bigPayload();
  struct Case {
    const char *fault;
    int exitCode;  // -1: killed
    bool newBytesInPlace;
    bool strayTemporaryAllowed;
  } cases[] = {
      {"write:ENOSPC", ENOSPC, false, false},
      {"write:28@3", 28, false, false},
      {"2:EIO", EIO, false, false},
      {"created", EIO, false, false},
      {"flush:EDQUOT@1", EDQUOT, false, false},
      {"rename:EACCES", EACCES, false, false},
      {"dirflush:5", 5, true, false},
      {"create:kill", -1, false, false},
      {"write:kill@2", -1, false, true},
      {"rename:kill", -1, false, true},
      {"dirflush:kill", -1, true, false},
      {"rename@2", 0, true, false},  // one rename per write: the second never comes
      {"nonsense:step", 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir dir;
    std::string path = dir.sub("f");
    testsupport::writeFile(path, kOld);
    int status = childWrite(path, payload, c.fault);
    if (c.exitCode < 0) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    std::string now = testsupport::readFile(path);
    EXPECT_EQ(now, c.newBytesInPlace ? payload : kOld);
    std::vector<std::string> names = listing(dir.path());
    if (c.strayTemporaryAllowed) {
      ASSERT_LE(names.size(), 2u);
      // "." sorts before "f", so any stray temporary is names[0].
      if (names.size() == 2) {
        EXPECT_EQ(names[0].rfind(".f.", 0), 0u);
      }
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"f"});
    }
  }
}

TEST(AtomicWriteFaults, EveryOccurrenceWithStarAndCountsRestartWhenTheValueChanges) {
  ScratchDir dir;
  std::string path = dir.sub("f");
  testsupport::writeFile(path, kOld);
  {
    // "@*" fails every rename, so both writes fail.
    testsupport::ScopedEnv env("PLATFORM_FAULT_ATOMIC_WRITE", "rename:EIO@*");
    EXPECT_EQ(PSAtomicWriteFile(path.c_str(), "a", 1, -1), EIO);
    EXPECT_EQ(PSAtomicWriteFile(path.c_str(), "b", 1, -1), EIO);
  }
  {
    // Under the new value, counting starts again: only the second rename fails, and the first and
    // third writes succeed.
    testsupport::ScopedEnv env("PLATFORM_FAULT_ATOMIC_WRITE", "rename:EIO@2");
    EXPECT_EQ(PSAtomicWriteFile(path.c_str(), "c", 1, -1), 0);
    EXPECT_EQ(PSAtomicWriteFile(path.c_str(), "d", 1, -1), EIO);
    EXPECT_EQ(PSAtomicWriteFile(path.c_str(), "e", 1, -1), 0);
  }
  EXPECT_EQ(testsupport::readFile(path), "e");
  // A null path gives EINVAL, and a folder path gives EISDIR.
  EXPECT_EQ(PSAtomicWriteFile(nullptr, "x", 1, -1), EINVAL);
  EXPECT_EQ(PSAtomicWriteFile(dir.path().c_str(), "x", 1, -1), EISDIR);
}

}  // namespace
