// NSCollectionFile.cpp: arrays and dictionaries read from property-list files.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <string>

namespace {

// The parsed root (+1) of the property-list file at path when it is of the given type,
// else NULL: the file is read whole, in any format the parser knows.
CFPropertyListRef readRoot(const NSString *path, CFTypeID type) {
  std::optional<std::string> p = ps::fsPath(path);
  std::string bytes;
  if (!p || ps::readFile(*p, bytes) != 0) return nullptr;
  ps::CFRef<CFDataRef> data(CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                                        CFIndex(bytes.size()), kCFAllocatorNull));
  if (!data) return nullptr;
  CFPropertyListRef root = CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr);
  if (root && CFGetTypeID(root) != type) {
    CFRelease(root);
    return nullptr;
  }
  return root;
}

}  // namespace

NSArray *NSArray::arrayWithContentsOfFile_(const NSString *path) {
  return ps::pooled<NSArray>(alloc()->initWithContentsOfFile_(path));
}
PS_FACTORY(NSArray, arrayWithContentsOfFile_, initWithContentsOfFile_);

NSArray *NSArray::initWithContentsOfFile_(const NSString *path) {
  return static_cast<NSArray *>(ps::initWith(this, readRoot(path, CFArrayGetTypeID())));
}
PS_METHOD(NSArray, initWithContentsOfFile_);

NSDictionary *NSDictionary::dictionaryWithContentsOfFile_(const NSString *path) {
  return ps::pooled<NSDictionary>(alloc()->initWithContentsOfFile_(path));
}
PS_FACTORY(NSDictionary, dictionaryWithContentsOfFile_, initWithContentsOfFile_);

NSDictionary *NSDictionary::initWithContentsOfFile_(const NSString *path) {
  return static_cast<NSDictionary *>(ps::initWith(this, readRoot(path, CFDictionaryGetTypeID())));
}
PS_METHOD(NSDictionary, initWithContentsOfFile_);
