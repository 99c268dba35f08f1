// NSNull.h: the null object (kCFNull).
#pragma once

#include <Foundation/NSObject.h>

class CF_CLASS_EXPORT NSNull : public NSObject {
 public:
  static const NSClass *class_();
  static NSNull *null();

 protected:
  using NSObject::NSObject;
};
