// NSStringSystemAdditions.h: strings and the system around the application: text-encoding
// names, the shell and the environment, bundles and URLs, Pascal strings, four-character
// type codes, Apple-event text and the Mach-O test (category FoundationsAdditions on
// NSString). See Additions.h for how the operations are reached.
//
// Object results are pooled; the bundle of createCFBundle is the caller's (CFRelease).
// Initialisers answer the receiver, or release it and answer nil; the class factories
// (stringWith...) send alloc to the class they are sent to and answer the result pooled.
//
// Shell and environment: system hands the receiver's text to /bin/sh as it is, and
// setenv:overwrite: hands name and value to the process environment as they are. Neither
// quotes nor checks anything: that is what they are for. Never build their receiver from
// text a user or a file supplied unless you mean that text to run or to set the variable.
// Nothing else in AppToolbox runs a shell.
#pragma once

#include <AppToolbox/Additions.h>
#include <CoreServices/AEDataModel.h>
#include <OpenScripting/OSA.h>

namespace FoundationsAdditions {

// ---- Encodings (class side) ---------------------------------------------------------------

// The names (localizedNameOfStringEncoding:) of the available encodings, in the order of
// availableStringEncodings up to the 0 that ends it; an encoding without a name (the empty
// string) is left out. A new pooled mutable array; empty when there is no list.
APPTOOLBOX_OPERATION NSMutableArray *availableStringEncodingLocalizedNames(const NSClass *cls)
    APPTOOLBOX_SENDS(NSMutableArray *, cls, "availableStringEncodingLocalizedNames")
// The first available encoding whose name equals name (isEqualToString:); 0 for nil, for a
// name no encoding has, and when there is no list.
APPTOOLBOX_OPERATION UInt32 stringEncodingForLocalizedName_(const NSClass *cls, const NSString *name)
    APPTOOLBOX_SENDS(UInt32, cls, "stringEncodingForLocalizedName:", name)

// ---- Shell and environment ----------------------------------------------------------------

// Runs the receiver's UTF-8 text as a shell command (the C library's system, which blocks
// until the command ends) and answers its status as system gives it (WEXITSTATUS of it is
// the command's exit code). -1 when the text has no UTF-8 form. The text reaches the shell
// unquoted: see the note at the top.
APPTOOLBOX_OPERATION int system(const NSString *self) APPTOOLBOX_SENDS(int, self, "system")
// Sets the environment variable the receiver names to value (the C library's setenv); with
// overwrite 0 an existing variable keeps its value. 0 on success; -1 for a NULL value, a name
// with no UTF-8 form, or a name setenv refuses ("", one with '='). Changes the environment
// of the whole process, unsynchronised.
APPTOOLBOX_OPERATION int setenv_overwrite_(const NSString *self, const char *value, int overwrite)
    APPTOOLBOX_SENDS(int, self, "setenv:overwrite:", value, overwrite)

// ---- Bundles and URLs ---------------------------------------------------------------------

// The bundle at the path the receiver holds (CFBundleCreate), owned by the caller; NULL when
// no URL can be made of the path or no bundle is there.
APPTOOLBOX_OPERATION CFBundleRef createCFBundle(const NSString *self)
    APPTOOLBOX_SENDS(CFBundleRef, self, "createCFBundle")
// Opens the URL the receiver holds in the application assigned to its scheme
// (NSWorkspace openURL:); NO when the text is no URL or nothing opened it.
APPTOOLBOX_OPERATION BOOL openAsURL(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "openAsURL")
// The whole resource the URL the receiver holds names (NSData dataWithContentsOfURL:: file,
// http, https and ftp, bounded in time and size), read synchronously; nil when the text is
// no URL or the resource cannot be read.
APPTOOLBOX_OPERATION NSData *URLContents(const NSString *self) APPTOOLBOX_SENDS(NSData *, self, "URLContents")

// ---- Pascal strings -----------------------------------------------------------------------

// The text of a Pascal string (length byte, then that many bytes) in a Core Foundation
// encoding. Exactly 1 + pStr[0] bytes are read, so the buffer must hold what its length byte
// says. NULL, or bytes that are not valid in the encoding: the receiver is released and the
// answer is nil, as for the other initialisers here.
APPTOOLBOX_OPERATION NSString *initWithPascalString_encoding_(NSString *self, ConstStr255Param pStr,
                                                              CFStringEncoding encoding)
    APPTOOLBOX_SENDS(NSString *, self, "initWithPascalString:encoding:", pStr, encoding)
APPTOOLBOX_OPERATION NSString *stringWithPascalString_encoding_(const NSClass *cls, ConstStr255Param pStr,
                                                                CFStringEncoding encoding)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithPascalString:encoding:", pStr, encoding)
// A pointer to the receiver's text as a Pascal string in the encoding when the receiver
// happens to store it that way (CFStringGetPascalStringPtr), else NULL; nothing is converted.
// Valid while the receiver is unchanged.
APPTOOLBOX_OPERATION ConstStringPtr pascalStringPtr_(const NSString *self, CFStringEncoding encoding)
    APPTOOLBOX_SENDS(ConstStringPtr, self, "pascalStringPtr:", encoding)
// Writes the receiver as a Pascal string into buffer (size bytes, length byte included);
// YES when the whole text converts and fits (at most 255 bytes). Never writes past size.
APPTOOLBOX_OPERATION BOOL getPascalString_size_encoding_(const NSString *self, StringPtr buffer, SInt32 size,
                                                         CFStringEncoding encoding)
    APPTOOLBOX_SENDS(BOOL, self, "getPascalString:size:encoding:", buffer, size, encoding)

// ---- Type codes ---------------------------------------------------------------------------
// The operation OSType hides the type of that name inside this namespace, and under
// `using namespace FoundationsAdditions;` the bare name is ambiguous: write ::OSType for the
// type and FoundationsAdditions::OSType(text) for the operation.
// Two text forms, which differ: the file-type string ("'TEXT'", NSFileTypeForHFSTypeCode),
// read by OSType and made by stringWithOSType:, and the bare four characters ("TEXT")
// compared by isEqualToOSType:.

// The code a file-type string holds ('TEXT' for "'TEXT'"); 0 for any other text, "TEXT"
// included.
APPTOOLBOX_OPERATION OSType OSType(const NSString *self) APPTOOLBOX_SENDS(::OSType, self, "OSType")
// OSType as a number (numberWithUnsignedLong:).
APPTOOLBOX_OPERATION NSNumber *OSTypeNumber(const NSString *self) APPTOOLBOX_SENDS(NSNumber *, self, "OSTypeNumber")
// The file-type string of a code, an immutable string whatever class it is sent to.
APPTOOLBOX_OPERATION NSString *stringWithOSType_(const NSClass *cls, ::OSType code)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithOSType:", code)
// YES when the receiver's UTF-8 text equals the code's four characters as C strings (strcmp):
// case-sensitive, and a code with a zero byte counts only up to it ('ab\0d' matches "ab").
APPTOOLBOX_OPERATION BOOL isEqualToOSType_(const NSString *self, ::OSType code)
    APPTOOLBOX_SENDS(BOOL, self, "isEqualToOSType:", code)

// ---- Apple-event text ---------------------------------------------------------------------

// The text of a 'TEXT' descriptor, read as a C string (up to its first zero byte) in the
// default C-string encoding. NULL, a descriptor of any other type (Unicode text included),
// or bytes the encoding does not take: nil.
APPTOOLBOX_OPERATION NSString *initWithAEDesc_(NSString *self, const AEDesc *desc)
    APPTOOLBOX_SENDS(NSString *, self, "initWithAEDesc:", desc)
APPTOOLBOX_OPERATION NSString *stringWithAEDesc_(const NSClass *cls, const AEDesc *desc)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithAEDesc:", desc)

// ---- Executables --------------------------------------------------------------------------

// YES when the file at the path starts with FE ED FA CE, the 32-bit big-endian Mach-O magic
// number (a file shorter than four bytes is padded with zeros first). NO for any other file,
// a 64-bit or universal one included, and for a file that cannot be read.
APPTOOLBOX_OPERATION BOOL isMachOBinary(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isMachOBinary")

// ---- Scripts ------------------------------------------------------------------------------
// Each run opens its own script component instance (OpenDefaultComponent 'osa ' / 'ascr') and
// closes it. The string of a run: the result as displayed for people ('TEXT', read with
// stringWithAEDesc:), "" when the run gave no value, the message of a script error, or
// "Unknown error (<code>)" for any other failure; nil only when the script cannot be run at all.

// The compiled script in the file the receiver names (its data fork, as 'scpt', OSALoad) as a
// script ID of the component, which the caller disposes of (OSADispose on that component); 0
// for a NULL component, a file that cannot be read, or bytes that do not load.
APPTOOLBOX_OPERATION OSAID OSALoadFile_(const NSString *self, ComponentInstance component)
    APPTOOLBOX_SENDS(OSAID, self, "OSALoadFile:", component)
// Compiles the receiver's text (in the default C-string encoding) and runs it; nil when the
// text is empty or has no C-string form.
APPTOOLBOX_OPERATION NSString *executeAppleScript(const NSString *self)
    APPTOOLBOX_SENDS(NSString *, self, "executeAppleScript")
// Loads the compiled script file the receiver names and lets it handle the event
// (OSAExecuteEvent), or runs its run handler when event is NULL; nil when it does not load.
APPTOOLBOX_OPERATION NSString *executeHandler_(const NSString *self, const AppleEvent *event)
    APPTOOLBOX_SENDS(NSString *, self, "executeHandler:", event)
APPTOOLBOX_OPERATION NSString *executeRun(const NSString *self) APPTOOLBOX_SENDS(NSString *, self, "executeRun")

}  // namespace FoundationsAdditions
