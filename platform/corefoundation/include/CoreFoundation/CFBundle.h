/* CFBundle.h: bundles, their information dictionaries, resources, localized strings and code.

   Layout. A bundle is a folder. In the usual layout everything sits in Contents/:
     Name.bundle/Contents/Info.plist        the information dictionary (XML property list)
     Name.bundle/Contents/PkgInfo           optional: 4-byte type then 4-byte creator
     Name.bundle/Contents/MacOS/<exe>       the code, an ELF shared object (or the program
                                            of an application); <exe> is CFBundleExecutable,
                                            else the folder's name without its extension
     Name.bundle/Contents/Resources/        resources; localized ones in <lang>.lproj/
   A folder without Contents/ is a flat bundle: Info.plist, the executable and the resources
   sit in the folder itself.

   Objects. Bundles are kept in a process-wide table for the life of the process: creating a
   bundle for a folder already seen returns that object, retained. A bundle's information
   dictionary is read when the object is made.

   Main bundle. The bundle of the running program: the X.app folder when the executable
   (found through /proc/self/exe) lies in X.app/Contents/MacOS/, otherwise the folder that
   holds the executable. Its executable URL is the program itself, and its code counts as
   loaded.

   Code. A bundle's executable is loaded on the first function or data lookup (or
   CFBundleLoadExecutable) with dlopen(RTLD_NOW | RTLD_LOCAL) and never unloaded; names are
   looked up with dlsym on the bundle's own handle, so two bundles may export the same name.

   Resources. CFBundleCopyResourceURL looks in Resources/[subDir/] first, then in the
   .lproj folders of the bundle's localizations in order of preference: the languages of
   $LANGUAGE, $LC_ALL, $LC_MESSAGES, $LANG (for "fr_CA.UTF-8": fr_CA, then fr, then the
   traditional name French), then the development region (CFBundleDevelopmentRegion), then
   English, then Base. The type may be given with or without its leading dot, or be part of
   the name with type NULL.

   Localized strings. Tables are "<table>.strings" resources (default table "Localizable"),
   in UTF-16 with a byte-order mark or UTF-8, with lines `"key" = "value";`, C and C++
   comments, the escapes \" \\ \n \t \r \UXXXX, and unquoted keys of letters, digits and
   _.-/:; an XML property-list dictionary is accepted too. */
#ifndef PS_CFBUNDLE_H
#define PS_CFBUNDLE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

/* Standard keys of the information dictionary. */
CF_EXPORT const CFStringRef kCFBundleInfoDictionaryVersionKey;
CF_EXPORT const CFStringRef kCFBundleExecutableKey;
CF_EXPORT const CFStringRef kCFBundleIdentifierKey;
CF_EXPORT const CFStringRef kCFBundleVersionKey;
CF_EXPORT const CFStringRef kCFBundleDevelopmentRegionKey;
CF_EXPORT const CFStringRef kCFBundleNameKey;
CF_EXPORT const CFStringRef kCFBundleLocalizationsKey;

CF_EXPORT CFTypeID CFBundleGetTypeID(void);

/* NULL when the folder does not exist. A missing or unreadable Info.plist gives an empty
   information dictionary. */
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
/* Borrowed; NULL only when the program's path cannot be found. */
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
/* Among the bundles made so far (and the main bundle); borrowed. */
CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

/* Information dictionary (borrowed results). */
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFDictionaryRef CFBundleGetLocalInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
/* CFBundleVersion packed as major (BCD byte), minor and bug-fix (BCD nibbles), stage
   (development 0x20, alpha 0x40, beta 0x60, release 0x80) and prerelease revision:
   "1.2.3b4" gives 0x01236004. 0 when the key is missing or does not parse. */
CF_EXPORT UInt32 CFBundleGetVersionNumber(CFBundleRef bundle);
CF_EXPORT CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle);
/* From CFBundlePackageType / CFBundleSignature, else Contents/PkgInfo, else 'APPL' for a .app,
   'FMWK' for a .framework, 'BNDL' otherwise, with creator '????'. */
CF_EXPORT void CFBundleGetPackageInfo(CFBundleRef bundle, UInt32 *packageType, UInt32 *packageCreator);

/* Locations (new URLs, absolute). */
CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle); /* NULL when the file is missing */
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopySupportFilesDirectoryURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef bundle);

/* Resources. */
CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                           CFStringRef subDirName);
/* Resources/[subDir/] first, then only the named localization's .lproj folder. */
CF_EXPORT CFURLRef CFBundleCopyResourceURLForLocalization(CFBundleRef bundle, CFStringRef resourceName,
                                                          CFStringRef resourceType, CFStringRef subDirName,
                                                          CFStringRef localizationName);
/* Every resource of the type (NULL: every file) in the same search order, no name twice. */
CF_EXPORT CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef resourceType,
                                                    CFStringRef subDirName);
/* The localizations the bundle has .lproj folders for (names without ".lproj"), sorted. */
CF_EXPORT CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle);
/* +1. The value of key in the table; else value when it is non-empty; else key. */
CF_EXPORT CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                                  CFStringRef tableName);

/* Code. */
CF_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
CF_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
/* Loaded code stays loaded; this does nothing. */
CF_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
CF_EXPORT void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
CF_EXPORT void CFBundleGetFunctionPointersForNames(CFBundleRef bundle, CFArrayRef functionNames, void *ftbl[]);
CF_EXPORT void *CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);
CF_EXPORT void CFBundleGetDataPointersForNames(CFBundleRef bundle, CFArrayRef symbolNames, void *stbl[]);

CF_EXTERN_C_END

#define CFCopyLocalizedString(key, comment) \
  CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), NULL)
#define CFCopyLocalizedStringFromTable(key, tbl, comment) \
  CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), (tbl))
#define CFCopyLocalizedStringFromTableInBundle(key, tbl, bundle, comment) \
  CFBundleCopyLocalizedString((bundle), (key), (key), (tbl))

#endif
