// NSData.h: byte buffers (CFDataRef is const NSData*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

class CF_CLASS_EXPORT NSData : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method.
  static NSData *alloc() { return static_cast<NSData *>(class_()->allocInstance()); }

  // Class-side constructors (autoreleased). Sent as messages, they make an instance of the
  // class they are sent to ([NSMutableData dataWithData:] is mutable).
  static NSData *data();
  static NSData *dataWithBytes_length_(const void *bytes, NSUInteger length);
  static NSData *dataWithData_(const NSData *other);
  // Whole-file reads and writes; nil / NO on failure. writeToFile_atomically_ with YES goes
  // through the platform's atomic whole-file write.
  static NSData *dataWithContentsOfFile_(const NSString *path);
  BOOL writeToFile_atomically_(const NSString *path, BOOL atomically) const;
  // The whole resource a URL names, read synchronously; nil on any failure. file: URLs are
  // read from the file system; http:, https: and ftp: are fetched, following up to 10
  // redirects (to those schemes only), within a time-out ($PLATFORM_URL_TIMEOUT seconds,
  // default 60, connecting within 15) and a size cap ($PLATFORM_URL_MAX_BYTES, default
  // 64 MiB); an HTTP status outside 2xx gives nil. Other schemes and non-URL objects: nil.
  static NSData *dataWithContentsOfURL_(const NSURL *url);

  // Initialisers of a blank instance from alloc (+1, or nil after releasing it).
  NSData *init();
  NSData *initWithBytes_length_(const void *bytes, NSUInteger length);  // NULL bytes: length 0 only
  NSData *initWithData_(const NSData *other);                           // nil other: empty
  NSData *initWithContentsOfFile_(const NSString *path);
  NSData *initWithContentsOfURL_(const NSURL *url);

  NSUInteger length() const;
  const void *bytes() const;
  void getBytes_length_(void *buffer, NSUInteger length) const;
  void getBytes_range_(void *buffer, NSRange range) const;  // raises NSRangeException
  NSData *subdataWithRange_(NSRange range) const;           // raises NSRangeException
  BOOL isEqualToData_(const NSData *other) const;

 protected:
  using NSObject::NSObject;
};

class CF_CLASS_EXPORT NSMutableData : public NSData {
 public:
  static const NSClass *class_();

  static NSMutableData *alloc() { return static_cast<NSMutableData *>(class_()->allocInstance()); }

  static NSMutableData *data();
  static NSMutableData *dataWithCapacity_(NSUInteger capacity);
  static NSMutableData *dataWithLength_(NSUInteger length);
  static NSMutableData *dataWithBytes_length_(const void *bytes, NSUInteger length);

  NSMutableData *initWithCapacity_(NSUInteger capacity);  // a hint; starts empty
  NSMutableData *initWithLength_(NSUInteger length);      // zero bytes

  // The bytes to change in place; valid until the length changes. While the length is 0 it
  // may be NULL, as CFDataGetMutableBytePtr answers for an empty buffer.
  void *mutableBytes();
  void setLength_(NSUInteger length);
  void increaseLengthBy_(NSUInteger extra);
  void appendBytes_length_(const void *bytes, NSUInteger length);
  void appendData_(const NSData *other);
  void replaceBytesInRange_withBytes_(NSRange range, const void *bytes);  // raises NSRangeException
  void replaceBytesInRange_withBytes_length_(NSRange range, const void *bytes, NSUInteger length);
  void resetBytesInRange_(NSRange range);
  void setData_(const NSData *other);

 protected:
  using NSData::NSData;
};
