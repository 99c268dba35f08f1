// NSHFSFileTypes.cpp: type codes as file-type strings ("'TEXT'") and back.
#include <Foundation/Foundation.h>
#include <Foundation/NSHFSFileTypes.h>

namespace {

constexpr UniChar kApostrophe = '\'';
constexpr CFIndex kFileTypeLength = 6;  // apostrophe, four characters, apostrophe

}  // namespace

NSString *NSFileTypeForHFSTypeCode(OSType hfsFileTypeCode) {
  PS_GUARD_BEGIN
  const UInt8 bytes[4] = {UInt8(hfsFileTypeCode >> 24), UInt8(hfsFileTypeCode >> 16), UInt8(hfsFileTypeCode >> 8),
                          UInt8(hfsFileTypeCode)};
  ps::CFRef<CFStringRef> code(CFStringCreateWithBytes(nullptr, bytes, 4, kCFStringEncodingMacRoman, false));
  if (!code || CFStringGetLength(code.get()) != 4) return nil;  // every Mac Roman character is one unit
  UniChar text[kFileTypeLength] = {kApostrophe, 0, 0, 0, 0, kApostrophe};
  CFStringGetCharacters(code.get(), CFRangeMake(0, 4), text + 1);
  return ps::pooled<NSString>(CFStringCreateWithCharacters(nullptr, text, kFileTypeLength));
  PS_GUARD_END(nil)
}

OSType NSHFSTypeCodeFromFileType(const NSString *fileTypeString) {
  if (!fileTypeString || CFGetTypeID(fileTypeString) != CFStringGetTypeID() ||
      CFStringGetLength(fileTypeString) != kFileTypeLength)
    return 0;
  PS_GUARD_BEGIN
  if (CFStringGetCharacterAtIndex(fileTypeString, 0) != kApostrophe ||
      CFStringGetCharacterAtIndex(fileTypeString, kFileTypeLength - 1) != kApostrophe)
    return 0;
  UInt8 bytes[4] = {};
  CFIndex used = 0;
  // Without a loss byte the conversion stops at a character Mac Roman cannot hold.
  if (CFStringGetBytes(fileTypeString, CFRangeMake(1, 4), kCFStringEncodingMacRoman, 0, false, bytes, sizeof bytes,
                       &used) != 4 ||
      used != 4)
    return 0;
  return (OSType(bytes[0]) << 24) | (OSType(bytes[1]) << 16) | (OSType(bytes[2]) << 8) | OSType(bytes[3]);
  PS_GUARD_END(0)
}
