/* Folders.h: the Folder Manager: special folders by domain and folder type.

   Each domain is a folder tree relocatable through the environment, so that tests and
   sandboxes never touch the machine's own folders:
     user domain     $HOME (Desktop, Documents, Applications, Library/...)
     local domain    $PLATFORM_LOCAL_DOMAIN, else /var/lib/platform-local
     system domain   $PLATFORM_SYSTEM_DOMAIN, else /usr/share/platform-system
     network domain  $PLATFORM_NETWORK_DOMAIN; without it the domain has no folders
   The temporary folders ('temp', 'utmp') are $TMPDIR, else /tmp, in every domain. */
#ifndef PS_FOLDERS_H
#define PS_FOLDERS_H

#include <CoreServices/Files.h>

/* Domains (the vRefNum argument of FSFindFolder). kOnSystemDisk and kOnAppropriateDisk
   answer the user domain's folders, as the platform does for the folders a program keeps its
   own files in. */
enum {
  kOnSystemDisk = -32768,
  kOnAppropriateDisk = -32767,
  kSystemDomain = -32766,
  kLocalDomain = -32765,
  kNetworkDomain = -32764,
  kUserDomain = -32763,
  kClassicDomain = -32762
};

enum {
  kCreateFolder = 1,
  kDontCreateFolder = 0
};

/* Folder types. */
enum {
  kPreferencesFolderType = PS_FOURCC('p', 'r', 'e', 'f'),
  kApplicationsFolderType = PS_FOURCC('a', 'p', 'p', 's'),
  kDesktopFolderType = PS_FOURCC('d', 'e', 's', 'k'),
  kTemporaryFolderType = PS_FOURCC('t', 'e', 'm', 'p'),
  kApplicationSupportFolderType = PS_FOURCC('a', 's', 'u', 'p'),
  kDocumentsFolderType = PS_FOURCC('d', 'o', 'c', 's'),
  kCachedDataFolderType = PS_FOURCC('c', 'a', 'c', 'h'),
  kExtensionFolderType = PS_FOURCC('e', 'x', 't', 'n'),
  kDomainLibraryFolderType = PS_FOURCC('d', 'l', 'i', 'b'),
  kFontsFolderType = PS_FOURCC('f', 'o', 'n', 't'),
  kFrameworksFolderType = PS_FOURCC('f', 'r', 'a', 'm'),
  kCurrentUserFolderType = PS_FOURCC('c', 'u', 's', 'r'),
  kDomainTopLevelFolderType = PS_FOURCC('d', 't', 'o', 'p'),  /* the domain's root folder */
  kVolumeRootFolderType = PS_FOURCC('r', 'o', 'o', 't')
};

CF_EXTERN_C_BEGIN

/* The folder of the given type in a domain. With createFolder the folder (and any missing
   folder above it) is created; without it a missing folder answers fnfErr. Unknown folder
   types and domains answer fnfErr. */
CF_EXPORT OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef);
/* The same folder as a volume reference number and directory ID. */
CF_EXPORT OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16 *foundVRefNum,
                           SInt32 *foundDirID);

CF_EXTERN_C_END

#endif
