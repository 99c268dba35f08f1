// Debugging.cpp: DebugStr and Debugger write their message to standard error.
#include <CoreServices/Debugging.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void writeAll(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, p, n);
    // A write interrupted before any output is retried; an error or zero-byte write gives up
    // silently.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

extern "C" void DebugStr(ConstStr255Param debuggerMsg) {
  if (!debuggerMsg) return;
  char line[257];
  // The first byte is the Pascal length, at most 255, so the text plus its newline fits the
  // 257-byte buffer.
  size_t n = debuggerMsg[0];
  memcpy(line, debuggerMsg + 1, n);
  line[n] = '\n';
  writeAll(line, n + 1);
}

extern "C" void Debugger(void) {
  static const char msg[] = "Debugger() was called\n";
  writeAll(msg, sizeof msg - 1);
}
