// NSStringAdditions.h: what AppToolbox adds to strings (category FoundationsAdditions on
// NSString and NSMutableString). See Additions.h for how the operations are reached.
//
// Lengths, indexes and ranges count UTF-16 units, as the platform's strings do; size,
// allChracterIs:, filterChracters:, dataFromHexadecimalString, setUTF8String: and the scan
// operations work on the bytes of the UTF-8 form instead. Every object result is pooled
// (kept by the current autorelease pool); the not-found offset is NSNotFound (0x7FFFFFFF).
// Bad or missing input gives the neutral result named with each operation, never an
// exception of the operation's own. The operations that say "reported" catch what the
// platform raises inside and write through NSLog
//   "<full name> Line:<line> \nSorry, Exception raised. \n\t name:<name> \n\t reason:<reason>"
// ("-[NSString(FoundationsAdditions) lines]"); those that say "quietly" catch it silently.
// In-place edits are not locked: edit a mutable string from one thread at a time.
#pragma once

#include <AppToolbox/Additions.h>

#include <cstdarg>

namespace FoundationsAdditions {

// A C character test in the manner of isxdigit: nonzero when the byte passes. Each byte of
// the UTF-8 form is handed over as a signed 8-bit value widened to int, so bytes 0x80-0xFF
// arrive as negative numbers (the C library's classification functions must not be given
// those directly).
typedef int (*CharacterTest)(int c);

// ---- Reading a text file ------------------------------------------------------------------

// Initialises the receiver with the whole file at path (taken as is, no tilde expansion)
// decoded in the encoding (a byte-order mark is honoured). A nil path, an unreadable file or
// bytes not valid in the encoding: the receiver is released and the answer is nil.
APPTOOLBOX_OPERATION NSString *initWithTextFile_encoding_(NSString *self, const NSString *path,
                                                          NSStringEncoding encoding)
    APPTOOLBOX_SENDS(NSString *, self, "initWithTextFile:encoding:", path, encoding)
// Class side: a new pooled string of the receiving class (mutable from NSMutableString), or nil.
APPTOOLBOX_OPERATION NSString *stringWithTextFile_encoding_(const NSClass *cls, const NSString *path,
                                                            NSStringEncoding encoding)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithTextFile:encoding:", path, encoding)

// ---- Localization (the receiver is the key) -----------------------------------------------

// The bundle's localizedStringForKey:value:table: for the receiver: the translation in the
// table (nil: the default table "Localizable"), or value when the key is missing. A nil
// bundle is the host's main bundle.
APPTOOLBOX_OPERATION NSString *localize_table_value_(const NSString *self, const NSBundle *bundle,
                                                     const NSString *table, const NSString *value)
    APPTOOLBOX_SENDS(NSString *, self, "localize:table:value:", bundle, table, value)

// Looks the key up in table, then in each table of the list (which must end with nil) until
// one has it; answers that translation, else value ("" for nil). Never nil. A translation
// whose text is NO_SUCH_STRING_OF_KEY counts as missing; the list is read only while
// lookups fail.
APPTOOLBOX_OPERATION NSString *localize_value_table_tablesv_(const NSString *self, const NSBundle *bundle,
                                                             const NSString *value, const NSString *table,
                                                             va_list tables)
    APPTOOLBOX_SENDS(NSString *, self, "localize:value:table:tablesv:", bundle, value, table, tables)

// The same with the further tables as arguments, ending with nil:
//   localize_value_tables_(key, nil, CFSTR("?"), CFSTR("Main"), CFSTR("Extra"), (NSString *)nil)
#if defined(APPTOOLBOX_BUILDING)
NSString *localize_value_tables_(const NSString *self, const NSBundle *bundle, const NSString *value,
                                 const NSString *table, va_list tables);
#else
template <class... Tables>
NSString *localize_value_tables_(const NSString *self, const NSBundle *bundle, const NSString *value,
                                 const NSString *table, Tables... tables) {
  return ps::send<NSString *>(self, "localize:value:tables:", bundle, value, table, tables...);
}
#endif

// ---- Searching ----------------------------------------------------------------------------

// YES when rangeOfString:options: finds s; NO for nil, the empty string or no match (quietly).
APPTOOLBOX_OPERATION BOOL contains_(const NSString *self, const NSString *s)
    APPTOOLBOX_SENDS(BOOL, self, "contains:", s)
APPTOOLBOX_OPERATION BOOL contains_options_(const NSString *self, const NSString *s, NSStringCompareOptions options)
    APPTOOLBOX_SENDS(BOOL, self, "contains:options:", s, options)

// The index just past the first match of s; NSNotFound for nil, "" or no match (quietly).
APPTOOLBOX_OPERATION NSUInteger offsetAfterString_(const NSString *self, const NSString *s)
    APPTOOLBOX_SENDS(NSUInteger, self, "offsetAfterString:", s)
APPTOOLBOX_OPERATION NSUInteger offsetAfterString_options_(const NSString *self, const NSString *s,
                                                           NSStringCompareOptions options)
    APPTOOLBOX_SENDS(NSUInteger, self, "offsetAfterString:options:", s, options)

// The text after the first match of s ("" for a match at the end); nil for nil or no match
// (reported).
APPTOOLBOX_OPERATION NSString *substringAfterString_options_(const NSString *self, const NSString *s,
                                                             NSStringCompareOptions options)
    APPTOOLBOX_SENDS(NSString *, self, "substringAfterString:options:", s, options)

// ---- Measuring and testing ----------------------------------------------------------------

// The number of bytes of the UTF-8 form (not the character count); 0 when the text has no
// UTF-8 form (unpaired surrogates).
APPTOOLBOX_OPERATION NSUInteger size(const NSString *self) APPTOOLBOX_SENDS(NSUInteger, self, "size")

// YES when every byte of the UTF-8 form passes the test (YES for ""); stops at the first
// failure. NO for a NULL test or no UTF-8 form.
APPTOOLBOX_OPERATION BOOL allChracterIs_(const NSString *self, CharacterTest test)
    APPTOOLBOX_SENDS(BOOL, self, "allChracterIs:", test)

// The first run of ASCII digits as a signed 32-bit number object (what intValue makes of it);
// everything before it is ignored, a minus sign included ("-42" gives 42, "x12y34" 12). No
// digits: 0. Never nil (reported, then 0).
APPTOOLBOX_OPERATION NSNumber *intNumber(const NSString *self) APPTOOLBOX_SENDS(NSNumber *, self, "intNumber")

// The bytes the text spells in hexadecimal, two digits a byte, high nibble first, either
// case; an odd last digit is ignored ("abc" gives 0xAB) and "" gives empty data. nil when
// any character is not a hexadecimal digit (spaces, "0x", signs, non-ASCII).
APPTOOLBOX_OPERATION NSMutableData *dataFromHexadecimalString(const NSString *self)
    APPTOOLBOX_SENDS(NSMutableData *, self, "dataFromHexadecimalString")

// The text split at every line break (CR LF, lone CR, lone LF) into a mutable array of
// strings: "a\nb\n" gives "a", "b", ""; "" gives one empty line; LF CR counts as two
// breaks. nil when the copy cannot be made (reported).
APPTOOLBOX_OPERATION NSMutableArray *lines(const NSString *self) APPTOOLBOX_SENDS(NSMutableArray *, self, "lines")

// Splits at a character index: *front gets the characters before index, *back those from
// index on (new mutable strings). Nothing is stored when front or back is NULL or index is
// past the length (reported).
APPTOOLBOX_OPERATION void devideAtIndex_front_back_(const NSString *self, NSUInteger index, NSString **front,
                                                    NSString **back)
    APPTOOLBOX_SENDS(void, self, "devideAtIndex:front:back:", index, front, back)

// The C library's vsscanf over the UTF-8 form: the number of items assigned, or EOF. -1 for
// a NULL format or argument list, or no UTF-8 form. The arguments must match the format's
// conversions (the caller's contract, as with sscanf).
APPTOOLBOX_OPERATION int vsscanf_arguments_(const NSString *self, const char *format, va_list arguments)
    APPTOOLBOX_SENDS(int, self, "vsscanf:arguments:", format, arguments)
#if defined(APPTOOLBOX_BUILDING)
int sscanf_(const NSString *self, const char *format, va_list arguments);
#else
template <class... Out>
int sscanf_(const NSString *self, const char *format, Out... out) {
  return ps::send<int>(self, "sscanf:", format, out...);
}
#endif

// ---- Derived copies (new mutable strings; the receiver is unchanged) ----------------------

// A copy after filterChracters: (a NULL test leaves it unfiltered).
APPTOOLBOX_OPERATION NSMutableString *chractersFilteredString_(const NSString *self, CharacterTest test)
    APPTOOLBOX_SENDS(NSMutableString *, self, "chractersFilteredString:", test)
// A copy after find:andReplaceAll: (a nil argument leaves it unchanged).
APPTOOLBOX_OPERATION NSMutableString *find_andReplaceAllString_(const NSString *self, const NSString *s,
                                                                const NSString *replacement)
    APPTOOLBOX_SENDS(NSMutableString *, self, "find:andReplaceAllString:", s, replacement)
// A copy after setLength:withFillString:.
APPTOOLBOX_OPERATION NSMutableString *stringBySetLength_withFillString_(const NSString *self, NSUInteger length,
                                                                        const NSString *fill)
    APPTOOLBOX_SENDS(NSMutableString *, self, "stringBySetLength:withFillString:", length, fill)

// ---- In-place edits of mutable strings ----------------------------------------------------

// Sets the content to "".
APPTOOLBOX_OPERATION void empty(NSMutableString *self) APPTOOLBOX_SENDS(void, self, "empty")

// Deletes every character whose UTF-8 bytes do not all pass the test; YES when something
// was deleted. For 7-bit text that is each character that fails ("x1-y2" with isxdigit
// gives "12"); a character of several bytes (a surrogate pair counts as one) goes when any
// of its bytes fails. NULL test or no UTF-8 form: NO, nothing changes.
APPTOOLBOX_OPERATION BOOL filterChracters_(NSMutableString *self, CharacterTest test)
    APPTOOLBOX_SENDS(BOOL, self, "filterChracters:", test)

// Replaces every occurrence of s by replacement, searching from the end, and answers the
// count. Replacement text is never searched again; of overlapping occurrences the later one
// wins ("aaa", "aa" -> "b" gives "ab"). nil arguments or "": 0, nothing changes. Linear in
// the text's length (reported; replacements made stay).
APPTOOLBOX_OPERATION NSUInteger find_andReplaceAll_(NSMutableString *self, const NSString *s,
                                                    const NSString *replacement)
    APPTOOLBOX_SENDS(NSUInteger, self, "find:andReplaceAll:", s, replacement)

// Deletes the prefix (suffix) s and answers YES when the receiver starts (ends) with it; NO
// for nil or "".
APPTOOLBOX_OPERATION BOOL deleteIfStartWith_(NSMutableString *self, const NSString *s)
    APPTOOLBOX_SENDS(BOOL, self, "deleteIfStartWith:", s)
APPTOOLBOX_OPERATION BOOL deleteIfEndWith_(NSMutableString *self, const NSString *s)
    APPTOOLBOX_SENDS(BOOL, self, "deleteIfEndWith:", s)

// Answers the text before the first occurrence of marker and deletes it together with the
// marker ("key=value", "=" answers "key" and leaves "value"). nil for nil or no occurrence,
// nothing changed (quietly).
APPTOOLBOX_OPERATION NSString *deleteToSubstring_(NSMutableString *self, const NSString *marker)
    APPTOOLBOX_SENDS(NSString *, self, "deleteToSubstring:", marker)

// Makes the content exactly length characters: truncates, or appends repeats of fill (nil or
// "": " ") with the last cut to fit ("abc", 6, "xy" gives "abcxyx").
APPTOOLBOX_OPERATION void setLength_withFillString_(NSMutableString *self, NSUInteger length, const NSString *fill)
    APPTOOLBOX_SENDS(void, self, "setLength:withFillString:", length, fill)

// Sets the content from UTF-8 bytes; NULL or bytes that are not valid UTF-8 change nothing.
APPTOOLBOX_OPERATION void setUTF8String_(NSMutableString *self, const char *utf8)
    APPTOOLBOX_SENDS(void, self, "setUTF8String:", utf8)

// Appends a path component with the platform's path joining; nil or "" changes nothing.
APPTOOLBOX_OPERATION void appendPathComponent_(NSMutableString *self, const NSString *component)
    APPTOOLBOX_SENDS(void, self, "appendPathComponent:", component)

}  // namespace FoundationsAdditions
