/* CFURL.h: URLs, and file URLs made from and turned back into file system paths.

   A URL is its string (RFC 3986: scheme, authority, path, query, fragment) plus an optional
   base URL that a relative string is resolved against. File URLs made from absolute paths
   are written "file:///path"; "file://localhost/path" is accepted wherever a file URL is
   read. Paths are percent-encoded in UTF-8: every byte outside the unreserved characters,
   the sub-delimiters (except ';'), ':', '@' and '/' becomes %XX, so "/tmp/a b" is
   "file:///tmp/a%20b". A URL whose path ends with '/' is a directory URL.

   Path styles, for CFURLCreateWithFileSystemPath and CFURLCopyFileSystemPath:
   - kCFURLPOSIXPathStyle (0): "/Users/me/file". A path without a leading '/' is relative and
     gets the current folder (at creation) as its base URL.
   - kCFURLHFSPathStyle (1): "Volume:folder:file". A path that does not begin with ':' is a
     full path whose first name is a volume: the root volume is named "Computer" and maps
     to "/", every other volume name V maps to "/Volumes/V". So "Computer:Users:me" is
     "/Users/me" and "/Volumes/Data/x" is "Data:x". A leading ':' makes the path relative;
     an empty name inside the path ("a::b") steps up one folder; a trailing ':' marks a
     folder. A '/' inside an HFS name is a ':' in the POSIX name and the other way round.
     A bare volume is always written with its trailing colon ("Computer:").
   - kCFURLWindowsPathStyle (2): "C:\dir\file" is "file:///C:/dir/file", "\\host\share\x"
     is "file://host/share/x", "\dir" is "file:///dir"; '/' is accepted as a separator.
   File system paths come back without a trailing separator (except for the root). */
#ifndef PS_CFURL_H
#define PS_CFURL_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

typedef enum {
  kCFURLPOSIXPathStyle = 0,
  kCFURLHFSPathStyle = 1,
  kCFURLWindowsPathStyle = 2
} CFURLPathStyle;

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID CFURLGetTypeID(void);

/* Creation. CFURLCreateWithString returns NULL for a string that is not a legal URL
   (spaces, control or non-ASCII characters, a '%' not followed by two hex digits). */
CF_EXPORT CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL);
CF_EXPORT CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8 *URLBytes, CFIndex length,
                                        CFStringEncoding encoding, CFURLRef baseURL);
CF_EXPORT CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef alloc, const UInt8 *relativeURLBytes,
                                                   CFIndex length, CFStringEncoding encoding, CFURLRef baseURL,
                                                   Boolean useCompatibilityMode);
/* A path ending in a separator makes a directory URL whatever isDirectory says; an empty
   path gives NULL. */
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                                 CFURLPathStyle pathStyle, Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef allocator, CFStringRef filePath,
                                                               CFURLPathStyle pathStyle, Boolean isDirectory,
                                                               CFURLRef baseURL);
/* buffer holds bufLen bytes of a POSIX path in the file system's encoding (UTF-8 here). */
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer,
                                                           CFIndex bufLen, Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentationRelativeToBase(CFAllocatorRef allocator,
                                                                         const UInt8 *buffer, CFIndex bufLen,
                                                                         Boolean isDirectory, CFURLRef baseURL);
/* The URL resolved against its base (RFC 3986, dot segments removed); a URL without a base
   is returned retained. */
CF_EXPORT CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL);

/* The URL's own string (relative to its base when it has one) and its base. */
CF_EXPORT CFStringRef CFURLGetString(CFURLRef anURL);
CF_EXPORT CFURLRef CFURLGetBaseURL(CFURLRef anURL);
/* The URL's string as bytes (no terminator): the number of bytes copied, or with buffer NULL
   the number needed; -1 when the buffer is too small or the URL is NULL. */
CF_EXPORT CFIndex CFURLGetBytes(CFURLRef url, UInt8 *buffer, CFIndex bufferLength);
CF_EXPORT Boolean CFURLCanBeDecomposed(CFURLRef anURL);

/* Components. Path, query, fragment and resource specifier keep their percent escapes;
   the scheme and host of a relative URL come from its base. NULL when absent. */
CF_EXPORT CFStringRef CFURLCopyScheme(CFURLRef anURL);
CF_EXPORT CFStringRef CFURLCopyNetLocation(CFURLRef anURL);
CF_EXPORT CFStringRef CFURLCopyHostName(CFURLRef anURL);
CF_EXPORT SInt32 CFURLGetPortNumber(CFURLRef anURL); /* -1 when none */
CF_EXPORT CFStringRef CFURLCopyPath(CFURLRef anURL);
CF_EXPORT CFStringRef CFURLCopyStrictPath(CFURLRef anURL, Boolean *isAbsolute);
CF_EXPORT CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL);
CF_EXPORT CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped);
CF_EXPORT CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped);

/* The path decoded into the given style, without resolving against the base URL; NULL for
   a URL of another scheme than "file" (or none), for a file URL naming another host
   (except in the Windows style, which gives "\\host\..."), and for escapes that do not
   decode to UTF-8. */
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
/* The decoded POSIX path bytes, zero-terminated, into buffer. False when they do not fit in
   maxBufLen bytes (the terminator included) or the URL is not a local file URL. */
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer,
                                                   CFIndex maxBufLen);

/* Path components. The last component of "file:///" is "/"; its parent is itself. */
CF_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef anURL);
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CF_EXPORT CFStringRef CFURLCopyPathExtension(CFURLRef url); /* NULL when the last name has none */
/* pathComponent is percent-encoded as it is appended; a '/' inside it separates names. */
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                                         CFStringRef pathComponent, Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef allocator, CFURLRef url,
                                                         CFStringRef extension);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef allocator, CFURLRef url);

/* Percent escapes. CFURLCreateStringByAddingPercentEscapes escapes every character that is
   illegal in a URL, plus legalURLCharactersToBeEscaped, minus charactersToLeaveUnescaped.
   CFURLCreateStringByReplacingPercentEscapes decodes the escapes except those for the
   characters in charactersToLeaveEscaped (NULL decodes none, "" decodes all); NULL when an
   escape is malformed or the bytes are not valid in the encoding (UTF-8 for the short form). */
CF_EXPORT CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                              CFStringRef charactersToLeaveUnescaped,
                                                              CFStringRef legalURLCharactersToBeEscaped,
                                                              CFStringEncoding encoding);
CF_EXPORT CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                                 CFStringRef charactersToLeaveEscaped);
CF_EXPORT CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef allocator,
                                                                              CFStringRef origString,
                                                                              CFStringRef charsToLeaveEscaped,
                                                                              CFStringEncoding encoding);

CF_EXTERN_C_END

#endif
