// cs_test_support.hpp: small helpers shared by the Core Services tests.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/fsref.h"
#include "testsupport/support.h"

namespace cstest {

using testsupport::pathOf;
using testsupport::realPath;
using testsupport::refOf;

// The platform's records are packed on 2 bytes, so their fields may lie at addresses that
// gtest's reference parameters must not bind to: compare a copy.
template <class T>
T val(T v) {
  return v;
}

inline FSRef linkRefOf(const std::string &path) {
  FSRef ref;
  OSStatus err = FSPathMakeRefWithOptions(reinterpret_cast<const UInt8 *>(path.c_str()),
                                          kFSPathMakeRefDoNotFollowLeafSymlink, &ref, nullptr);
  EXPECT_EQ(err, noErr) << path;
  return ref;
}

inline std::u16string u16(const char16_t *s) { return s; }
inline const UniChar *uc(const std::u16string &s) { return reinterpret_cast<const UniChar *>(s.data()); }

inline std::string nameOf(const HFSUniStr255 &n) {
  std::string out;
  for (UInt16 i = 0; i < n.length; ++i) out.push_back(n.unicode[i] < 0x80 ? char(n.unicode[i]) : '?');
  return out;
}

inline void put32(std::string *s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s->push_back(char((v >> (8 * i)) & 0xFF));
}
inline void put16(std::string *s, uint16_t v) {
  s->push_back(char(v >> 8));
  s->push_back(char(v & 0xFF));
}

// Catalog information holding only a file's Finder information, in host order: type TEXT,
// creator ttxt, invisible with a custom icon at (10, 20), a custom badge, put-away folder
// 0x01020304 (appledouble_test checks its disk form byte for byte).
inline FSCatalogInfo fileFinderInfoHost() {
  FSCatalogInfo in = {};
  FileInfo fi = {};
  fi.fileType = PS_FOURCC('T', 'E', 'X', 'T');
  fi.fileCreator = PS_FOURCC('t', 't', 'x', 't');
  fi.finderFlags = kIsInvisible | kHasCustomIcon;
  fi.location = Point{10, 20};
  memcpy(in.finderInfo, &fi, sizeof fi);
  ExtendedFileInfo xi = {};
  xi.extendedFinderFlags = kExtendedFlagHasCustomBadge;
  xi.putAwayFolderID = 0x01020304;
  memcpy(in.extFinderInfo, &xi, sizeof xi);
  return in;
}

// An AppleDouble sidecar written out by hand from the format: header, Finder information
// (entry 9, 32 bytes) and resource fork (entry 2, last).
inline std::string handMadeSidecar(const std::string &finderInfo32, const std::string &fork) {
  std::string s;
  put32(&s, 0x00051607);
  put32(&s, 0x00020000);
  s += "Mac OS X        ";
  put16(&s, 2);
  put32(&s, 9);
  put32(&s, 50);
  put32(&s, 32);
  put32(&s, 2);
  put32(&s, 82);
  put32(&s, uint32_t(fork.size()));
  s += finderInfo32;
  s += fork;
  return s;
}

}  // namespace cstest
