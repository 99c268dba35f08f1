// ledger_support.h: what the registry tests share: the bundle loaded as a host loads it, a
// temporary local domain, registry fixtures, records, applications and captured diagnostics.
#pragma once

#include <ProductLedger/ProductLedger.h>

#include <Foundation/Foundation.h>

#include <gtest/gtest.h>
#include <testsupport/support.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ledgertest {

// ---- The bundle -------------------------------------------------------------------------

// The ProductLedger bundle, loaded once per test program with dlopen from the build tree.
inline void *bundleHandle() {
  static void *handle = [] {
    std::string path = testsupport::bundleExecutable("ProductLedger");
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      std::abort();
    }
    return h;
  }();
  return handle;
}

inline void *symbol(const char *name) {
  void *p = dlsym(bundleHandle(), name);
  if (!p) {
    std::fprintf(stderr, "ProductLedger does not export %s\n", name);
    std::abort();
  }
  return p;
}

template <class F>
F function(const char *name) {
  return reinterpret_cast<F>(symbol(name));
}

// An exported function of the loaded bundle, typed by its declaration in the public header:
//   PL(MCARecRead)("Lumenfold", &rec)
#define PL(name) ::ledgertest::function<decltype(&name)>(#name)

inline Boolean &enableLog() { return *static_cast<Boolean *>(symbol("gEnableLog")); }

// ---- Records ----------------------------------------------------------------------------

inline MCARec rec(const char *name, const char *region = "USA", const char *language = "EN",
                  const char *version = "420", UInt32 information = 0) {
  MCARec r;
  std::memset(&r, 0, sizeof r);
  // Field bytes up to the text's end, the rest zero (a field may fill all four bytes).
  auto field = [](char *dst, size_t size, const char *src) { std::memcpy(dst, src, strnlen(src, size)); };
  field(r.name, sizeof r.name - 1, name);
  field(r.region, 4, region);
  field(r.language, 4, language);
  field(r.version, 4, version);
  r.information = information;
  return r;
}

// The integer the file holds for four field bytes: most significant byte first.
inline int32_t packed(const std::string &bytes) {
  unsigned char b[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) b[i] = static_cast<unsigned char>(bytes[i]);
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}

inline std::string integer(int64_t v) { return "<integer>" + std::to_string(v) + "</integer>"; }

// One record dictionary as it appears in the file. extra is inserted verbatim.
inline std::string recordXml(const std::string &name, const std::string &region = "USA",
                             const std::string &language = "EN", const std::string &version = "420",
                             int64_t information = 0, const std::string &extra = "") {
  return "<dict><key>name</key><string>" + name + "</string>" + extra + "<key>region</key>" +
         integer(packed(region)) + "<key>language</key>" + integer(packed(language)) + "<key>version</key>" +
         integer(packed(version)) + "<key>information</key>" + integer(information) + "</dict>";
}

inline std::string appInfoXml(const std::string &path, const std::string &creator) {
  return "<key>appinfo</key><dict><key>creator</key><string>" + creator + "</string><key>path</key><string>" + path +
         "</string></dict>";
}

// A root dictionary from (product key, array body) pairs.
inline std::string rootXml(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>";
  for (const auto &k : keys) s += "<key>" + k.first + "</key><array>" + k.second + "</array>";
  return s + "</dict>\n</plist>\n";
}

inline std::string plistXml(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// ---- A temporary local domain ------------------------------------------------------------

// Relocates the local domain (and the user's home, so that application lookups see only
// what a test puts there) into a scratch folder for the lifetime of the object.
class LocalDomain {
 public:
  LocalDomain()
      : domain_(scratch_.sub("local")),
        home_(scratch_.sub("home")),
        localEnv_("PLATFORM_LOCAL_DOMAIN", domain_.c_str()),
        homeEnv_("HOME", home_.c_str()) {
    testsupport::makeDirs(domain_);
    testsupport::makeDirs(home_);
  }

  const std::string &root() const { return domain_; }
  std::string home() const { return home_; }
  std::string scratch(const std::string &rel) const { return scratch_.sub(rel); }
  std::string prefsDir() const { return domain_ + "/Library/Preferences"; }
  std::string registryPath() const { return prefsDir() + "/com.talvo.MCA.plist"; }
  std::string applicationsDir() const { return domain_ + "/Applications"; }
  std::string productsDir() const { return applicationsDir() + "/Talvo Software"; }

  bool registryExists() const { return testsupport::exists(registryPath()); }
  std::string registry() const { return testsupport::readFile(registryPath()); }
  void writeRegistry(const std::string &xml) const {
    testsupport::makeDirs(prefsDir());
    testsupport::writeFile(registryPath(), xml);
  }
  // Modification time in nanoseconds, to tell a rewrite from an untouched file.
  long long registryStamp() const {
    struct stat st;
    if (stat(registryPath().c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }

 private:
  testsupport::ScratchDir scratch_;
  std::string domain_;
  std::string home_;
  testsupport::ScopedEnv localEnv_;
  testsupport::ScopedEnv homeEnv_;
};

// ---- Applications -----------------------------------------------------------------------

// Lays out an application package <path> (ending in .app) with an information dictionary.
inline void makeApp(const std::string &path, const std::string &signature, const std::string &infoKeys) {
  testsupport::makeDirs(path + "/Contents/MacOS");
  testsupport::writeFile(path + "/Contents/Info.plist",
                         plistXml("<dict><key>CFBundlePackageType</key><string>APPL</string>"
                                  "<key>CFBundleSignature</key><string>" +
                                  signature + "</string>" + infoKeys + "</dict>"));
}

inline std::string shortVersion(const std::string &text) {
  return "<key>CFBundleShortVersionString</key><string>" + text + "</string>";
}

// ---- Diagnostics ------------------------------------------------------------------------

// Captures what the process writes to standard error while it lives; messages() gives the
// text of each NSLog line after its time stamp and process prefix.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char tmpl[] = "/tmp/ledger-stderr-XXXXXX";
    fd_ = mkstemp(tmpl);
    path_ = tmpl;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() {
    restore();
    unlink(path_.c_str());
  }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  std::vector<std::string> messages() {
    restore();
    std::vector<std::string> out;
    std::string text = testsupport::readFile(path_);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t mark = line.find("] ");
      out.push_back(mark == std::string::npos ? line : line.substr(mark + 2));
      start = end + 1;
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

// Turns the bundle's diagnostics on for a scope and off again afterwards.
class LogOn {
 public:
  LogOn() { enableLog() = 1; }
  ~LogOn() { enableLog() = 0; }
};

// ---- Child processes --------------------------------------------------------------------

// The shared runner: a started child whose output goes to temporary files, and run() to its end.
using ChildResult = testsupport::ProgramRun;
using testsupport::Child;
inline ChildResult run(const std::vector<std::string> &args) { return testsupport::runProgram(args); }

}  // namespace ledgertest
