// AETransport.cpp: Apple events between processes of one user over Unix-domain sockets.
//
// A process that has installed a handler listens on "ae-<pid>.sock" in the per-user runtime
// folder, with a listen backlog of kAEMaxPendingEvents: the kernel holds that many waiting
// connections and refuses further ones (EAGAIN to a non-blocking connect), so a flood of
// senders costs the receiver bounded memory and the senders an error. The receiver reads and
// handles one connection at a time when its event loop runs, refuses peers of another user
// (SO_PEERCRED), and writes the reply on the same connection. The messages are described in
// docs/apple-events.md.
#include "AEFlatten.hpp"
#include "AETransport.hpp"
#include "CSInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace cs::ae {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMessageMagic = 0x61654D53;  // "aeMS"
constexpr uint16_t kMessageVersion = 1;
constexpr size_t kMessageHeaderSize = 16;
enum MessageKind : uint16_t { kEventMessage = 1, kReplyMessage = 2 };

// How long a receiver waits for the rest of a message once a sender has connected, and how
// long it tries to write a reply to a sender that does not read it.
constexpr double kPeerSeconds = 5.0;
// Connections a process keeps open for replies sent with kAEQueueReply.
constexpr size_t kMaxQueuedReplies = 64;
constexpr double kDefaultTimeoutSeconds = 60.0;

std::optional<sockaddr_un> socketAddress(const Target &t) {
  std::optional<std::string> dir = runtimeFolder();
  if (!dir) return std::nullopt;
  std::string path = *dir + (t.kind == Target::System ? "/ae-system.sock" : "/ae-" + std::to_string(t.pid) + ".sock");
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool processExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// ---- Messages ---------------------------------------------------------------------------

void putBE(std::string &s, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}
uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string message(MessageKind kind, int32_t status, const std::string &payload) {
  std::string m;
  m.reserve(kMessageHeaderSize + payload.size());
  putBE(m, kMessageMagic, 4);
  putBE(m, kMessageVersion, 2);
  putBE(m, kind, 2);
  putBE(m, uint32_t(status), 4);
  putBE(m, uint32_t(payload.size()), 4);
  m += payload;
  return m;
}

// Milliseconds left before the deadline for poll (-1: no deadline).
int msLeft(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Waits until fd is ready for events or the deadline passes: noErr (also when a signal cut
// the wait short: the caller tries again), errAETimeout, or connectionInvalid.
OSErr waitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
  pollfd p = {fd, events, 0};
  int r = poll(&p, 1, msLeft(deadline));
  if (r == 0) return errAETimeout;
  if (r < 0 && errno != EINTR) return connectionInvalid;
  return noErr;
}

// Writes everything; noErr, errAETimeout, or connectionInvalid when the peer went away.
OSErr writeAll(int fd, const std::string &bytes, std::optional<Clock::time_point> deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (OSErr err = waitFor(fd, POLLOUT, deadline)) return err;
      continue;
    }
    return connectionInvalid;
  }
  return noErr;
}

OSErr readAll(int fd, uint8_t *out, size_t size, std::optional<Clock::time_point> deadline) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = recv(fd, out + done, size - done, 0);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n == 0) return connectionInvalid;  // the peer closed
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (OSErr err = waitFor(fd, POLLIN, deadline)) return err;
      continue;
    }
    return connectionInvalid;
  }
  return noErr;
}

struct Message {
  MessageKind kind;
  int32_t status;
  std::string payload;
};

// Reads one message; errAECorruptData for a header of another format, version or size.
OSErr readMessage(int fd, std::optional<Clock::time_point> deadline, Message *m) {
  uint8_t h[kMessageHeaderSize];
  OSErr err = readAll(fd, h, sizeof h, deadline);
  if (err != noErr) return err;
  uint32_t length = be32(h + 12);
  if (be32(h) != kMessageMagic || ((h[4] << 8) | h[5]) != kMessageVersion || length > uint32_t(kAEMaxFlattenedSize))
    return errAECorruptData;
  m->kind = MessageKind((h[6] << 8) | h[7]);
  m->status = int32_t(be32(h + 8));
  m->payload.assign(length, '\0');
  return readAll(fd, reinterpret_cast<uint8_t *>(m->payload.data()), length, deadline);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// ---- The process's listening socket and queued replies -----------------------------------

struct QueuedReply {
  int fd;
  std::optional<Clock::time_point> deadline;
};

struct State {
  std::mutex lock;
  int listenFd = -1;
  pid_t owner = 0;  // the process that listens: a child after fork() inherits the fd, not the role
  std::string path;
  std::vector<QueuedReply> queued;
  bool exitHook = false;
};

State &state() {
  static State *s = new State();  // never destroyed: events may be handled during exit
  return *s;
}

// Forgets what a parent process left behind (called with the lock held).
void adoptAfterFork(State &s) {
  if (s.owner == getpid()) return;
  if (s.listenFd >= 0) close(s.listenFd);
  for (QueuedReply &q : s.queued) close(q.fd);
  s.listenFd = -1;
  s.queued.clear();
  s.path.clear();
  s.owner = getpid();
}

void removeSocketAtExit() {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.owner == getpid() && !s.path.empty()) unlink(s.path.c_str());
}

std::optional<Clock::time_point> deadlineFor(SInt32 ticks) {
  if (ticks == kNoTimeOut) return std::nullopt;
  double seconds = ticks == kAEDefaultTimeout || ticks < 0 ? kDefaultTimeoutSeconds : ticks / 60.0;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<Clock::time_point> peerDeadline() {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPeerSeconds));
}

// Reads an event from an accepted connection, handles it and writes the reply.
void serve(int fd) {
  Fd conn(fd);
  struct ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) return;
  Message m;
  if (readMessage(fd, peerDeadline(), &m) != noErr || m.kind != kEventMessage) return;
  int mode = m.status;
  if (mode < kAENoReply || mode > kAEWaitReply) return;
  std::optional<Item> it = unflatten(reinterpret_cast<const uint8_t *>(m.payload.data()), m.payload.size());
  if (!it || it->type != typeAppleEvent) return;
  AppleEvent event, reply;
  AEInitializeDesc(&reply);
  if (makeDesc(it->type, it->data, &event) != noErr) return;
  m.payload.clear();
  if (mode != kAENoReply && makeReply(&event, &reply) != noErr) {
    AEDisposeDesc(&event);
    return;
  }
  OSErr status = dispatch(&event, &reply);
  AEDisposeDesc(&event);
  if (mode != kAENoReply) {
    std::optional<std::string> flat = flatten(typeAppleEvent, dataOf(reply).value_or(std::string()));
    // A sender that has gone away, or stopped reading, loses its reply; the receiver goes on.
    if (flat) writeAll(fd, message(kReplyMessage, status, *flat), peerDeadline());
  }
  AEDisposeDesc(&reply);
}

// Hands a reply that arrived for an event sent with kAEQueueReply to the answer handler.
void deliverQueuedReply(int fd) {
  Fd conn(fd);
  Message m;
  if (readMessage(fd, peerDeadline(), &m) != noErr || m.kind != kReplyMessage) return;
  std::optional<Item> it = unflatten(reinterpret_cast<const uint8_t *>(m.payload.data()), m.payload.size());
  if (!it || it->type != typeAppleEvent) return;
  AppleEvent answer, none;
  AEInitializeDesc(&none);
  if (makeDesc(it->type, it->data, &answer) != noErr) return;
  dispatch(&answer, &none);
  AEDisposeDesc(&answer);
}

}  // namespace

std::optional<pid_t> psnToPid(const ProcessSerialNumber &psn) {
  if (psn.highLongOfPSN == 0) {
    if (psn.lowLongOfPSN == kCurrentProcess) return getpid();
    return std::nullopt;
  }
  // The Process Manager checks the number's start time, so a number never names a later
  // process that reuses the ID.
  pid_t pid = 0;
  if (GetProcessPID(&psn, &pid) != noErr) return std::nullopt;
  return pid;
}

OSErr resolveTarget(DescType type, const std::string &data, Target *out) {
  if (type == typeKernelProcessID) {
    if (data.size() != sizeof(int32_t)) return errAEWrongDataType;
    int32_t pid;
    memcpy(&pid, data.data(), sizeof pid);
    if (pid == getpid()) {
      out->kind = Target::Self;
      return noErr;
    }
    if (!processExists(pid)) return procNotFound;
    out->kind = Target::Process;
    out->pid = pid;
    return noErr;
  }
  if (type == typeProcessSerialNumber) {
    if (data.size() != sizeof(ProcessSerialNumber)) return errAEWrongDataType;
    ProcessSerialNumber psn;
    memcpy(&psn, data.data(), sizeof psn);
    if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kSystemProcess) {
      out->kind = Target::System;
      return noErr;
    }
    std::optional<pid_t> pid = psnToPid(psn);
    if (!pid) return procNotFound;
    out->kind = *pid == getpid() ? Target::Self : Target::Process;
    out->pid = *pid;
    return noErr;
  }
  return errAEUnknownAddressType;
}

void startListening() {
  State &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  adoptAfterFork(s);
  if (s.listenFd >= 0) return;
  Target self{Target::Process, getpid()};
  std::optional<sockaddr_un> addr = socketAddress(self);
  if (!addr) return;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return;
  unlink(addr->sun_path);  // left by an earlier process of this ID
  if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr) != 0) return;
  chmod(addr->sun_path, 0600);
  if (listen(fd.get(), kAEMaxPendingEvents) != 0) {
    unlink(addr->sun_path);
    return;
  }
  s.listenFd = fd.release();
  s.path = addr->sun_path;
  if (!s.exitHook) {
    s.exitHook = true;
    atexit(removeSocketAtExit);
  }
}

OSErr sendRemote(const Target &target, const std::string &flatEvent, int mode, SInt32 timeOutInTicks,
                 std::string *reply, OSErr *replyStatus) {
  std::optional<Clock::time_point> deadline = deadlineFor(timeOutInTicks);
  std::optional<sockaddr_un> addr = socketAddress(target);
  if (!addr) return target.kind == Target::System ? procNotFound : connectionInvalid;
  if (mode == kAEQueueReply) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    adoptAfterFork(s);
    if (s.queued.size() >= kMaxQueuedReplies) return memFullErr;
  }
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return connectionInvalid;
  if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr) != 0) {
    if (errno == EAGAIN) return memFullErr;  // the receiver's queue is full
    if (target.kind == Target::System) return procNotFound;
    return processExists(target.pid) ? connectionInvalid : procNotFound;
  }
  OSErr err = writeAll(fd.get(), message(kEventMessage, mode, flatEvent), deadline);
  if (err != noErr) return err;
  if (mode == kAENoReply) return noErr;
  if (mode == kAEQueueReply) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    adoptAfterFork(s);
    s.queued.push_back(QueuedReply{fd.release(), deadline});
    return noErr;
  }
  Message m;
  err = readMessage(fd.get(), deadline, &m);
  if (err != noErr) return err;
  if (m.kind != kReplyMessage) return errAECorruptData;
  *reply = std::move(m.payload);
  *replyStatus = OSErr(m.status);
  return noErr;
}

bool processOne(double timeoutSeconds) {
  State &s = state();
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> g(s.lock);
    adoptAfterFork(s);
    // Queued replies whose time is up are given up.
    auto now = Clock::now();
    for (size_t i = 0; i < s.queued.size();) {
      if (s.queued[i].deadline && *s.queued[i].deadline <= now) {
        close(s.queued[i].fd);
        s.queued.erase(s.queued.begin() + long(i));
      } else {
        ++i;
      }
    }
    if (s.listenFd >= 0) fds.push_back(pollfd{s.listenFd, POLLIN, 0});
    for (const QueuedReply &q : s.queued) fds.push_back(pollfd{q.fd, POLLIN, 0});
  }
  int ms = timeoutSeconds < 0 ? -1 : int(timeoutSeconds * 1000 + 0.5);
  if (timeoutSeconds > 0 && ms == 0) ms = 1;
  int r = poll(fds.data(), fds.size(), ms);
  if (r <= 0) return false;
  for (const pollfd &p : fds) {
    if (!p.revents) continue;
    bool listening;
    {
      std::lock_guard<std::mutex> g(s.lock);
      listening = p.fd == s.listenFd;
      if (!listening) {
        // Claimed under the lock, so that two threads running the loop never share one.
        auto it = std::find_if(s.queued.begin(), s.queued.end(), [&](const QueuedReply &q) { return q.fd == p.fd; });
        if (it == s.queued.end()) continue;
        s.queued.erase(it);
      }
    }
    if (!listening) {
      deliverQueuedReply(p.fd);
      return true;
    }
    int conn = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) continue;
    serve(conn);
    return true;
  }
  return false;
}

}  // namespace cs::ae
