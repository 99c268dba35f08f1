// probe.h: runs every registry operation once against the current registry file and reports
// each result, and whether every caller buffer's guard area stayed intact, as name=value pairs.
// The bad-input tests run it in process, and in a child (ledger_agent probe) where the peak
// memory of the whole run is measured.
#pragma once

#include "system_support.h"

#include <map>
#include <string>
#include <vector>

namespace systest {

// A caller buffer of n bytes, filled with a fill byte, followed by a guard area.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t n, unsigned char fill = 0x5A) : n_(n), bytes_(n + kGuard, kMarker) {
    std::memset(bytes_.data(), fill, n);
  }
  void *data() { return bytes_.data(); }
  template <class T>
  T *as() {
    return reinterpret_cast<T *>(bytes_.data());
  }
  bool guardIntact() const {
    for (size_t i = n_; i < bytes_.size(); ++i)
      if (bytes_[i] != kMarker) return false;
    return true;
  }
  // True when the usable bytes still hold what was put there before the call.
  bool sameAs(const void *before) const { return std::memcmp(bytes_.data(), before, n_) == 0; }

 private:
  static constexpr size_t kGuard = 64;
  static constexpr unsigned char kMarker = 0xA5;
  size_t n_;
  std::vector<unsigned char> bytes_;
};

using ProbeResults = std::map<std::string, long>;

// The name field of a record: the text, or, when it is 32 bytes or longer, its first 32
// bytes with no terminator (a caller's unterminated field).
inline void setName(MCARec *r, const std::string &name) {
  std::memset(r->name, 0, sizeof r->name);
  std::memcpy(r->name, name.data(), name.size() < sizeof r->name ? name.size() : sizeof r->name);
}

// The read operations. Keys: the operation's result, and <op>.guard (1 when the guard area
// after its output stayed intact), <op>.untouched (1 when its output is as it was before).
inline void probeReads(const std::string &key, const std::string &name, ProbeResults &out) {
  const char *k = key.c_str();
  {
    GuardedBuffer b(sizeof(MCARec), 0);
    setName(b.as<MCARec>(), name);
    MCARec before = *b.as<MCARec>();
    out["read"] = PL(MCARecRead)(k, b.as<MCARec>());
    out["read.guard"] = b.guardIntact();
    out["read.untouched"] = b.sameAs(&before);
  }
  {
    GuardedBuffer b(8 * sizeof(MCARec));
    std::vector<unsigned char> before(8 * sizeof(MCARec), 0x5A);
    out["arrayread"] = PL(MCARecArrayRead)(k, 8, b.as<MCARec>());
    out["arrayread.guard"] = b.guardIntact();
    out["arrayread.untouched"] = b.sameAs(before.data());
  }
  {
    GuardedBuffer b(4);
    const unsigned char before[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    // The name must fit the field for the item read to look at the registry at all.
    out["itemread"] = PL(MCARecItemRead)(k, name.c_str(), kMCAItemVersion, b.data());
    out["itemread.guard"] = b.guardIntact();
    out["itemread.untouched"] = b.sameAs(before);
  }
  out["count"] = PL(MCARecGetCount)(k);
  out["allcount"] = PL(MCARecGetAllCount)();
  {
    GuardedBuffer b(64 * sizeof(MCAKeyedRec));
    out["allread"] = PL(MCARecAllRead)(64, b.as<MCAKeyedRec>());
    out["allread.guard"] = b.guardIntact();
  }
  {
    GuardedBuffer b(sizeof(MCAKeyedRec));
    std::vector<unsigned char> before(sizeof(MCAKeyedRec), 0x5A);
    out["withapp"] = PL(MCARecReadWithApp)(k, name.c_str(), b.as<MCAKeyedRec>());
    out["withapp.guard"] = b.guardIntact();
    out["withapp.untouched"] = b.sameAs(before.data());
  }
  {
    GuardedBuffer b(8 * sizeof(MCARec));
    out["core"] = PL(MCARecArrayReadCore)(k, 8, b.as<MCARec>(), nullptr, 0, 0, 0, 0, false);
    out["core.guard"] = b.guardIntact();
  }
}

// The changing operations, each on a record that is not in the registry (so that, on a file
// that loads, each one changes it in a known way).
inline void probeWrites(const std::string &key, ProbeResults &out) {
  const char *k = key.c_str();
  MCARec fresh = makeRec("probe-new", "USA", "EN", "420", 7);
  MCARec pair[2] = {makeRec("probe-a", "JPN", "JA", "100", 1), makeRec("probe-b", "FRA", "FR", "200", 2)};
  const char value[4] = {'9', '9', '9', 0};
  out["write"] = PL(MCARecWrite)(k, &fresh);
  out["arraywrite"] = PL(MCARecArrayWrite)(k, 2, pair);
  out["itemwrite"] = PL(MCARecItemWrite)(k, "probe-item", kMCAItemVersion, value);
  MCAAppInfo block;
  std::memset(&block, 0, sizeof block);
  std::memcpy(block.creator, "TvLf", 4);
  out["appinfo"] = PL(MCARecWriteAppInfo)(k, "probe-new", &block);
  out["delete"] = PL(MCARecDelete)(k, &fresh);
  out["arraydelete"] = PL(MCARecArrayDelete)(k, 2, pair);
  out["alldelete"] = PL(MCARecAllDelete)(k);
}

inline std::string formatResults(const ProbeResults &r) {
  std::string s;
  for (const auto &[k, v] : r) s += k + "=" + std::to_string(v) + "\n";
  return s;
}

inline ProbeResults parseResults(const std::string &text) {
  ProbeResults r;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) r[line.substr(0, eq)] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
    start = end + 1;
  }
  return r;
}

// True when every <op>.guard of the results is 1.
inline bool guardsIntact(const ProbeResults &r) {
  for (const auto &[op, value] : r)
    if (op.size() > 6 && op.compare(op.size() - 6, 6, ".guard") == 0 && value != 1) return false;
  return true;
}

// What every operation answers when the registry file exists but does not load: each
// read and each change fails with its failure value, and every guard stays intact.
inline ProbeResults unloadableResults(bool withWrites) {
  ProbeResults r{{"read", 0},     {"arrayread", -1}, {"itemread", 0}, {"count", 0},
                 {"allcount", 0}, {"allread", 0},    {"withapp", 0},  {"core", -1}};
  for (const char *op : {"read", "arrayread", "itemread", "allread", "withapp", "core"})
    r[std::string(op) + ".guard"] = 1;
  for (const char *op : {"read", "arrayread", "itemread", "withapp"}) r[std::string(op) + ".untouched"] = 1;
  if (withWrites) {
    for (const char *op : {"write", "arraywrite", "itemwrite", "appinfo", "delete"}) r[op] = 0;
    r["arraydelete"] = -1;
    r["alldelete"] = -1;
  }
  return r;
}

}  // namespace systest
