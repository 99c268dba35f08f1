// NSData.h: byte buffers (CFDataRef is const NSData*).
#pragma once

#include <Foundation/NSObject.h>

// Following the platform's convention, the class-side constructors return autoreleased objects,
// while initWithContentsOfFile_ returns one the caller owns.
class CF_CLASS_EXPORT NSData : public NSObject {
 public:
  static const NSClass *class_();

  static NSData *data();
  static NSData *dataWithBytes_length_(const void *bytes, NSUInteger length);
  static NSData *dataWithData_(const NSData *other);
  // Whole-file reads and writes; nil / NO on failure. writeToFile_atomically_ with YES goes
  // through the platform's atomic whole-file write.
  static NSData *dataWithContentsOfFile_(const NSString *path);
  static NSData *initWithContentsOfFile_(const NSString *path);  // +1
  BOOL writeToFile_atomically_(const NSString *path, BOOL atomically) const;

  // Both accessors read the same buffer; bytes() points into it, and length() gives how many bytes
  // that pointer may be read for.
  NSUInteger length() const;
  const void *bytes() const;
  void getBytes_length_(void *buffer, NSUInteger length) const;
  void getBytes_range_(void *buffer, NSRange range) const;  // raises NSRangeException
  NSData *subdataWithRange_(NSRange range) const;           // raises NSRangeException
  BOOL isEqualToData_(const NSData *other) const;

 protected:
  using NSObject::NSObject;
};

// Its class-side constructors hide NSData's same-named statics, so calling them through
// NSMutableData yields the mutable type while the read methods are inherited.
class CF_CLASS_EXPORT NSMutableData : public NSData {
 public:
  static const NSClass *class_();

  static NSMutableData *data();
  static NSMutableData *dataWithCapacity_(NSUInteger capacity);
  static NSMutableData *dataWithLength_(NSUInteger length);
  static NSMutableData *dataWithBytes_length_(const void *bytes, NSUInteger length);

  void *mutableBytes();
  // Changes the buffer's size directly, while increaseLengthBy_ adds to the current length, so
  // each may move the memory that mutableBytes returned.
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
