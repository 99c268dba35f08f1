// NSThread.h: the calling thread and sleeping.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/bridge/NSDate.h>

class CF_CLASS_EXPORT NSThread : public NSObject {
 public:
  static const NSClass *class_();
  // The object standing for the calling thread (borrowed; one per thread, released when the
  // thread ends).
  static NSThread *currentThread();
  // YES on the process's first thread.
  static BOOL isMainThread();
  // Sleeps until the date: the time left is taken against the real-time clock once, then
  // slept on the monotonic clock, so a change of the system time does not shorten or
  // lengthen it; signals do not cut it short. A past date or nil returns at once.
  static void sleepUntilDate_(const NSDate *date);

 protected:
  using NSObject::NSObject;
};
