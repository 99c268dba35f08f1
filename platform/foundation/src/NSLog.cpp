// NSLog.cpp: the console log, one line per message on standard error.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Defined with NSProcessInfo.
std::string PSProcessNameUTF8();

namespace {

// When ps::utf8 yields no value, the message part becomes empty, so the prefix is still written
// rather than the whole line being lost.
std::string utf8(CFStringRef s) { return ps::utf8(s).value_or(""); }

// "2026-12-11 11:08:00.123 name[pid:tid] "
std::string linePrefix() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  char when[64];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  char head[128];
  // Nanoseconds divided by 1000000 give whole milliseconds, 0 to 999, padded to three digits:
  // 5123456 ns prints as ".005".
  snprintf(head, sizeof head, "%s.%03ld ", when, ts.tv_nsec / 1000000);
  char ids[64];
  // The thread id comes from the gettid system call, so lines from different threads of one
  // process can be told apart.
  snprintf(ids, sizeof ids, "[%d:%ld] ", static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  return head + PSProcessNameUTF8() + ids;
}

void writeLine(const std::string &line) {
  const char *p = line.data();
  size_t n = line.size();
  while (n > 0) {
    // write may take fewer bytes than asked, so the loop advances past what was written; EINTR
    // retries, and any other error silently drops the rest.
    ssize_t w = write(STDERR_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void NSLogv(CFStringRef format, va_list args) {
  if (!format) return;
  try {
    ps::CFRef<CFStringRef> message(CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, args));
    std::string line = linePrefix() + utf8(message.get());
    // A newline is added only when missing, so a message that already ends in "\n" gets exactly
    // one.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    writeLine(line);
  } catch (const std::exception &e) {
    ps::logEscapedException(__func__, &e);
  } catch (...) {
    ps::logEscapedException(__func__, nullptr);
  }
}

void NSLog(CFStringRef format, ...) {
  va_list ap;
  va_start(ap, format);
  NSLogv(format, ap);
  va_end(ap);
}

// ---- Reports of exceptions caught inside operations ------------------------------------

void ps::reportOperationException(const char *fullName, int line, const std::exception *e) {
  try {
    const auto *ns = dynamic_cast<const NSException *>(e);
    // For anything but an NSException, the reason is the what() text, or "an unknown exception"
    // when e is null, under the generic exception name.
    ps::CFRef<CFStringRef> whatText(
        !ns ? CFStringCreateWithCString(nullptr, e ? e->what() : "an unknown exception", kCFStringEncodingUTF8)
            : nullptr);
    CFStringRef name = ns ? ns->name() : NSGenericException;
    CFStringRef reason = ns ? ns->reason() : whatText.get();
    NSLog(CFSTR("%s Line:%i \nSorry, Exception raised. \n\t name:%@ \n\t reason:%@"), fullName ? fullName : "?", line,
          name, reason);
  } catch (...) {
    // The report itself must never throw out of a guard.
  }
}
