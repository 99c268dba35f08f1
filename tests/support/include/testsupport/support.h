// support.h: helpers shared by the test programs (scratch folders, environment, bundles, guards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string sub(const std::string &rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// Whole-file helpers; they abort the test on failure.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);
void makeDirs(const std::string &path);
void removeTree(const std::string &path);

// Path of a bundle's executable in the build tree: <bundles>/<Name>.bundle/Contents/MacOS/<Name>.
std::string bundleExecutable(const std::string &name);
std::string bundlePath(const std::string &name);
// Source folder of the project (for fixtures).
std::string sourcePath(const std::string &rel);

// A caller buffer of n bytes followed by a guard area filled with a marker, so that a
// callee writing even one byte too many is caught. data() points at the n usable bytes.
class Guarded {
 public:
  explicit Guarded(std::size_t n, unsigned char fill = 0, std::size_t guard = 64);
  unsigned char *data() { return buf_.data(); }
  char *chars() { return reinterpret_cast<char *>(buf_.data()); }
  std::size_t size() const { return n_; }
  bool guardIntact() const;
  static constexpr unsigned char kMarker = 0xA5;

 private:
  std::size_t n_;
  std::vector<unsigned char> buf_;
};

}  // namespace testsupport
