// CFBundleInternal.hpp: the bundle object shared by the bundle sources (private to the library).
#pragma once

#include "CFFileIO.hpp"

#include <CoreFoundation/CFBundle.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// A strings table: UTF-8 key to UTF-8 value.
using PSStringsTable = std::unordered_map<std::string, std::string>;

class __CFBundle final : public NSBundle {
 public:
  // path: absolute, without a trailing '/'. executable: the program itself for the main
  // bundle, empty otherwise (the executable then follows from the layout and Info.plist).
  __CFBundle(std::string path, bool isMain, std::string executable);
  ~__CFBundle() override;

  const std::string &path() const { return path_; }
  bool isMain() const { return main_; }
  bool isFlat() const { return flat_; }
  // Contents/ (or the bundle folder itself when flat).
  std::string supportDir() const { return flat_ ? path_ : path_ + "/Contents"; }
  std::string resourcesDir() const { return flat_ ? path_ : path_ + "/Contents/Resources"; }
  CFURLRef url() const { return url_; }
  CFDictionaryRef info() const { return info_; }
  // The executable's path whether or not the file exists; empty when none can be named.
  std::string executablePath() const;
  CFStringRef stringForKey(CFStringRef key) const;

  // Resources (CFBundleResources.cpp).
  const std::vector<std::string> &localizations() const;       // .lproj folders, sorted
  std::vector<std::string> searchLocalizations() const;        // in order of preference
  std::vector<std::string> searchDirs(const std::string &subDir, const std::string *onlyLocalization) const;
  std::shared_ptr<const PSStringsTable> table(const std::string &file) const;
  CFDictionaryRef localInfo() const;

  // Code (CFBundleBinary.cpp).
  bool loadCode();
  bool codeLoaded() const { return handle_.load(std::memory_order_acquire) != nullptr; }
  void *symbol(CFStringRef name);

  CFStringRef copyDescription() const override;

 private:
  std::string path_;
  bool main_;
  bool flat_;
  std::string executable_;
  CFURLRef url_ = nullptr;
  CFDictionaryRef info_ = nullptr;

  mutable std::mutex lock_;  // guards the caches below and code loading
  mutable bool localizationsRead_ = false;
  mutable std::vector<std::string> localizations_;
  mutable std::map<std::string, std::shared_ptr<const PSStringsTable>> tables_;
  mutable CFDictionaryRef localInfo_ = nullptr;
  mutable bool localInfoRead_ = false;
  std::atomic<void *> handle_{nullptr};
  bool loadFailed_ = false;
};

namespace ps::bundle {

inline __CFBundle *asBundle(CFBundleRef b) {
  return ps::isType(b, kPSTypeIDBundle) ? static_cast<__CFBundle *>(b) : nullptr;
}

// Parses the bytes of a .strings file (UTF-16 with a byte-order mark, UTF-8, or an XML
// property-list dictionary).
PSStringsTable parseStrings(const std::string &bytes);

// The handle of the running program (the main bundle's code, loaded from the start).
void *openProgram();

bool isDirectory(const std::string &path);
bool exists(const std::string &path);

}  // namespace ps::bundle
