// PropertyListInit.hpp: what the array and dictionary initialisers from a bundle's resource
// and from property-list data share; each kind names its root type and its initialiser.
#pragma once

#include <Foundation/Foundation.h>

namespace collections {

// Initialises self from the property-list file of the bundle's resource named exactly name
// (nil bundle: the main bundle), through the class's initWithContentsOfFile: by message.
// nil (self released) for a nil name or a missing resource; a failing initWithContentsOfFile:
// releases self itself.
template <class T>
T *initWithResource(T *self, const NSString *name, const NSBundle *bundle) {
  if (!self) return nil;
  const NSBundle *in = bundle ? bundle : NSBundle::mainBundle();
  // The empty type makes the name the whole file name, extension included.
  NSString *path = name ? ps::send<NSString *>(in, "pathForResource:ofType:", name, CFSTR("")) : nil;
  if (!path) {
    ps::discard(self);
    return nil;
  }
  return ps::send<T *>(self, "initWithContentsOfFile:", path);
}

// Initialises self with the root parsed from data when it is of rootType, through init (the
// class's initWithArray: or initWithDictionary:, by message). A parse error logs
// "<op's full name> error:<parser's text>"; an exception is reported with op's name; a root of
// another kind is refused without a word. On any failure self is released and nil answered.
template <class T>
T *initWithXMLData(T *self, const NSData *data, T *(*op)(T *, const NSData *), CFTypeID rootType, const char *init) {
  if (!self) return nil;
  T *made = nil;
  bool consumed = false;  // self went to the initialiser, which releases it when it fails
  CFPropertyListRef root = nullptr;
  CFStringRef error = nullptr;
  ps::guardOperationVoid(op, __LINE__, [&] {
    if (data) root = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error);
    if (root && CFGetTypeID(root) == rootType) {
      consumed = true;
      made = ps::send<T *>(self, init, static_cast<const NSObject *>(root));
    }
    if (error) NSLog(CFSTR("%s error:%@"), ps::operationName(op), error);
  });
  if (root) CFRelease(root);
  if (error) CFRelease(error);
  if (!made && !consumed) ps::discard(self);
  return made;
}

}  // namespace collections
