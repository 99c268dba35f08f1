// support.cpp: the shared test helpers.
#include "testsupport/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ps-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    abort();
  }
  path_ = buf.data();
}

ScratchDir::~ScratchDir() { removeTree(path_); }

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
  const char *old = getenv(name);
  had_ = old != nullptr;
  if (old) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

void makeDirs(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void removeTree(const std::string &path) {
  std::error_code ec;
  // Make everything writable first so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string bundlePath(const std::string &name) { return std::string(PS_BUNDLE_DIR) + "/" + name + ".bundle"; }

std::string bundleExecutable(const std::string &name) { return bundlePath(name) + "/Contents/MacOS/" + name; }

std::string sourcePath(const std::string &rel) { return std::string(PS_SOURCE_DIR) + "/" + rel; }

Guarded::Guarded(std::size_t n, unsigned char fill, std::size_t guard) : n_(n), buf_(n + guard, kMarker) {
  std::memset(buf_.data(), fill, n);
}

bool Guarded::guardIntact() const {
  for (std::size_t i = n_; i < buf_.size(); ++i)
    if (buf_[i] != kMarker) return false;
  return true;
}

}  // namespace testsupport
