// NSProcessInfo.h: facts about the running process.
#pragma once

#include <Foundation/NSObject.h>

class CF_CLASS_EXPORT NSProcessInfo : public NSObject {
 public:
  static const NSClass *class_();
  // The shared object of the process (borrowed).
  static NSProcessInfo *processInfo();

  // The program's name (the last component of argv[0]) unless setProcessName_ changed it.
  NSString *processName() const;
  void setProcessName_(const NSString *name);
  int processIdentifier() const;
  NSDictionary *environment() const;  // a snapshot of the environment, autoreleased
  NSArray *arguments() const;         // argv as strings, autoreleased
  NSString *hostName() const;
  NSString *globallyUniqueString() const;

 protected:
  using NSObject::NSObject;
};
