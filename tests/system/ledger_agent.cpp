// ledger_agent.cpp: the helper program of the registry's system tests. It loads the
// ProductLedger bundle with dlopen, as an installer does, and runs one command against the
// registry of $PLATFORM_LOCAL_DOMAIN:
//
//   ledger_agent [options] write <prefix> <keys> <first> <last>
//       writes records first..last-1 with MCARecWrite; prints "ready" once the bundle is
//       loaded, then the number of each record whose write returned 1, one a line, as soon as
//       it returns (so that a parent killing it knows what was confirmed).
//   ledger_agent [options] distinct <prefix> <keys> <count>
//       waits until its standard input closes, then writes count distinct records.
//   ledger_agent [options] reader <capacity> <stop file>
//       until the stop file exists, loops over MCARecGetAllCount and MCARecAllRead (with room
//       for capacity entries), pausing between rounds; fails when either answers a
//       failure value or the count goes down; prints the number of rounds and of rises seen.
//   ledger_agent [options] op <operation> <key> [<name>]
//       one operation: write, delete, alldelete, itemwrite, read, count, allcount; prints
//       "result=<n>".
//   ledger_agent [options] probe <key> <name> [writes]
//       every operation once (tests/system/probe.h), printing name=value lines.
//
// Options: --fsize <bytes> limits the size of files the process may write (RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write fails with EFBIG); --user <uid> drops to that user and
// group before anything else.
//
// Exit status: 0 success, 3 an operation failed, 4 a reader saw a violation, 2 usage.
#include "probe.h"

#include <grp.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <string>

using namespace systest;

namespace {

void say(const std::string &line) {
  std::string s = line + "\n";
  ssize_t ignored = write(1, s.data(), s.size());
  (void)ignored;
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: ledger_agent [--fsize N] [--user UID] command ...\n");
  std::exit(2);
}

void waitForRelease() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

int writeCommand(const std::string &prefix, int keys, long first, long last) {
  auto write = PL(MCARecWrite);
  say("ready");
  for (long i = first; i < last; ++i) {
    MCARec r = recordFor(prefix, i);
    if (write(keyFor(i, keys).c_str(), &r) != 1) {
      std::fprintf(stderr, "ledger_agent: MCARecWrite of %s failed\n", r.name);
      return 3;
    }
    say(std::to_string(i));
  }
  return 0;
}

int distinctCommand(const std::string &prefix, int keys, long count) {
  auto write = PL(MCARecWrite);
  waitForRelease();
  int failures = 0;
  for (long i = 0; i < count; ++i) {
    MCARec r = recordFor(prefix, i);
    if (write(keyFor(i, keys).c_str(), &r) != 1) {
      std::fprintf(stderr, "ledger_agent: MCARecWrite of %s failed\n", r.name);
      ++failures;
    }
  }
  return failures ? 3 : 0;
}

int readerCommand(long capacity, const std::string &stopFile) {
  auto allCount = PL(MCARecGetAllCount);
  auto allRead = PL(MCARecAllRead);
  std::vector<MCAKeyedRec> entries(static_cast<size_t>(capacity));
  long previous = 0, loops = 0, rises = 0;
  while (access(stopFile.c_str(), F_OK) != 0) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long n = allCount();
    if (n <= 0 || n < previous) {
      std::fprintf(stderr, "ledger_agent: MCARecGetAllCount answered %ld after %ld (loop %ld)\n", n, previous, loops);
      return 4;
    }
    const long r = allRead(static_cast<SInt32>(capacity), entries.data());
    // The read's snapshot is at least as new as the count's.
    if (r <= 0 || r < n) {
      std::fprintf(stderr, "ledger_agent: MCARecAllRead answered %ld after a count of %ld (loop %ld)\n", r, n, loops);
      return 4;
    }
    if (r > previous) ++rises;
    previous = r;
    ++loops;
    // A pause between rounds, four times as long as the round itself (10 ms at least), leaves
    // most of the machine to the writers being watched, however slow the build makes a load.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long roundUs = (now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000;
    usleep(static_cast<useconds_t>(std::max(10000L, 4 * roundUs)));
  }
  say("loops=" + std::to_string(loops) + " rises=" + std::to_string(rises) + " last=" + std::to_string(previous));
  return 0;
}

int opCommand(const std::string &op, const std::string &key, const std::string &name) {
  const char *k = key.c_str();
  MCARec r = recordFor(name, 0);
  setName(&r, name);
  long result;
  if (op == "write") {
    result = PL(MCARecWrite)(k, &r);
  } else if (op == "delete") {
    result = PL(MCARecDelete)(k, &r);
  } else if (op == "alldelete") {
    result = PL(MCARecAllDelete)(k);
  } else if (op == "itemwrite") {
    const char value[4] = {'7', '7', '7', 0};
    result = PL(MCARecItemWrite)(k, name.c_str(), kMCAItemVersion, value);
  } else if (op == "read") {
    result = PL(MCARecRead)(k, &r);
  } else if (op == "count") {
    result = PL(MCARecGetCount)(k);
  } else if (op == "allcount") {
    result = PL(MCARecGetAllCount)();
  } else {
    usage();
  }
  say("result=" + std::to_string(result));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int a = 1;
  while (a + 1 < argc && argv[a][0] == '-' && argv[a][1] == '-') {
    std::string opt = argv[a];
    if (opt == "--fsize") {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = std::strtoul(argv[a + 1], nullptr, 10);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
        std::perror("ledger_agent: setrlimit");
        return 2;
      }
    } else if (opt == "--user") {
      const uid_t uid = static_cast<uid_t>(std::strtoul(argv[a + 1], nullptr, 10));
      if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
        std::perror("ledger_agent: dropping privileges");
        return 2;
      }
    } else {
      usage();
    }
    a += 2;
  }
  if (a >= argc) usage();
  const std::string command = argv[a];
  const int rest = argc - a - 1;
  char **args = argv + a + 1;
  ledgerHandle();
  if (command == "write" && rest == 4)
    return writeCommand(args[0], std::atoi(args[1]), std::atol(args[2]), std::atol(args[3]));
  if (command == "distinct" && rest == 3) return distinctCommand(args[0], std::atoi(args[1]), std::atol(args[2]));
  if (command == "reader" && rest == 2) return readerCommand(std::atol(args[0]), args[1]);
  if (command == "op" && (rest == 2 || rest == 3)) return opCommand(args[0], args[1], rest == 3 ? args[2] : "");
  if (command == "probe" && (rest == 2 || rest == 3)) {
    ProbeResults r;
    probeReads(args[0], args[1], r);
    if (rest == 3) probeWrites(args[0], r);
    say(formatResults(r));
    return 0;
  }
  usage();
}
