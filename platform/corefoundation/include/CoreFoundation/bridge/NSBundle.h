// NSBundle.h: bundles (CFBundleRef is NSBundle*); every method is written over the CFBundle functions.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

class CF_CLASS_EXPORT NSBundle : public NSObject {
 public:
  static const NSClass *class_();

  static NSBundle *mainBundle();                                // borrowed
  static NSBundle *bundleWithPath_(const NSString *path);      // autoreleased; nil when the folder is missing
  static NSBundle *bundleWithIdentifier_(const NSString *identifier);  // borrowed
  // A blank instance (+1) for initWithPath_.
  static NSBundle *alloc() { return static_cast<NSBundle *>(class_()->allocInstance()); }
  // There is one bundle object per folder: releases the blank instance and answers that
  // bundle, retained (+1); nil when the folder is missing.
  NSBundle *initWithPath_(const NSString *path);

  NSString *bundlePath() const;
  NSURL *bundleURL() const;
  NSString *bundleIdentifier() const;
  NSDictionary *infoDictionary() const;
  NSDictionary *localizedInfoDictionary() const;
  id objectForInfoDictionaryKey_(const NSString *key) const;
  NSString *executablePath() const;  // nil when the bundle has no executable file
  NSString *resourcePath() const;
  NSString *builtInPlugInsPath() const;
  NSString *developmentLocalization() const;
  NSArray *localizations() const;
  NSString *pathForResource_ofType_(const NSString *name, const NSString *type) const;
  NSString *pathForResource_ofType_inDirectory_(const NSString *name, const NSString *type,
                                                const NSString *subpath) const;
  NSString *pathForResource_ofType_inDirectory_forLocalization_(const NSString *name, const NSString *type,
                                                                const NSString *subpath,
                                                                const NSString *localization) const;
  NSArray *pathsForResourcesOfType_inDirectory_(const NSString *type, const NSString *subpath) const;
  NSURL *URLForResource_withExtension_(const NSString *name, const NSString *extension) const;
  NSString *localizedStringForKey_value_table_(const NSString *key, const NSString *value,
                                               const NSString *table) const;
  BOOL load();
  BOOL isLoaded() const;

 protected:
  using NSObject::NSObject;
};
