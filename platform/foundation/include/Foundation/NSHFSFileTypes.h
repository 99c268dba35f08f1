// NSHFSFileTypes.h: four-character type codes (OSType) as file-type strings.
#pragma once

#include <Foundation/NSObject.h>

CF_EXTERN_C_BEGIN
// The file-type string of a type code: its four bytes, most significant first, enclosed in
// apostrophes, as "'TEXT'" for 'TEXT'. Each byte is one Mac Roman character, as type codes
// are written on this platform, so every code has a string (a zero byte is the character
// U+0000) and NSHFSTypeCodeFromFileType gives the code back. Pooled; nil only when no string
// can be made.
CF_EXPORT NSString *NSFileTypeForHFSTypeCode(OSType hfsFileTypeCode);
// The type code a file-type string holds: exactly six characters, an apostrophe, four
// characters that Mac Roman holds, an apostrophe. 0 for nil and for any other text (the
// bare four characters "TEXT" included).
CF_EXPORT OSType NSHFSTypeCodeFromFileType(const NSString *fileTypeString);
CF_EXTERN_C_END
