// registry_load_fuzz.cpp: the registry file, as any bytes, loaded through ProductLedger's
// exported reads and one change, under libFuzzer.
//
// The input becomes com.talvo.MCA.plist in a scratch local domain; the bundle is loaded with
// dlopen, as a host loads it. Besides memory safety, checks that
//   - reads never change the file, never write past a caller's buffer, and answer only the
//     values their operation can answer (the failure values when the file does not load);
//   - every C string a read hands back ends inside its field;
//   - a change of a file that does not load fails and leaves it byte for byte; a change of a
//     file that loads keeps everything else the file held.
#include <ProductLedger/ProductLedger.h>

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void *gLedger = nullptr;
std::string gDomain;
std::string gRegistry;

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "registry_load_fuzz: %s\n", what);
  std::abort();
}

template <class F>
F fn(const char *name) {
  void *p = dlsym(gLedger, name);
  if (!p) broken(name);
  return reinterpret_cast<F>(p);
}
#define PL(name) fn<decltype(&name)>(#name)

void removeDomain() {
  std::string cmd = "rm -rf '" + gDomain + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "registry_load_fuzz: could not remove %s\n", gDomain.c_str());
}

// The file's bytes; "" when it cannot be read.
std::string readAll(const std::string &path) {
  std::string out;
  ps::readFile(path, out);
  return out;
}

void writeAll(const std::string &path, const uint8_t *data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) broken("cannot write the registry file");
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) broken("cannot write the registry file");
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// A caller's buffer followed by a guard area.
struct Guarded {
  explicit Guarded(size_t n) : size(n), bytes(n + 64, 0xA5) { std::memset(bytes.data(), 0, n); }
  template <class T>
  T *as() {
    return reinterpret_cast<T *>(bytes.data());
  }
  void *data() { return bytes.data(); }
  void check(const char *what) const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != 0xA5) broken(what);
  }
  size_t size;
  std::vector<unsigned char> bytes;
};

bool terminated(const char *field, size_t size) { return memchr(field, 0, size) != nullptr; }

// The product keys of a tree that loads as a dictionary, as UTF-8 C strings.
std::vector<std::string> keysOf(CFDictionaryRef root) {
  std::vector<std::string> out;
  const CFIndex n = CFDictionaryGetCount(root);
  std::vector<const void *> keys(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(root, keys.data(), nullptr);
  for (const void *k : keys) {
    if (CFGetTypeID(k) != CFStringGetTypeID()) continue;
    char text[256];
    if (CFStringGetCString(static_cast<CFStringRef>(k), text, sizeof text, kCFStringEncodingUTF8)) out.push_back(text);
    if (out.size() == 4) break;
  }
  return out;
}

// True when the key's array in the tree holds a dictionary whose "name" is the string the
// registry makes of the C string.
bool namedInFile(CFDictionaryRef root, const char *key, const char *name) {
  ps::CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  ps::CFRef<CFStringRef> n(PL(CFStringCreateWithGenericCString)(name));
  if (!k || !n) return false;
  CFTypeRef array = CFDictionaryGetValue(root, k);
  if (!array || CFGetTypeID(array) != CFArrayGetTypeID()) return false;
  for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(array)); ++i) {
    CFTypeRef e = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), i);
    if (CFGetTypeID(e) != CFDictionaryGetTypeID()) continue;
    CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(e), CFSTR("name"));
    if (v && CFEqual(v, n)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char tmpl[] = "/dev/shm/registry-fuzz-XXXXXX";
  char fallback[] = "/tmp/registry-fuzz-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) dir = mkdtemp(fallback);
  if (!dir) broken("no scratch folder");
  gDomain = dir;
  setenv("PLATFORM_LOCAL_DOMAIN", gDomain.c_str(), 1);
  setenv("HOME", gDomain.c_str(), 1);
  mkdir((gDomain + "/Library").c_str(), 0755);
  mkdir((gDomain + "/Library/Preferences").c_str(), 0755);
  gRegistry = gDomain + "/Library/Preferences/com.talvo.MCA.plist";
  std::atexit(removeDomain);
  gLedger = dlopen(LEDGER_BUNDLE_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
  if (!gLedger) broken(dlerror());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  writeAll(gRegistry, data, size);
  const std::string bytes(reinterpret_cast<const char *>(data), size);

  // What the file holds, read directly: a dictionary root or not.
  ps::CFRef<CFDataRef> input(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
  // The registry reads with the lenient reader (integers out of range do not fail the file).
  ps::CFRef<CFPropertyListRef> tree(
      PSPropertyListCreateCountingLosses(nullptr, input, kCFPropertyListImmutable, nullptr, nullptr));
  const bool loads = tree && CFGetTypeID(tree) == CFDictionaryGetTypeID();
  std::vector<std::string> keys = loads ? keysOf(static_cast<CFDictionaryRef>(tree.get())) : std::vector<std::string>{};
  if (keys.empty()) keys.push_back("Lumenfold");

  const long all = PL(MCARecGetAllCount)();
  if (all < 0 || (!loads && all != 0)) broken("MCARecGetAllCount answered an impossible value");
  {
    constexpr int kCapacity = 16;
    Guarded entries(kCapacity * sizeof(MCAKeyedRec));
    const long n = PL(MCARecAllRead)(kCapacity, entries.as<MCAKeyedRec>());
    entries.check("MCARecAllRead wrote past its maximum count");
    if (!loads && n != 0) broken("MCARecAllRead read a file that does not load");
    if (n < -1 || n > all || n > kCapacity) broken("MCARecAllRead answered an impossible count");
    for (long i = 0; i < n; ++i) {
      const MCAKeyedRec &e = entries.as<MCAKeyedRec>()[i];
      if (!terminated(e.key, sizeof e.key) || !terminated(e.rec.name, sizeof e.rec.name))
        broken("MCARecAllRead handed back an unterminated string");
    }
  }
  for (const std::string &key : keys) {
    const char *k = key.c_str();
    const long count = PL(MCARecGetCount)(k);
    // The all-keys count leaves out keys whose text is not plain ASCII and keys too long for
    // the all-read entry (32 bytes or more); only the other keys' records are sure to be among
    // the records it counts.
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool counted = ascii && key.size() < sizeof(MCAKeyedRec::key);
    if (count < 0 || (counted && count > all)) broken("MCARecGetCount answered an impossible count");
    Guarded records(4 * sizeof(MCARec));
    const long listed = PL(MCARecArrayRead)(k, 4, records.as<MCARec>());
    records.check("MCARecArrayRead wrote past its count");
    if (listed < -1 || listed > 4 || (!loads && listed != -1)) broken("MCARecArrayRead answered an impossible count");
    for (long i = 0; i < listed; ++i)
      if (!terminated(records.as<MCARec>()[i].name, 32)) broken("MCARecArrayRead handed back an unterminated name");
    // A listed record is found again by its name whenever the name it was listed under
    // names it in the file (a name with a zero character, say, cannot).
    for (long i = 0; i < listed; ++i) {
      MCARec one;
      std::memset(&one, 0, sizeof one);
      std::memcpy(one.name, records.as<MCARec>()[i].name, sizeof one.name);
      if (namedInFile(static_cast<CFDictionaryRef>(tree.get()), k, one.name) && PL(MCARecRead)(k, &one) != 1)
        broken("a listed record is not found by its name");
    }
    Guarded core(4 * sizeof(MCARec));
    const long raw = PL(MCARecArrayReadCore)(k, 4, core.as<MCARec>(), nullptr, 1, 0, 0, 0, false);
    core.check("MCARecArrayReadCore wrote past its count");
    if (raw < -1 || raw > 4) broken("MCARecArrayReadCore answered an impossible count");
    Guarded item(4);
    const long got = PL(MCARecItemRead)(k, listed > 0 ? records.as<MCARec>()[0].name : "x", kMCAItemBit31, item.data());
    item.check("MCARecItemRead wrote past its 4 bytes");
    if (got == 1 && *item.as<UInt32>() > 1) broken("MCARecItemRead answered a bit that is not 0 or 1");
    Guarded entry(sizeof(MCAKeyedRec));
    PL(MCARecReadWithApp)(k, listed > 0 ? records.as<MCARec>()[0].name : "x", entry.as<MCAKeyedRec>());
    entry.check("MCARecReadWithApp wrote past its entry");
  }
  if (readAll(gRegistry) != bytes) broken("a read changed the registry file");

  // One change. A file that does not load is refused and kept; one that loads keeps what it
  // held, with the record added under the first key that holds an array (or a new key).
  MCARec fresh;
  std::memset(&fresh, 0, sizeof fresh);
  std::strcpy(fresh.name, "fuzz-added-record");
  std::memcpy(fresh.version, "420", 4);
  const long wrote = PL(MCARecWrite)(keys[0].c_str(), &fresh);
  const std::string after = readAll(gRegistry);
  if (!loads) {
    if (wrote != 0) broken("a change of a file that does not load succeeded");
    if (after != bytes) broken("a file that does not load was replaced");
    return 0;
  }
  if (wrote != 1) {
    if (after != bytes) broken("a failed change replaced the file");
    return 0;
  }
  ps::CFRef<CFDataRef> afterData(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(after.data()), static_cast<CFIndex>(after.size())));
  ps::CFRef<CFPropertyListRef> afterTree(
      CFPropertyListCreateFromXMLData(nullptr, afterData, kCFPropertyListImmutable, nullptr));
  if (!afterTree || CFGetTypeID(afterTree) != CFDictionaryGetTypeID()) broken("a change wrote a file that does not load");
  // The tree as the file's own writer gives it back (dates to the second, say), which is what
  // a rewrite can keep of it.
  ps::CFRef<CFDataRef> oldXml(CFPropertyListCreateXMLData(nullptr, tree));
  if (!oldXml) broken("a tree without an XML form was saved");
  ps::CFRef<CFPropertyListRef> oldTree(CFPropertyListCreateFromXMLData(nullptr, oldXml, kCFPropertyListImmutable, nullptr));
  if (!oldTree) broken("written XML does not read back");
  auto oldRoot = static_cast<CFDictionaryRef>(oldTree.get());
  auto newRoot = static_cast<CFDictionaryRef>(afterTree.get());
  const CFIndex oldKeys = CFDictionaryGetCount(oldRoot);
  const CFIndex newKeys = CFDictionaryGetCount(newRoot);
  if (newKeys != oldKeys && newKeys != oldKeys + 1) broken("a change lost or invented product keys");
  std::vector<const void *> ks(static_cast<size_t>(oldKeys)), vs(static_cast<size_t>(oldKeys));
  CFDictionaryGetKeysAndValues(oldRoot, ks.data(), vs.data());
  for (CFIndex i = 0; i < oldKeys; ++i) {
    CFTypeRef now = CFDictionaryGetValue(newRoot, ks[size_t(i)]);
    if (!now) broken("a change lost a product key");
    if (CFGetTypeID(vs[size_t(i)]) != CFArrayGetTypeID() || CFGetTypeID(now) != CFArrayGetTypeID()) {
      if (!CFEqual(now, vs[size_t(i)])) broken("a change altered a value that is not a product array");
      continue;
    }
    // Every element the array held is still there, in order; at most one was added or updated.
    auto was = static_cast<CFArrayRef>(vs[size_t(i)]);
    auto is = static_cast<CFArrayRef>(now);
    const CFIndex a = CFArrayGetCount(was), b = CFArrayGetCount(is);
    if (b != a && b != a + 1) broken("a change lost or invented records");
    CFIndex changed = 0;
    for (CFIndex j = 0; j < a; ++j)
      if (!CFEqual(CFArrayGetValueAtIndex(was, j), CFArrayGetValueAtIndex(is, j))) ++changed;
    if (changed > 1 || (changed == 1 && b != a)) broken("a change altered records it did not write");
  }
  return 0;
}
