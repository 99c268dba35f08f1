// NSURL.h: URLs (CFURLRef is const NSURL*); every method is written over the CFURL functions.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

class CF_CLASS_EXPORT NSURL : public NSObject {
 public:
  static const NSClass *class_();
  // A blank instance (+1) for an init... method.
  static NSURL *alloc() { return static_cast<NSURL *>(class_()->allocInstance()); }

  // Autoreleased, of the class the message is sent to; nil for a nil or illegal string.
  static NSURL *URLWithString_(const NSString *string);
  static NSURL *URLWithString_relativeToURL_(const NSString *string, const NSURL *baseURL);
  // A file URL for a POSIX path; without isDirectory, the file system decides (a path naming
  // an existing folder gives a directory URL). Raises NSInvalidArgumentException for nil.
  static NSURL *fileURLWithPath_(const NSString *path);
  static NSURL *fileURLWithPath_isDirectory_(const NSString *path, BOOL isDirectory);
  // Initialisers of a blank instance from alloc (+1, or nil after releasing it).
  NSURL *initWithString_(const NSString *string);
  NSURL *initWithString_relativeToURL_(const NSString *string, const NSURL *baseURL);
  NSURL *initFileURLWithPath_(const NSString *path);
  NSURL *initFileURLWithPath_isDirectory_(const NSString *path, BOOL isDirectory);

  NSString *absoluteString() const;
  NSString *relativeString() const;
  NSURL *baseURL() const;
  NSURL *absoluteURL() const;
  NSString *scheme() const;
  NSString *host() const;
  NSString *query() const;
  NSString *fragment() const;
  // The decoded path, resolved against the base URL, without a trailing '/'.
  NSString *path() const;
  // The decoded path of the URL itself, not resolved.
  NSString *relativePath() const;
  const char *fileSystemRepresentation() const;  // autoreleased bytes; nil when not a file URL
  BOOL isFileURL() const;
  BOOL hasDirectoryPath() const;
  NSString *lastPathComponent() const;
  NSString *pathExtension() const;  // "" when none
  NSURL *URLByAppendingPathComponent_(const NSString *component) const;
  NSURL *URLByAppendingPathComponent_isDirectory_(const NSString *component, BOOL isDirectory) const;
  NSURL *URLByDeletingLastPathComponent() const;
  NSURL *URLByAppendingPathExtension_(const NSString *extension) const;
  NSURL *URLByDeletingPathExtension() const;
  BOOL isEqual_(const NSObject *other) const { return isEqual(other); }

 protected:
  using NSObject::NSObject;
};
