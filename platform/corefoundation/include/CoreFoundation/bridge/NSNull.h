// NSNull.h: the null object (kCFNull).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

// Unlike the other bridge classes here, it declares no alloc or init methods, and its constructors
// stay protected.
class CF_CLASS_EXPORT NSNull : public NSObject {
 public:
  static const NSClass *class_();
  static NSNull *null();

 protected:
  using NSObject::NSObject;
};
