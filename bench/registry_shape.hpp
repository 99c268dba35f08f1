// registry_shape.hpp: registry-shaped property lists for the benchmarks: a root dictionary
// of 100 product keys, each an array of record dictionaries ("name", "region", "language",
// "version", "information", and for every third record an "appinfo" dictionary with
// "path" and "creator"), the records dealt round the keys.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Builds a +1 string from the UTF-8 bytes and explicit length of s, so the text need not end in a
// NUL; the caller releases it.
inline CFStringRef makeString(const std::string &s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size()),
                                 kCFStringEncodingUTF8, false);
}

// The dictionary keeps its own reference to the number, so the local one is released at once.
// Setting a key that is already present replaces its value.
inline void setInt32(CFMutableDictionaryRef d, CFStringRef key, int32_t v) {
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
  CFDictionarySetValue(d, key, n);
  CFRelease(n);
}

// A new (+1) registry tree with the given number of records.
inline CFMutableDictionaryRef makeRegistry(long records) {
  // All 100 keys are made whatever the record count, so with fewer than 100 records the later keys
  // hold empty arrays, and records = 0 gives 100 empty arrays.
  constexpr int kProducts = 100;
  CFMutableDictionaryRef root =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // Holds plain pointers to the key arrays. They stay valid after the release below only because
  // root keeps a reference to each.
  std::vector<CFMutableArrayRef> arrays;
  static const char *const kFamilies[] = {"Lumenfold", "Talvo Darkroom", "Ledger", "Viewer", "Studio"};
  // Shared scratch for every formatted key, name, path and creator. snprintf cuts anything longer
  // than 159 characters.
  char buf[160];
  for (int p = 0; p < kProducts; ++p) {
    std::snprintf(buf, sizeof buf, "%s %02d", kFamilies[p % 5], p);
    CFStringRef key = makeString(buf);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFDictionarySetValue(root, key, a);
    arrays.push_back(a);
    CFRelease(key);
    CFRelease(a);
  }
  // CFSTR constants need no release, so these are used across the whole loop.
  CFStringRef kName = CFSTR("name"), kRegion = CFSTR("region"), kLanguage = CFSTR("language"),
              kVersion = CFSTR("version"), kInformation = CFSTR("information"), kAppInfo = CFSTR("appinfo"),
              kPath = CFSTR("path"), kCreator = CFSTR("creator");
  static const int32_t kRegions[] = {0x4A504E00, 0x55534100, 0x46524100, 0x44455500};  // JPN USA FRA DEU
  static const int32_t kLanguages[] = {0x6A610000, 0x656E0000, 0x66720000, 0x64650000};
  // Region follows r % 4 and language (r / 4) % 4, so every pair of the two repeats every 16
  // records. For example, r = 5 takes kRegions[1] and kLanguages[1], and r = 6 takes kRegions[2]
  // and kLanguages[1].
  for (long r = 0; r < records; ++r) {
    CFMutableDictionaryRef rec =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Record r goes to key r % 100 and is that key's (r / 100)th record. For example, r = 205 goes
    // to key 5, family kFamilies[0], and is named with "05 record 2".
    int p = static_cast<int>(r % kProducts);
    std::snprintf(buf, sizeof buf, "%s %02d record %ld", kFamilies[p % 5], p, r / kProducts);
    CFStringRef name = makeString(buf);
    CFDictionarySetValue(rec, kName, name);
    CFRelease(name);
    setInt32(rec, kRegion, kRegions[r % 4]);
    setInt32(rec, kLanguage, kLanguages[(r / 4) % 4]);
    // All versions share their upper two bytes, and the third byte is the character '0' + r % 10,
    // so ten versions repeat every ten records.
    setInt32(rec, kVersion, 0x34320000 | static_cast<int32_t>(('0' + r % 10) << 8));
    // The top bit is set only when r is a multiple of 7, and the low bits are r % 1000. For
    // example, r = 1001 gives 0x80000000 | 1, and r = 1000 gives 1000.
    setInt32(rec, kInformation, static_cast<int32_t>(r % 7 == 0 ? 0x80000000u : 0) | static_cast<int32_t>(r % 1000));
    // Only every third record carries the app dictionary. Its creator is "T" and three digits of r
    // % 1000, so r = 1234 gives "T234".
    if (r % 3 == 0) {
      CFMutableDictionaryRef app =
          CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      std::snprintf(buf, sizeof buf, "/Applications/Talvo Software/%s %02d/Record %ld.app", kFamilies[p % 5], p,
                    r / kProducts);
      CFStringRef path = makeString(buf);
      std::snprintf(buf, sizeof buf, "T%03d", static_cast<int>(r % 1000));
      CFStringRef creator = makeString(buf);
      CFDictionarySetValue(app, kPath, path);
      CFDictionarySetValue(app, kCreator, creator);
      CFDictionarySetValue(rec, kAppInfo, app);
      CFRelease(path);
      CFRelease(creator);
      CFRelease(app);
    }
    CFArrayAppendValue(arrays[static_cast<size_t>(p)], rec);
    CFRelease(rec);
  }
  // The caller owns the returned root. Releasing it frees the whole tree, since every array and
  // record is held only through it.
  return root;
}

// The XML text of a registry with the given number of records.
inline std::string registryXML(long records) {
  CFMutableDictionaryRef root = makeRegistry(records);
  CFDataRef d = CFPropertyListCreateXMLData(nullptr, root);
  // The bytes are copied out before d is released, because CFDataGetBytePtr points into d.
  std::string s(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
  CFRelease(d);
  CFRelease(root);
  return s;
}

}  // namespace bench
