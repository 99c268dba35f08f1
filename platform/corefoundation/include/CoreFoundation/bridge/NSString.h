// NSString.h: immutable and mutable strings (CFStringRef is const NSString*, CFMutableStringRef NSMutableString*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

class NSArray;
class NSData;

typedef UniChar unichar;

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding {
  NSASCIIStringEncoding = 1,
  NSNEXTSTEPStringEncoding = 2,
  NSJapaneseEUCStringEncoding = 3,
  NSUTF8StringEncoding = 4,
  NSISOLatin1StringEncoding = 5,
  NSSymbolStringEncoding = 6,
  NSNonLossyASCIIStringEncoding = 7,
  NSShiftJISStringEncoding = 8,
  NSISOLatin2StringEncoding = 9,
  NSUnicodeStringEncoding = 10,
  NSWindowsCP1251StringEncoding = 11,
  NSWindowsCP1252StringEncoding = 12,
  NSWindowsCP1253StringEncoding = 13,
  NSWindowsCP1254StringEncoding = 14,
  NSWindowsCP1250StringEncoding = 15,
  NSISO2022JPStringEncoding = 21,
  NSMacOSRomanStringEncoding = 30,
  NSUTF16StringEncoding = NSUnicodeStringEncoding,
  NSUTF16BigEndianStringEncoding = 0x90000100,
  NSUTF16LittleEndianStringEncoding = 0x94000100,
  NSUTF32StringEncoding = 0x8c000100,
  NSUTF32BigEndianStringEncoding = 0x98000100,
  NSUTF32LittleEndianStringEncoding = 0x9c000100
};

typedef NSUInteger NSStringCompareOptions;
enum : NSStringCompareOptions {
  NSCaseInsensitiveSearch = 1,
  NSLiteralSearch = 2,  // without it, canonically equivalent sequences compare equal
  NSBackwardsSearch = 4,
  NSAnchoredSearch = 8,
  NSNumericSearch = 64,
  NSDiacriticInsensitiveSearch = 128,
  NSWidthInsensitiveSearch = 256,
  NSForcedOrderingSearch = 512
};

CF_EXTERN_C_BEGIN
// Raised when a string cannot be converted to the requested encoding.
CF_EXPORT const CFStringRef NSCharacterConversionException;
CF_EXTERN_C_END

// Strings hold UTF-16 text; lengths, indexes and ranges count UTF-16 units. Range errors
// raise NSRangeException; nil where Foundation requires an object raises
// NSInvalidArgumentException. Returned objects are autoreleased unless the name says
// init / copy (+1).
class CF_CLASS_EXPORT NSString : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method: `NSString::alloc()->initWithString_(s)`.
  static NSString *alloc() { return static_cast<NSString *>(class_()->allocInstance()); }

  // ---- Class-side constructors (autoreleased; the C-string forms return nil for bytes
  // that are not valid in the encoding and raise for a NULL pointer). Sent as messages,
  // they make an instance of the class they are sent to (NSMutableString, a subclass).
  static NSString *string();
  static NSString *stringWithString_(const NSString *s);
  static NSString *stringWithUTF8String_(const char *utf8);
  static NSString *stringWithCString_encoding_(const char *cstr, NSStringEncoding enc);
  static NSString *stringWithCharacters_length_(const unichar *chars, NSUInteger length);
  // printf-style with %@ (see CFStringCreateWithFormat).
  static NSString *stringWithFormat_(const NSString *format, ...);
  static NSString *stringWithFormat_arguments_(const NSString *format, va_list args);

  // ---- Initialisers of a blank instance from alloc: they fill it in place and answer it
  // (+1), or release it and answer nil when the input cannot be converted. Those that raise
  // for a nil argument release the instance first.
  NSString *init();
  NSString *initWithString_(const NSString *s);
  NSString *initWithUTF8String_(const char *utf8);
  NSString *initWithCString_encoding_(const char *cstr, NSStringEncoding enc);
  NSString *initWithCharacters_length_(const unichar *chars, NSUInteger length);
  NSString *initWithBytes_length_encoding_(const void *bytes, NSUInteger length, NSStringEncoding enc);
  // A byte-order mark at the start is honoured; nil data gives the empty string.
  NSString *initWithData_encoding_(const NSData *data, NSStringEncoding enc);
  NSString *initWithFormat_(const NSString *format, ...);
  NSString *initWithFormat_arguments_(const NSString *format, va_list args);

  // ---- Characters and C strings.
  NSUInteger length() const;
  unichar characterAtIndex_(NSUInteger index) const;                // raises NSRangeException
  void getCharacters_range_(unichar *buffer, NSRange range) const;  // raises NSRangeException
  void getCharacters_(unichar *buffer) const;
  // Valid while the current autorelease pool lives; NULL (UTF8String) when the text has
  // unpaired surrogates, NULL (cStringUsingEncoding_) when it cannot be converted.
  const char *UTF8String() const;
  const char *cStringUsingEncoding_(NSStringEncoding enc) const;
  BOOL getCString_maxLength_encoding_(char *buffer, NSUInteger maxLength, NSStringEncoding enc) const;
  NSUInteger lengthOfBytesUsingEncoding_(NSStringEncoding enc) const;  // 0 when not convertible
  NSUInteger maximumLengthOfBytesUsingEncoding_(NSStringEncoding enc) const;

  // ---- Encodings and data.
  NSStringEncoding fastestEncoding() const;
  NSStringEncoding smallestEncoding() const;
  BOOL canBeConvertedToEncoding_(NSStringEncoding enc) const;
  NSData *dataUsingEncoding_(NSStringEncoding enc) const;  // nil when not convertible
  // Lossy conversion replaces what the encoding cannot hold by '?'.
  NSData *dataUsingEncoding_allowLossyConversion_(NSStringEncoding enc, BOOL lossy) const;
  static const NSStringEncoding *availableStringEncodings();  // ends with 0
  static NSStringEncoding defaultCStringEncoding();
  static NSString *localizedNameOfStringEncoding_(NSStringEncoding enc);

  // ---- Searching. Not found is {NSNotFound, 0}; an empty search string is never found.
  NSRange rangeOfString_(const NSString *s) const;  // raises for nil
  NSRange rangeOfString_options_(const NSString *s, NSStringCompareOptions mask) const;
  NSRange rangeOfString_options_range_(const NSString *s, NSStringCompareOptions mask, NSRange range) const;
  BOOL hasPrefix_(const NSString *s) const;  // NO for nil or ""
  BOOL hasSuffix_(const NSString *s) const;
  NSRange lineRangeForRange_(NSRange range) const;
  NSRange rangeOfComposedCharacterSequenceAtIndex_(NSUInteger index) const;

  // ---- Comparing (non-literal unless NSLiteralSearch; nil compares as descending).
  BOOL isEqualToString_(const NSString *s) const;  // literal UTF-16 equality; NO for nil
  NSComparisonResult compare_(const NSString *s) const;
  NSComparisonResult compare_options_(const NSString *s, NSStringCompareOptions mask) const;
  NSComparisonResult compare_options_range_(const NSString *s, NSStringCompareOptions mask, NSRange range) const;
  NSComparisonResult caseInsensitiveCompare_(const NSString *s) const;
  NSComparisonResult localizedCompare_(const NSString *s) const;
  NSComparisonResult localizedCaseInsensitiveCompare_(const NSString *s) const;

  // ---- Substrings and derived strings.
  NSString *substringWithRange_(NSRange range) const;  // raises NSRangeException
  NSString *substringFromIndex_(NSUInteger index) const;
  NSString *substringToIndex_(NSUInteger index) const;
  NSArray *componentsSeparatedByString_(const NSString *separator) const;  // raises for nil
  NSString *stringByAppendingString_(const NSString *s) const;              // raises for nil
  NSString *stringByAppendingFormat_(const NSString *format, ...) const;
  NSString *stringByReplacingOccurrencesOfString_withString_(const NSString *target,
                                                              const NSString *replacement) const;
  NSString *stringByReplacingOccurrencesOfString_withString_options_range_(const NSString *target,
                                                                            const NSString *replacement,
                                                                            NSStringCompareOptions options,
                                                                            NSRange range) const;
  NSString *stringByReplacingCharactersInRange_withString_(NSRange range, const NSString *replacement) const;
  NSString *stringByPaddingToLength_withString_startingAtIndex_(NSUInteger length, const NSString *pad,
                                                                NSUInteger padIndex) const;
  NSString *uppercaseString() const;
  NSString *lowercaseString() const;
  NSString *capitalizedString() const;
  NSString *decomposedStringWithCanonicalMapping() const;
  NSString *precomposedStringWithCanonicalMapping() const;

  // ---- Numeric values (leading white space skipped; 0 when there is no number).
  int intValue() const;
  NSInteger integerValue() const;
  long long longLongValue() const;
  float floatValue() const;
  double doubleValue() const;
  // YES for a leading Y, y, T, t or a digit 1-9 (after white space, a sign and zeros).
  BOOL boolValue() const;

  // ---- Paths ('/'-separated; see NSStringPathUtilities.cpp).
  NSString *lastPathComponent() const;
  NSString *pathExtension() const;
  NSString *stringByAppendingPathComponent_(const NSString *component) const;  // raises for nil
  NSString *stringByDeletingLastPathComponent() const;
  NSString *stringByAppendingPathExtension_(const NSString *ext) const;  // raises for nil
  NSString *stringByDeletingPathExtension() const;
  NSArray *pathComponents() const;
  static NSString *pathWithComponents_(const NSArray *components);
  BOOL isAbsolutePath() const;
  NSString *stringByStandardizingPath() const;
  NSString *stringByExpandingTildeInPath() const;
  // The home folder prefix becomes "~" only at a component boundary.
  NSString *stringByAbbreviatingWithTildeInPath() const;
  // UTF-8, valid while the current autorelease pool lives; raises
  // NSCharacterConversionException when the text cannot be converted.
  const char *fileSystemRepresentation() const;
  BOOL getFileSystemRepresentation_maxLength_(char *buffer, NSUInteger maxLength) const;
  // Writes the text as UTF-8 (no byte-order mark) to the file at path: atomically (a
  // temporary file renamed over it, see NSData's writeToFile:atomically:) or in place (opened
  // for writing, created 0666 less the umask, truncated). NO on any failure, for a nil or
  // empty path, and for text with no UTF-8 form (an unpaired surrogate); nothing is written
  // then.
  BOOL writeToFile_atomically_(const NSString *path, BOOL atomically) const;

 protected:
  using NSObject::NSObject;
};

class CF_CLASS_EXPORT NSMutableString : public NSString {
 public:
  static const NSClass *class_();

  static NSMutableString *alloc() { return static_cast<NSMutableString *>(class_()->allocInstance()); }

  // Class-side constructors return mutable strings.
  static NSMutableString *string();
  static NSMutableString *stringWithCapacity_(NSUInteger capacity);
  static NSMutableString *stringWithString_(const NSString *s);
  static NSMutableString *stringWithUTF8String_(const char *utf8);
  static NSMutableString *stringWithCString_encoding_(const char *cstr, NSStringEncoding enc);
  static NSMutableString *stringWithCharacters_length_(const unichar *chars, NSUInteger length);
  static NSMutableString *stringWithFormat_(const NSString *format, ...);

  // The capacity is a hint; the string starts empty.
  NSMutableString *initWithCapacity_(NSUInteger capacity);

  void appendString_(const NSString *s);  // raises for nil
  void appendFormat_(const NSString *format, ...);
  void insertString_atIndex_(const NSString *s, NSUInteger index);        // raises
  void deleteCharactersInRange_(NSRange range);                           // raises NSRangeException
  void replaceCharactersInRange_withString_(NSRange range, const NSString *s);  // raises
  void setString_(const NSString *s);                                     // nil empties the string
  // Returns the number of replacements; raises for nil arguments or a bad range.
  NSUInteger replaceOccurrencesOfString_withString_options_range_(const NSString *target,
                                                                 const NSString *replacement,
                                                                 NSStringCompareOptions options, NSRange range);

 protected:
  using NSString::NSString;
};
