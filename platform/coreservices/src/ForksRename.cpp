// ForksRename.cpp: FSpRename, the FSSpec form of renaming, over FSRenameUnicode.
#include <CoreServices/Forks.h>

extern "C" OSErr FSpRename(const FSSpec *spec, ConstStr255Param newName) {
  if (!spec || !newName) return paramErr;
  // An empty Pascal name (length byte 0) is refused before any conversion.
  if (newName[0] == 0) return bdNamErr;
  FSRef ref;
  OSErr err = FSpMakeFSRef(spec, &ref);
  if (err != noErr) return err;
  // Decoded as MacRoman; FSRenameUnicode receives the resulting UTF-16 with MacRoman as the
  // encoding hint.
  CFStringRef name = CFStringCreateWithPascalString(nullptr, newName, kCFStringEncodingMacRoman);
  if (!name) return bdNamErr;
  CFIndex length = CFStringGetLength(name);
  UniChar chars[255];
  // This range check bounds the copy into chars.
  if (length < 1 || length > 255) {
    CFRelease(name);
    return bdNamErr;
  }
  CFStringGetCharacters(name, CFRangeMake(0, length), chars);
  CFRelease(name);
  return FSRenameUnicode(&ref, UniCharCount(length), chars, kCFStringEncodingMacRoman, nullptr);
}
