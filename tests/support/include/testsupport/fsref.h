// fsref.h: file-reference helpers for the test programs that link Core Services (header-only,
// so that ps_testsupport itself needs no platform library).
#pragma once

#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The reference of an existing item (links followed); fails the test when there is none.
inline FSRef refOf(const std::string &path) {
  FSRef ref;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr);
  EXPECT_EQ(err, noErr) << path;
  return ref;
}

// The path a reference names; "" when it names nothing any more.
inline std::string pathOf(const FSRef &ref) {
  UInt8 buf[4096];
  if (FSRefMakePath(&ref, buf, sizeof buf) != noErr) return "";
  return reinterpret_cast<const char *>(buf);
}

}  // namespace testsupport
