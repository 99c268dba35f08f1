// NSWorkspace.h: the workspace: opening files and URLs, showing an item in the file viewer,
// finding applications.
//
// Opening goes through Launch Services (LSOpenCFURLRef), so a document opens in the
// application that claims it, an application starts, and anything else goes to the
// desktop's opener ($PLATFORM_OPEN_COMMAND, else xdg-open). Showing an item goes to the
// file viewer: $PLATFORM_REVEAL_COMMAND when set (a program given the item's path as its one
// argument, never run through a shell), else the freedesktop file manager's ShowItems call
// on the session bus (through gdbus, else dbus-send, found on $PATH, and only when
// $DBUS_SESSION_BUS_ADDRESS is set), else the item's folder opened through Launch Services.
// A program is waited for up to 10 seconds: exit status 0 (or still running then) is
// success. Every method accepts nil and answers NO or nil for it.
#pragma once

#include <Foundation/NSObject.h>

class NSString;
class NSURL;

class CF_CLASS_EXPORT NSWorkspace : public NSObject {
 public:
  static const NSClass *class_();
  // The workspace of the process (one, never released).
  static NSWorkspace *sharedWorkspace();

  // Opens a file, folder or application (a POSIX path; relative ones count from the working
  // directory) through Launch Services: YES when it was opened or started.
  BOOL openFile_(const NSString *path) const;
  // A file URL as openFile:; any other URL in the application that claims its scheme, else
  // through the desktop's opener.
  BOOL openURL_(const NSURL *url) const;
  // Shows the item at path in the file viewer (rootFullPath is not used then). With a nil or
  // empty path and a root, opens the root folder instead. NO for a path with no item and
  // when nothing could show it.
  BOOL selectFile_inFileViewerRootedAtPath_(const NSString *path, const NSString *rootFullPath) const;
  // The full path of the application with that name (".app" optional, without regard to
  // case) in the Applications folders, as LSFindApplicationForInfo finds it. Autoreleased;
  // nil when there is none.
  NSString *fullPathForApplication_(const NSString *appName) const;

 protected:
  using NSObject::NSObject;
};
