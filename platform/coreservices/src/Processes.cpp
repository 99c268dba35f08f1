// Processes.cpp: the Process Manager over /proc: enumeration of the caller's processes,
// serial numbers that carry the start time, bundle locations and names, and the front
// process through its record (FrontProcess.cpp).
//
// Every /proc entry is read through a descriptor of its /proc/PID folder, so the files read
// belong to one process even when its ID is reused meanwhile (a reused ID makes the reads
// fail with ESRCH). Anything that vanishes or cannot be read counts as a process that ended.
#include "FrontProcess.hpp"
#include "ProcessTable.hpp"

#include <CoreFoundation/CFBundle.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace cs::proc {
namespace {

// Compared with the flags field (field 9) that parseStat returns; lookUpAt drops any process with
// this bit set as a kernel thread.
constexpr unsigned long kFlagKernelThread = 0x00200000;  // PF_KTHREAD in field 9 of stat
// Size cap for readAt: a /proc file that grows past 64 KiB counts as unreadable instead of being
// held in full.
constexpr size_t kProcFileLimit = 64 * 1024;

// A whole file of a /proc/PID folder; nullopt when it cannot be read.
std::optional<std::string> readAt(int dirFd, const char *name) {
  // Relative to the /proc/PID descriptor, so the file belongs to that process; O_NOFOLLOW makes
  // the open fail on a symbolic link.
  int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried; any other read error discards the whole file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    // Checked after each append, so the text may pass the limit by up to one buffer before the
    // read stops with nullopt.
    if (out.size() > kProcFileLimit) {
      ok = false;
      break;
    }
  }
  // Closed on every path out of the loop, before the result is chosen.
  close(fd);
  if (!ok) return std::nullopt;
  return out;
}

// The fields of /proc/PID/stat after the command name. The name sits between the first '('
// and the last ')' and may hold spaces, parentheses and newlines; nothing after it does.
struct StatFields {
  char state = 0;
  pid_t parent = 0;
  unsigned long flags = 0;
  unsigned long long startTicks = 0;
};

std::optional<StatFields> parseStat(const std::string &text) {
  // The last ')' ends the command name. For "42 (a) b) S 1 ...", the name "a) b" is skipped whole
  // and fields start at "S".
  size_t close = text.rfind(')');
  // Text with no ')' is rejected, and so is text whose first '(' comes after that ')'.
  if (close == std::string::npos || text.find('(') > close) return std::nullopt;
  std::vector<std::string> fields;  // fields[0] is field 3 (state)
  size_t i = close + 1;
  // Splits on spaces and newlines and stops after 20 fields, which reaches field 22 (the start
  // time).
  while (i < text.size() && fields.size() < 20) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
    if (i > start) fields.emplace_back(text, start, i - start);
  }
  // A line with fewer than 20 fields, or a state longer than one character, is not usable stat
  // text.
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  // Only a non-empty run of decimal digits is accepted. strtoull sets errno on overflow, and that
  // fails the field.
  auto number = [](const std::string &s, unsigned long long *out) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    *out = strtoull(s.c_str(), nullptr, 10);
    return errno == 0;
  };
  StatFields f;
  f.state = fields[0][0];
  unsigned long long parent = 0, flags = 0;
  // fields[1] is field 4 (the parent ID), fields[6] is field 9 (the flags) and fields[19] is field
  // 22 (the start time in clock ticks).
  if (!number(fields[1], &parent) || !number(fields[6], &flags) || !number(fields[19], &f.startTicks))
    return std::nullopt;
  f.parent = pid_t(parent);
  f.flags = (unsigned long)flags;
  return f;
}

// The real user ID on the "Uid:" line of /proc/PID/status.
std::optional<uid_t> realUid(const std::string &status) {
  // The leading newline makes the match start a line, so "Uid:" inside another line's text is not
  // taken.
  size_t at = status.find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  // Skips the five characters of "\nUid:". The first number after the spaces and tabs is the real
  // user ID.
  const char *p = status.c_str() + at + 5;
  while (*p == ' ' || *p == '\t') ++p;
  // When no digit follows, there is no ID; isMine then uses the owner of the folder.
  if (*p < '0' || *p > '9') return std::nullopt;
  char *end = nullptr;
  unsigned long v = strtoul(p, &end, 10);
  return uid_t(v);
}

// A descriptor of /proc/PID, or -1.
int openProcess(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid);
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

bool isMine(int dirFd, const std::string *status) {
  // When the effective user is root, every process counts as the caller's.
  if (geteuid() == 0) return true;
  // When status could not be read or has no usable Uid line, the owner of the /proc/PID folder is
  // used in its place.
  std::optional<uid_t> uid = status ? realUid(*status) : std::nullopt;
  if (!uid) {
    struct stat st;
    if (fstat(dirFd, &st) != 0) return false;
    uid = st.st_uid;
  }
  // The process counts as the caller's when its ID matches the caller's real user ID.
  return *uid == getuid();
}

std::optional<Entry> lookUpAt(int dirFd, pid_t pid) {
  // stat is read and checked before status, so zombies, dead processes and kernel threads are
  // rejected without reading status.
  std::optional<std::string> stat = readAt(dirFd, "stat");
  if (!stat) return std::nullopt;
  std::optional<StatFields> f = parseStat(*stat);
  // 'Z' marks a zombie; 'X' and 'x' mark a dead process.
  if (!f || f->state == 'Z' || f->state == 'X' || f->state == 'x' || (f->flags & kFlagKernelThread)) return std::nullopt;
  std::optional<std::string> status = readAt(dirFd, "status");
  if (!isMine(dirFd, status ? &*status : nullptr)) return std::nullopt;
  // Only the low 32 bits of the start time fit a serial number's high long. For example,
  // 0x100000005 ticks is kept as 5.
  return Entry{pid, f->parent, UInt32(f->startTicks & 0xFFFFFFFFull)};
}

// The executable of a process, through its folder descriptor.
OSErr executableAt(int dirFd, std::string *out) {
  // The buffer is one byte larger than PATH_MAX, so a result that fills it (n == size) shows
  // truncation and is rejected below.
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlinkat(dirFd, "exe", buf.data(), buf.size());
  if (n <= 0 || size_t(n) >= buf.size()) return fnfErr;
  std::string path(buf.data(), size_t(n));
  // The link answers "<path> (deleted)" for a removed file: the path must still name the
  // very file the process runs.
  struct stat running, atPath;
  // fstatat follows the exe link to the file the process runs. Stat of the text path must reach
  // the same device and inode, so a deleted or replaced executable gives fnfErr.
  if (fstatat(dirFd, "exe", &running, 0) != 0 || stat(path.c_str(), &atPath) != 0 ||
      running.st_dev != atPath.st_dev || running.st_ino != atPath.st_ino)
    return fnfErr;
  *out = std::move(path);
  return noErr;
}

// The nearest "X.app" folder that holds the executable inside X.app/Contents/MacOS.
std::string enclosingApplication(const std::string &exe) {
  // Walks up from the executable's folder and stops at "/" or at an empty parent.
  for (std::string dir = parentPath(exe); dir != "/" && !dir.empty(); dir = parentPath(dir)) {
    std::string name = leafName(dir);
    // For "/Apps/Foo.app/Contents/MacOS/foo", the walk reaches "/Apps/Foo.app", which ends in
    // ".app". isUnder then places the executable inside its Contents/MacOS, so the bundle folder
    // is returned.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
      if (isUnder(exe, dir + "/Contents/MacOS") && exe != dir + "/Contents/MacOS") return dir;
    }
  }
  // When no folder encloses it, as with "/usr/bin/ls", the executable path itself is the location.
  return exe;
}

}  // namespace

std::optional<pid_t> pidOf(const ProcessSerialNumber &psn) {
  if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kNoProcess) return std::nullopt;
  // The fixed numbers have a zero high long; other numbers carry the start time there.
  if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kCurrentProcess) return getpid();
  if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kSystemProcess) return pid_t(1);
  // The low long is the process ID, so zero, or a value above INT_MAX that no pid_t can hold,
  // names no process.
  if (psn.lowLongOfPSN == 0 || psn.lowLongOfPSN > UInt32(INT_MAX)) return std::nullopt;
  return pid_t(psn.lowLongOfPSN);
}

std::optional<Entry> lookUp(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // The folder descriptor is held across both reads in lookUpAt, so stat and status describe the
  // same process.
  int dirFd = openProcess(pid);
  if (dirFd < 0) return std::nullopt;
  std::optional<Entry> e = lookUpAt(dirFd, pid);
  close(dirFd);
  return e;
}

std::optional<Entry> lookUp(const ProcessSerialNumber &psn) {
  std::optional<pid_t> pid = pidOf(psn);
  if (!pid) return std::nullopt;
  std::optional<Entry> e = lookUp(*pid);
  // The fixed numbers stand for whatever process has the ID; any other must match in time.
  bool fixed = psn.highLongOfPSN == 0 && psn.lowLongOfPSN <= kCurrentProcess;
  // When a process ends and its ID is reused, the old number fails here because the new process
  // has another start time.
  if (!e || (!fixed && e->startTicks != psn.highLongOfPSN)) return std::nullopt;
  return e;
}

std::optional<Entry> next(pid_t after) {
  std::vector<pid_t> pids;
  DIR *d = opendir("/proc");
  if (!d) return std::nullopt;
  while (struct dirent *ent = readdir(d)) {
    const char *n = ent->d_name;
    // Keeps only decimal names with no leading zero and at most 9 digits, so each fits a pid_t;
    // entries such as "self" are skipped.
    if (*n < '1' || *n > '9' || strspn(n, "0123456789") != strlen(n) || strlen(n) > 9) continue;
    pid_t pid = pid_t(strtol(n, nullptr, 10));
    if (pid > after) pids.push_back(pid);
  }
  closedir(d);
  // readdir returns entries in no set order. Sorting gives the ascending order that lets
  // next(e.pid) carry on an enumeration.
  std::sort(pids.begin(), pids.end());
  // IDs that fail lookUp are skipped: other users' processes, zombies, kernel threads, and
  // processes that ended after the scan.
  for (pid_t pid : pids)
    if (std::optional<Entry> e = lookUp(pid)) return e;
  return std::nullopt;
}

OSErr bundleLocation(const Entry &e, std::string *out) {
  int dirFd = openProcess(e.pid);
  if (dirFd < 0) return procNotFound;
  // Checked again through the same descriptor, and the start time must match e. An ID reused since
  // e was taken gives procNotFound, not another process's executable.
  std::optional<Entry> still = lookUpAt(dirFd, e.pid);
  std::string exe;
  // executableAt reads through the descriptor just checked, so the link belongs to that process.
  OSErr err = !still || still->startTicks != e.startTicks ? OSErr(procNotFound) : executableAt(dirFd, &exe);
  close(dirFd);
  if (err != noErr) return err;
  *out = enclosingApplication(exe);
  return noErr;
}

std::optional<Entry> findByLocation(const std::string &location) {
  // Each step scans /proc again from the previous ID, so the walk sees the processes running at
  // that moment.
  for (std::optional<Entry> e = next(0); e; e = next(e->pid)) {
    std::string where;
    // Processes whose location cannot be read are skipped. The match is on the exact string, so
    // location must be in the same canonical form that bundleLocation returns.
    if (bundleLocation(*e, &where) == noErr && where == location) return e;
  }
  return std::nullopt;
}

}  // namespace cs::proc

using namespace cs;

namespace {

// The process's location as a path and, for a bundle, its Info.plist values.
OSErr locate(const ProcessSerialNumber *psn, std::string *path) {
  // Returns paramErr for a null number and procNotFound for no running process of the caller;
  // otherwise it returns bundleLocation's result.
  if (!psn) return paramErr;
  std::optional<proc::Entry> e = proc::lookUp(*psn);
  if (!e) return procNotFound;
  return proc::bundleLocation(*e, path);
}

ps::CFRef<CFBundleRef> bundleAt(const std::string &path) {
  // Only a location ending in ".app" is opened as a bundle; any other yields an empty reference,
  // and the callers then use their fallbacks.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".app") != 0) return {};
  ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()), true));
  return ps::CFRef<CFBundleRef>(url ? CFBundleCreate(nullptr, url) : nullptr);
}

CFStringRef copyNameAt(const std::string &path) {
  ps::CFRef<CFBundleRef> bundle = bundleAt(path);
  // CFBundleGetValueForInfoDictionaryKey follows the Get rule, so the value is retained below
  // before it is returned under the Copy rule.
  CFTypeRef name = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName")) : nullptr;
  if (name && CFGetTypeID(name) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(name)) > 0)
    return static_cast<CFStringRef>(CFRetain(name));
  // Fallback: the leaf of the location, such as "Foo.app" for a bundle without a non-empty
  // CFBundleName, or "ls" for "/usr/bin/ls".
  std::string leaf = leafName(path);
  std::u16string units = utf8ToUtf16(leaf);  // bytes that are not UTF-8 survive as U+DC80...
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(units.data()), CFIndex(units.size()));
}

OSType signatureAt(const std::string &path) {
  ps::CFRef<CFBundleRef> bundle = bundleAt(path);
  CFTypeRef sig = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleSignature")) : nullptr;
  // Eight zeroed bytes hold the four characters plus the terminator that CFStringGetCString
  // writes.
  char bytes[8] = {};
  // Exactly four characters, each encodable in Mac OS Roman, are packed big-endian: "ABCD" becomes
  // 0x41424344.
  if (sig && CFGetTypeID(sig) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(sig)) == 4 &&
      CFStringGetCString(static_cast<CFStringRef>(sig), bytes, sizeof bytes, kCFStringEncodingMacRoman))
    return (OSType(uint8_t(bytes[0])) << 24) | (OSType(uint8_t(bytes[1])) << 16) | (OSType(uint8_t(bytes[2])) << 8) |
           OSType(uint8_t(bytes[3]));
  return fourcc("????");
}

}  // namespace

extern "C" {

OSErr GetNextProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  PS_GUARD_BEGIN
  pid_t after = 0;
  // kNoProcess starts from the lowest ID. Any other number carries on after its process ID,
  // without checking that this process still runs.
  if (!(PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kNoProcess)) {
    std::optional<pid_t> pid = proc::pidOf(*PSN);
    // A number that stands for no ID gives a parameter error, not the end of the list.
    if (!pid) return paramErr;
    after = *pid;
  }
  std::optional<proc::Entry> e = proc::next(after);
  // procNotFound marks the end of the enumeration.
  if (!e) return procNotFound;
  *PSN = proc::numberOf(*e);
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSErr GetCurrentProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> e = proc::lookUp(getpid());
  if (!e) return procNotFound;  // /proc is not mounted
  *PSN = proc::numberOf(*e);
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSErr GetFrontProcess(ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  PS_GUARD_BEGIN
  if (std::optional<ProcessSerialNumber> front = front::recorded()) {
    if (std::optional<proc::Entry> e = proc::lookUp(*front)) {
      *PSN = proc::numberOf(*e);
      return noErr;
    }
  }
  return GetCurrentProcess(PSN);
  PS_GUARD_END(procNotFound)
}

OSErr SetFrontProcess(const ProcessSerialNumber *PSN) {
  if (!PSN) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> e = proc::lookUp(*PSN);
  if (!e) return procNotFound;
  // Only a running process of the caller is recorded, with its full number, so a later process
  // with the same ID is not taken for it.
  return front::record(proc::numberOf(*e));
  PS_GUARD_END(ioErr)
}

OSErr SameProcess(const ProcessSerialNumber *PSN1, const ProcessSerialNumber *PSN2, Boolean *result) {
  if (!PSN1 || !PSN2 || !result) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> a = proc::lookUp(*PSN1), b = proc::lookUp(*PSN2);
  if (!a || !b) return procNotFound;
  *result = a->pid == b->pid && a->startTicks == b->startTicks;
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSStatus GetProcessPID(const ProcessSerialNumber *psn, pid_t *pid) {
  if (!psn || !pid) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> e = proc::lookUp(*psn);
  if (!e) return procNotFound;
  *pid = e->pid;
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber *psn) {
  if (!psn) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> e = proc::lookUp(pid);
  if (!e) return procNotFound;
  *psn = proc::numberOf(*e);
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSStatus GetProcessBundleLocation(const ProcessSerialNumber *psn, FSRef *location) {
  if (!psn || !location) return paramErr;
  PS_GUARD_BEGIN
  std::string path;
  OSErr err = locate(psn, &path);
  if (err != noErr) return err;
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr) return fnfErr;
  *location = ref;
  return noErr;
  PS_GUARD_END(procNotFound)
}

OSStatus CopyProcessName(const ProcessSerialNumber *psn, CFStringRef *name) {
  // Cleared before validation, so every failure returns with *name null.
  if (name) *name = nullptr;
  if (!psn || !name) return paramErr;
  PS_GUARD_BEGIN
  std::string path;
  OSErr err = locate(psn, &path);
  if (err != noErr) return err;
  *name = copyNameAt(path);
  // A failed string creation is reported as memFullErr.
  return *name ? OSStatus(noErr) : OSStatus(memFullErr);
  PS_GUARD_END(procNotFound)
}

OSErr GetProcessInformation(const ProcessSerialNumber *PSN, ProcessInfoRec *info) {
  // processInfoLength must equal this structure's size; any other value is paramErr.
  if (!PSN || !info || info->processInfoLength != sizeof(ProcessInfoRec)) return paramErr;
  PS_GUARD_BEGIN
  std::optional<proc::Entry> e = proc::lookUp(*PSN);
  if (!e) return procNotFound;
  std::string path;
  OSErr err = proc::bundleLocation(*e, &path);
  if (err != noErr) return err;
  // The caller's name and ref buffer pointers are carried into the zeroed result, so the final
  // assignment keeps them.
  StringPtr nameBuffer = info->processName;
  FSRefPtr refBuffer = info->processAppRef;
  ProcessInfoRec out = {};
  out.processInfoLength = sizeof(ProcessInfoRec);
  out.processName = nameBuffer;
  out.processAppRef = refBuffer;
  out.processNumber = proc::numberOf(*e);
  out.processType = fourcc("APPL");
  out.processSignature = signatureAt(path);
  // processLauncher stays zero when the parent is not one of the caller's processes or has ended.
  if (std::optional<proc::Entry> parent = proc::lookUp(e->parent)) out.processLauncher = proc::numberOf(*parent);
  // The low 32 bits of the start time in clock ticks since boot, not a calendar date.
  out.processLaunchDate = e->startTicks;
  // The ref buffer is filled before the name. On failure, only that buffer has been written and
  // *info keeps its other fields.
  if (refBuffer && FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), refBuffer, nullptr) != noErr)
    return fnfErr;
  if (nameBuffer) {
    nameBuffer[0] = 0;
    ps::CFRef<CFStringRef> name(copyNameAt(path));
    CFIndex length = name ? CFStringGetLength(name) : 0;
    CFIndex used = 0;
    if (length > 0)
      CFStringGetBytes(name, CFRangeMake(0, length), kCFStringEncodingMacRoman, '?', false, nameBuffer + 1, 31, &used);
    nameBuffer[0] = UInt8(used);
  }
  *info = out;
  return noErr;
  PS_GUARD_END(procNotFound)
}

}  // extern "C"
