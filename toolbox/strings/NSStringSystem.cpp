// NSStringSystem.cpp: strings and the system around the application: encoding names, the
// shell and the environment, bundles and URLs, Pascal strings, type codes, Apple-event text
// and the Mach-O test.
#include <AppKit/NSWorkspace.h>
#include <AppToolbox/NSStringSystemAdditions.h>
#include <CoreFoundation/PSUtil.hpp>
#include <Foundation/NSHFSFileTypes.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

NSString *releaseAndNil(NSString *self) {
  self->release();
  return nil;
}

// The UTF-8 text of a string handed to the C library, which reads it up to its first zero
// byte: nullopt for text with no UTF-8 form or with a NUL character, whose shorter C string
// would name another command or variable than the text says.
std::optional<std::string> cText(const NSString *s) {
  std::optional<std::string> text = ps::utf8Whole(s);
  if (!text || text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

constexpr UInt8 kMachOMagic32[4] = {0xFE, 0xED, 0xFA, 0xCE};

}  // namespace

namespace FoundationsAdditions {

// ---- Encodings ----------------------------------------------------------------------------

NSMutableArray *availableStringEncodingLocalizedNames(const NSClass *) {
  NSMutableArray *names = NSMutableArray::array();
  if (!names) return nil;
  const NSStringEncoding *list = NSString::availableStringEncodings();
  for (const NSStringEncoding *e = list; e && *e != 0; ++e) {
    NSString *name = NSString::localizedNameOfStringEncoding_(*e);
    // The platform answers "" for an encoding it has no name for.
    if (name && name->length() > 0) names->addObject_(name);
  }
  return names;
}

UInt32 stringEncodingForLocalizedName_(const NSClass *, const NSString *name) {
  if (!name) return 0;
  const NSStringEncoding *list = NSString::availableStringEncodings();
  for (const NSStringEncoding *e = list; e && *e != 0; ++e) {
    NSString *candidate = NSString::localizedNameOfStringEncoding_(*e);
    if (candidate && candidate->isEqualToString_(name)) return UInt32(*e);
  }
  return 0;
}

// ---- Shell and environment ----------------------------------------------------------------

int system(const NSString *self) {
  if (!self) return 0;
  std::optional<std::string> command = cText(self);
  if (!command) return -1;
  return ::system(command->c_str());
}

int setenv_overwrite_(const NSString *self, const char *value, int overwrite) {
  if (!self || !value) return -1;
  std::optional<std::string> name = cText(self);
  if (!name) return -1;
  return ::setenv(name->c_str(), value, overwrite) == 0 ? 0 : -1;
}

// ---- Bundles and URLs ---------------------------------------------------------------------

CFBundleRef createCFBundle(const NSString *self) {
  if (!self) return nullptr;
  ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, self, kCFURLPOSIXPathStyle, true));
  if (!url) return nullptr;
  return CFBundleCreate(nullptr, url.get());
}

BOOL openAsURL(const NSString *self) {
  if (!self) return NO;
  NSURL *url = NSURL::URLWithString_(self);
  if (!url) return NO;
  return NSWorkspace::sharedWorkspace()->openURL_(url) ? YES : NO;
}

NSData *URLContents(const NSString *self) {
  if (!self) return nil;
  NSURL *url = NSURL::URLWithString_(self);
  if (!url) return nil;
  return NSData::dataWithContentsOfURL_(url);
}

// ---- Pascal strings -----------------------------------------------------------------------

NSString *initWithPascalString_encoding_(NSString *self, ConstStr255Param pStr, CFStringEncoding encoding) {
  if (!self) return nil;
  // No string for bytes the encoding rejects: the receiver cannot be initialised with
  // nothing, so it goes, as with every other initialiser of this category.
  ps::CFRef<CFStringRef> made(CFStringCreateWithPascalString(nullptr, pStr, encoding));
  if (!made) return releaseAndNil(self);
  return ps::send<NSString *>(self, "initWithString:", made.get());
}

NSString *stringWithPascalString_encoding_(const NSClass *cls, ConstStr255Param pStr, CFStringEncoding encoding) {
  return ps::allocInitPooled<NSString>(cls, "initWithPascalString:encoding:", pStr, encoding);
}

ConstStringPtr pascalStringPtr_(const NSString *self, CFStringEncoding encoding) {
  return self ? CFStringGetPascalStringPtr(self, encoding) : nullptr;
}

BOOL getPascalString_size_encoding_(const NSString *self, StringPtr buffer, SInt32 size, CFStringEncoding encoding) {
  if (!self || !buffer || size <= 0) return NO;
  return CFStringGetPascalString(self, buffer, size, encoding) ? YES : NO;
}

// ---- Type codes ---------------------------------------------------------------------------

::OSType OSType(const NSString *self) { return self ? NSHFSTypeCodeFromFileType(self) : 0; }

NSNumber *OSTypeNumber(const NSString *self) {
  if (!self) return nil;
  return NSNumber::numberWithUnsignedLong_(OSType(self));
}

NSString *stringWithOSType_(const NSClass *, ::OSType code) { return NSFileTypeForHFSTypeCode(code); }

BOOL isEqualToOSType_(const NSString *self, ::OSType code) {
  if (!self) return NO;
  std::optional<std::string> text = ps::utf8(self);
  if (!text) return NO;
  const char bare[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'};
  return strcmp(text->c_str(), bare) == 0 ? YES : NO;
}

// ---- Apple-event text ---------------------------------------------------------------------

NSString *initWithAEDesc_(NSString *self, const AEDesc *desc) {
  if (!self) return nil;
  if (!desc || desc->descriptorType != typeChar) return releaseAndNil(self);
  Size size = AEGetDescDataSize(desc);
  if (size < 0) return releaseAndNil(self);
  // One byte more than the data, zeroed: the text always ends, at the data's first zero byte
  // or after its last byte.
  char *buffer = static_cast<char *>(calloc(size_t(size) + 1, 1));
  if (!buffer) return releaseAndNil(self);
  if (AEGetDescData(desc, buffer, size) != noErr) {
    free(buffer);
    return releaseAndNil(self);
  }
  NSString *result;
  if (self->respondsToSelector(sel_registerName("initWithCString:encoding:")))
    result = ps::send<NSString *>(self, "initWithCString:encoding:", static_cast<const char *>(buffer),
                                  NSString::defaultCStringEncoding());
  else if (self->respondsToSelector(sel_registerName("initWithCString:")))
    result = ps::send<NSString *>(self, "initWithCString:", static_cast<const char *>(buffer));
  else
    result = releaseAndNil(self);
  free(buffer);
  return result;
}

NSString *stringWithAEDesc_(const NSClass *cls, const AEDesc *desc) {
  return ps::allocInitPooled<NSString>(cls, "initWithAEDesc:", desc);
}

// ---- Executables --------------------------------------------------------------------------

BOOL isMachOBinary(const NSString *self) {
  if (!self) return NO;
  // Only a regular file is read: a FIFO or a device (/dev/zero) would never end.
  std::optional<std::string> path = ps::fsPath(self);
  struct stat st;
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return NO;
  NSMutableData *data = ps::send<NSMutableData *>(NSMutableData::class_(), "dataWithContentsOfFile:", self);
  if (!data) return NO;
  data->setLength_(sizeof kMachOMagic32);  // a shorter file is padded with zero bytes
  return memcmp(data->bytes(), kMachOMagic32, sizeof kMachOMagic32) == 0 ? YES : NO;
}

}  // namespace FoundationsAdditions

PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "availableStringEncodingLocalizedNames",
                         availableStringEncodingLocalizedNames);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringEncodingForLocalizedName:",
                         stringEncodingForLocalizedName_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "system", system);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "setenv:overwrite:", setenv_overwrite_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "createCFBundle", createCFBundle);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "openAsURL", openAsURL);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "URLContents", URLContents);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithPascalString:encoding:", initWithPascalString_encoding_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithPascalString:encoding:",
                         stringWithPascalString_encoding_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "pascalStringPtr:", pascalStringPtr_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getPascalString:size:encoding:", getPascalString_size_encoding_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "OSType", OSType);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "OSTypeNumber", OSTypeNumber);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithOSType:", stringWithOSType_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isEqualToOSType:", isEqualToOSType_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithAEDesc:", initWithAEDesc_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithAEDesc:", stringWithAEDesc_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isMachOBinary", isMachOBinary);
