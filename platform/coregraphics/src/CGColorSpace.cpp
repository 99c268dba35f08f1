// CGColorSpace.cpp: the two device colour spaces, one shared object each.
#include "CGInternal.hpp"

// A device colour space: immortal, made once per process.
struct CGColorSpace final : public NSObject {
 public:
  // Only the description pointer is kept, not a copy, so the string must outlive the object; both
  // callers pass string literals. The object is made immortal here, which the header relies on
  // when it says retain and release are harmless.
  CGColorSpace(const char *description, size_t components)
      : NSObject(cls()), description_(description), components_(components) {
    makeImmortal();
  }
  static const NSClass *cls() {
    // The class is built on first use as a function-local static, so C++ initialises it once even
    // when threads race. Its type ID is what ps::isType checks in
    // CGColorSpaceGetNumberOfComponents.
    static const NSClass *c = new NSClass("CGColorSpace", NSObject::class_(), kPSTypeIDColorSpace);
    return c;
  }
  size_t components() const { return components_; }
  CFStringRef copyDescription() const override {
    return CFStringCreateWithCString(nullptr, description_, kCFStringEncodingASCII);
  }

 private:
  const char *description_;
  size_t components_;
};

CGColorSpaceRef ps::cg::deviceRGB() {
  // The object is made once, and this same pointer is answered on every call without a retain.
  static CGColorSpace *s = new CGColorSpace("<CGColorSpace> (kCGColorSpaceDeviceRGB)", 3);
  return s;
}

CGColorSpaceRef ps::cg::deviceGray() {
  static CGColorSpace *s = new CGColorSpace("<CGColorSpace> (kCGColorSpaceDeviceGray)", 1);
  return s;
}

extern "C" CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
  PS_GUARD_BEGIN
  return ps::cg::deviceRGB();
  PS_GUARD_END(nullptr)
}

extern "C" CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) {
  PS_GUARD_BEGIN
  return ps::cg::deviceGray();
  PS_GUARD_END(nullptr)
}

extern "C" CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) CFRetain(space);
  return space;
}

extern "C" void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space) CFRelease(space);
}

extern "C" size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  // ps::isType rejects NULL and objects of other kinds before the cast, so those answer 0 rather
  // than reading a wrong layout.
  return ps::isType(space, kPSTypeIDColorSpace) ? space->components() : 0;
}
