// NSFileManager.h: the file manager: tests, listings, creating, copying, moving and removing
// items.
//
// Paths are POSIX paths (relative ones count from the working directory). Every method
// accepts nil for its object arguments and answers NO or nil.
//
// Finder information and resource forks travel with their items: they live in the sidecar
// "._name" beside an item (the AppleDouble file that Core Services reads and writes), and
// copyPath:toPath:handler:, movePath:toPath:handler: and removeFileAtPath:handler: copy, move
// and remove it with the item. Only files that really are AppleDouble sidecars are carried or
// removed, so a file that merely has such a name is never touched. Listings hide "._" names.
#pragma once

#include <Foundation/NSObject.h>

class NSString;
class NSArray;
class NSData;
class NSDictionary;

CF_EXTERN_C_BEGIN
// Attribute keys understood by createDirectoryAtPath:attributes: and
// createFileAtPath:contents:attributes:.
CF_EXPORT const CFStringRef NSFilePosixPermissions;    // number: the permission bits
CF_EXPORT const CFStringRef NSFileModificationDate;    // date
CF_EXPORT const CFStringRef NSFileOwnerAccountID;      // number: user ID (needs privileges)
CF_EXPORT const CFStringRef NSFileGroupOwnerAccountID; // number: group ID
CF_EXTERN_C_END

// The handler of removeFileAtPath:handler:, copyPath:toPath:handler: and
// movePath:toPath:handler: may answer, through the selector runtime,
//   fileManager:willProcessPath:         sent before each item is handled;
//   fileManager:shouldProceedAfterError: sent with an error dictionary when an item fails
//                                        ("Path", "Error" with the reason as text, and
//                                        "ToPath" for copies and moves); a nonzero answer
//                                        skips the item and goes on.
// Without a handler (or without the second selector) the first failure ends the operation.
class CF_CLASS_EXPORT NSFileManager : public NSObject {
 public:
  static const NSClass *class_();
  // The shared file manager (never released).
  static NSFileManager *defaultManager();

  // Tests. A symbolic link is followed; a dangling one does not exist.
  BOOL fileExistsAtPath_(const NSString *path) const;
  // *isDirectory is written only when the item exists.
  BOOL fileExistsAtPath_isDirectory_(const NSString *path, BOOL *isDirectory) const;
  BOOL isReadableFileAtPath_(const NSString *path) const;
  BOOL isWritableFileAtPath_(const NSString *path) const;
  BOOL isExecutableFileAtPath_(const NSString *path) const;
  // YES when the item exists and its folder lets the calling user remove it.
  BOOL isDeletableFileAtPath_(const NSString *path) const;

  // Every item below a folder at any depth, as paths relative to it, sorted by name with a
  // folder before its contents; "._" sidecars hidden; symbolic links listed, not followed.
  // nil when the path names no folder. Autoreleased.
  NSArray *subpathsAtPath_(const NSString *path) const;
  // The names directly inside a folder, sorted, "._" sidecars hidden. Autoreleased.
  NSArray *directoryContentsAtPath_(const NSString *path) const;

  // Creates one folder (its parent must exist); NO when something is already there.
  BOOL createDirectoryAtPath_attributes_(const NSString *path, const NSDictionary *attributes) const;
  // Writes a file with the contents (nil: empty), replacing one that is there (atomically,
  // keeping its mode), then applies the attributes.
  BOOL createFileAtPath_contents_attributes_(const NSString *path, const NSData *contents,
                                             const NSDictionary *attributes) const;
  // The whole contents of a file, autoreleased; nil when it cannot be read.
  NSData *contentsAtPath_(const NSString *path) const;

  // Removes an item, a folder with everything inside it; a symbolic link itself.
  BOOL removeFileAtPath_handler_(const NSString *path, id handler) const;
  // Copies an item (a folder with everything inside it) to a path where nothing is yet,
  // keeping modes, dates and symbolic links, with the sidecars.
  BOOL copyPath_toPath_handler_(const NSString *source, const NSString *destination, id handler) const;
  // Moves an item to a path where nothing is yet; across file systems by copy and removal.
  BOOL movePath_toPath_handler_(const NSString *source, const NSString *destination, id handler) const;

  // The name the user sees for an item: its last path component, with the ':' of a file
  // system name shown as '/', without its extension when the item's Finder information
  // (its sidecar) hides it; "/" is the root volume's name as HFS paths give it. Autoreleased;
  // nil for a nil or empty path.
  NSString *displayNameAtPath_(const NSString *path) const;

 protected:
  using NSObject::NSObject;
};
