// PathFixture.hpp: the scratch world of the path and file-operation tests: a home folder, a
// local domain with an Applications folder, a temporary folder, and the desktop seams
// ($PLATFORM_OPEN_COMMAND, $PLATFORM_REVEAL_COMMAND) pointed at a recorder that writes the
// paths it is given to a file instead of opening anything.
#pragma once

#include <AppToolbox/NSStringPathAdditions.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolboxTest.hpp"
#include "testsupport/cf.h"

namespace tbtest {

class PathFixture : public ::testing::Test {
 protected:
  testsupport::ScratchDir scratch;
  std::string root = realPath(scratch.path());
  std::string home = root + "/home";
  std::string local = root + "/local";
  std::string tmp = root + "/tmp";
  std::string records = root + "/records";

  void SetUp() override {
    (void)bundle();
    for (const std::string &d : {home, local + "/Applications", tmp, records}) testsupport::makeDirs(d);
    env_.emplace_back(std::make_unique<testsupport::ScopedEnv>("HOME", home.c_str()));
    env_.emplace_back(std::make_unique<testsupport::ScopedEnv>("PLATFORM_LOCAL_DOMAIN", local.c_str()));
    env_.emplace_back(std::make_unique<testsupport::ScopedEnv>("TMPDIR", tmp.c_str()));
    // Per-user state (the front-process record) goes to the private folder under $TMPDIR.
    env_.emplace_back(std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", nullptr));
    for (const char *seam : {"open", "reveal"})
      testsupport::writeRecorder(root + "/" + seam + ".sh", records + "/" + seam);
    env_.emplace_back(std::make_unique<testsupport::ScopedEnv>("PLATFORM_OPEN_COMMAND", (root + "/open.sh").c_str()));
    env_.emplace_back(
        std::make_unique<testsupport::ScopedEnv>("PLATFORM_REVEAL_COMMAND", (root + "/reveal.sh").c_str()));
    pool_ = NSAutoreleasePool::alloc()->init();
  }
  void TearDown() override { pool_->drain(); }

  // What the seam was given ("open" or "reveal"): a line per run, each path in brackets.
  std::string recorded(const char *seam) const { return testsupport::readIfExists(records + "/" + seam); }

  static NSString *s(const std::string &utf8) { return NSString::stringWithUTF8String_(utf8.c_str()); }

  std::string file(const std::string &path, const std::string &bytes = "x") {
    testsupport::writeFile(path, bytes);
    return path;
  }
  std::string folder(const std::string &path) {
    testsupport::makeDirs(path);
    return path;
  }
  // An application bundle whose executable is a shell script with the given body, claiming
  // documents with the extension as their editor.
  std::string application(const std::string &path, const std::string &extension, const std::string &script) {
    folder(path + "/Contents/MacOS");
    file(path + "/Contents/Info.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>run</string>"
         "<key>CFBundleIdentifier</key><string>test.toolbox.app</string>"
         "<key>CFBundlePackageType</key><string>APPL</string>"
         "<key>CFBundleDocumentTypes</key><array><dict>"
         "<key>CFBundleTypeExtensions</key><array><string>" +
             extension +
             "</string></array>"
             "<key>CFBundleTypeRole</key><string>Editor</string></dict></array>"
             "</dict></plist>");
    file(path + "/Contents/MacOS/run", "#!/bin/sh\n" + script + "\n");
    chmod((path + "/Contents/MacOS/run").c_str(), 0755);
    return path;
  }

 private:
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  NSAutoreleasePool *pool_ = nullptr;
};

}  // namespace tbtest
