// CFRuntime.hpp: the object model shared by Core Foundation and Foundation (C++ only).
//
// Every platform object derives from NSObject: an atomic reference count, a class object
// (name, superclass, type ID, the selectors it answers) and the virtual hash / isEqual /
// description trio. The CF C API (CFRetain, CFEqual, ...) and the NS classes are two faces
// of these objects: a CFStringRef is a const NSString*.
//
// Objective-C selectors map to C++ names by replacing every ':' with '_'
// (rangeOfString:options:range: -> rangeOfString_options_range_). The small selector
// runtime below gives classes a table of named selectors so that respondsToSelector:,
// performSelector: and comparison selectors such as compare: work by name.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

typedef signed char BOOL;
#ifndef YES
#define YES ((BOOL)1)
#endif
#ifndef NO
#define NO ((BOOL)0)
#endif
#ifndef nil
#define nil nullptr
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;
enum : NSUInteger { NSNotFound = 0x7FFFFFFF };  // the not-found index of the original 32-bit platform

typedef enum { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 } NSComparisonResult;

typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;
inline NSRange NSMakeRange(NSUInteger loc, NSUInteger len) { return NSRange{loc, len}; }
inline NSUInteger NSMaxRange(NSRange r) { return r.location + r.length; }

class NSObject;
class NSClass;
typedef NSObject *id;

// ---- Selectors ------------------------------------------------------------------------

struct ps_selector;
typedef const ps_selector *SEL;

// The implementation behind a selector: receiver, selector, up to two arguments passed as
// machine words (objects, integers or pointers), result as a machine word.
typedef intptr_t (*IMP)(id self, SEL cmd, intptr_t arg1, intptr_t arg2);

CF_EXTERN_C_BEGIN
// Interns a selector name; the same name always gives the same SEL.
CF_EXPORT SEL sel_registerName(const char *name);
CF_EXPORT const char *sel_getName(SEL sel);
CF_EXTERN_C_END
#define PS_SEL(literal) sel_registerName(literal)

// ---- Class objects ----------------------------------------------------------------------

// A class object: the run-time description of one class. Class objects are immortal and
// registered by name; categories add selectors to them at load time.
class CF_CLASS_EXPORT NSClass {
 public:
  NSClass(const char *name, const NSClass *superclass, CFTypeID type_id);
  NSClass(const NSClass &) = delete;
  NSClass &operator=(const NSClass &) = delete;

  const char *name() const { return name_; }
  const NSClass *superclass() const { return super_; }
  CFTypeID typeID() const { return type_id_; }
  bool isSubclassOfClass(const NSClass *other) const;

  // Adds or replaces the implementation of a selector for this class and its subclasses.
  void addMethod(SEL sel, IMP imp) const;
  // The implementation for a selector, searching superclasses; nullptr when none.
  IMP lookup(SEL sel) const;
  bool instancesRespondToSelector(SEL sel) const { return lookup(sel) != nullptr; }

  static const NSClass *named(const char *name);

 private:
  const char *name_;
  const NSClass *super_;
  CFTypeID type_id_;
  struct MethodTable;
  MethodTable *methods_;
};

CF_EXTERN_C_BEGIN
CF_EXPORT const NSClass *NSClassFromString_c(const char *name);
CF_EXTERN_C_END

// ---- Exceptions -------------------------------------------------------------------------

// NSException as a C++ exception type. Platform collections and the selector runtime raise
// it where Foundation raises; the C exports of every library catch it (PS_CATCH_ALL).
class CF_CLASS_EXPORT NSException : public std::exception {
 public:
  NSException(CFStringRef name, CFStringRef reason);
  NSException(const NSException &other);
  NSException &operator=(const NSException &other);
  ~NSException() override;

  CFStringRef name() const { return name_; }
  CFStringRef reason() const { return reason_; }
  const char *what() const noexcept override { return what_.c_str(); }

  // Raises an exception whose reason is made from a printf-style format (no %@).
  [[noreturn]] static void raise(CFStringRef name, const char *format, ...)
      __attribute__((format(printf, 2, 3)));

 private:
  CFStringRef name_;
  CFStringRef reason_;
  std::string what_;
};

CF_EXTERN_C_BEGIN
CF_EXPORT const CFStringRef NSRangeException;
CF_EXPORT const CFStringRef NSInvalidArgumentException;
CF_EXPORT const CFStringRef NSGenericException;
CF_EXPORT const CFStringRef NSInternalInconsistencyException;
CF_EXPORT const CFStringRef NSMallocException;
CF_EXTERN_C_END

// ---- The root class ---------------------------------------------------------------------

class CF_CLASS_EXPORT NSObject {
 public:
  // The root class object ("NSObject").
  static const NSClass *class_();

  const NSClass *isa() const { return isa_; }
  CFTypeID typeID() const { return isa_->typeID(); }

  // Reference counting. Immortal objects (constants, shared booleans) ignore both.
  id retain() const;
  void release() const;
  id autorelease() const;
  CFIndex retainCount() const;
  bool isImmortal() const { return refcount_.load(std::memory_order_relaxed) < 0; }
  void makeImmortal() { refcount_.store(-1, std::memory_order_relaxed); }

  virtual CFHashCode hash() const;
  virtual bool isEqual(const NSObject *other) const;
  // A new (+1) string describing the object; description() is its autoreleased form.
  virtual CFStringRef copyDescription() const;
  NSString *description() const;

  // NSCopying / NSMutableCopying: new (+1) objects. The root raises "unrecognized selector".
  virtual id copy() const;
  virtual id mutableCopy() const;

  bool isKindOfClass(const NSClass *cls) const { return isa_->isSubclassOfClass(cls); }
  bool isMemberOfClass(const NSClass *cls) const { return isa_ == cls; }
  bool respondsToSelector(SEL sel) const { return isa_->lookup(sel) != nullptr; }
  bool respondsToSelector_(SEL sel) const { return respondsToSelector(sel); }

  // Sends a selector through the class's table; raises NSInvalidArgumentException
  // ("unrecognized selector sent to instance") when the class does not answer it.
  intptr_t send(SEL sel, intptr_t arg1 = 0, intptr_t arg2 = 0) const;
  id performSelector_(SEL sel) const { return reinterpret_cast<id>(send(sel)); }
  id performSelector_withObject_(SEL sel, id obj) const {
    return reinterpret_cast<id>(send(sel, reinterpret_cast<intptr_t>(obj)));
  }
  id performSelector_withObject_withObject_(SEL sel, id a, id b) const {
    return reinterpret_cast<id>(send(sel, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b)));
  }

 protected:
  explicit NSObject(const NSClass *isa) : isa_(isa) {}
  NSObject() : isa_(class_()) {}
  virtual ~NSObject();
  NSObject(const NSObject &) = delete;
  NSObject &operator=(const NSObject &) = delete;
  // Lets a subclass's class object replace the one the base constructor set.
  void setIsa(const NSClass *isa) { isa_ = isa; }

 private:
  const NSClass *isa_;
  mutable std::atomic<long> refcount_{1};
};

// Sends a comparison selector (compare:, caseInsensitiveCompare:, ...) to a with argument b.
CF_CLASS_EXPORT NSComparisonResult PSSendCompare(const NSObject *a, SEL sel, const NSObject *b);

// ---- Autorelease pools ------------------------------------------------------------------
// Per thread, nesting. An object autoreleased with no pool in place leaks with one logged
// warning. NSAutoreleasePool (Foundation) is the object face of these calls.

CF_EXTERN_C_BEGIN
// Pushes a new pool on the calling thread's stack; returns its token (depth, from 1).
CF_EXPORT uintptr_t PSAutoreleasePoolPush(void);
// Pops the pool with this token and every pool above it, releasing their objects.
CF_EXPORT void PSAutoreleasePoolPop(uintptr_t token);
// Adds a (+1 owned) object to the innermost pool.
CF_EXPORT void PSAutorelease(CFTypeRef obj);
// Number of pools on the calling thread's stack.
CF_EXPORT CFIndex PSAutoreleasePoolDepth(void);
CF_EXTERN_C_END

// ---- Bridging helpers -------------------------------------------------------------------

namespace ps {

// The object behind a CF reference (the two are the same pointer).
inline NSObject *obj(CFTypeRef cf) { return const_cast<NSObject *>(static_cast<const NSObject *>(cf)); }

// True when cf is an object of the given type ID.
inline bool isType(CFTypeRef cf, CFTypeID type) { return cf && obj(cf)->typeID() == type; }

// RAII holder for an owned (+1) CF reference.
template <class T>
class CFRef {
 public:
  CFRef() = default;
  explicit CFRef(T ref) : ref_(ref) {}  // adopts a +1 reference
  CFRef(const CFRef &o) : ref_(o.ref_) {
    if (ref_) CFRetain(ref_);
  }
  CFRef(CFRef &&o) noexcept : ref_(std::exchange(o.ref_, nullptr)) {}
  CFRef &operator=(CFRef o) noexcept {
    std::swap(ref_, o.ref_);
    return *this;
  }
  ~CFRef() {
    if (ref_) CFRelease(ref_);
  }
  static CFRef retain(T ref) {
    if (ref) CFRetain(ref);
    return CFRef(ref);
  }
  T get() const { return ref_; }
  T release() { return std::exchange(ref_, nullptr); }  // hands the +1 reference back
  void reset(T ref = nullptr) { *this = CFRef(ref); }
  explicit operator bool() const { return ref_ != nullptr; }
  operator T() const { return ref_; }

 private:
  T ref_ = nullptr;
};

// Logs an exception that reached a C export's boundary (it never crosses it).
CF_CLASS_EXPORT void logEscapedException(const char *function, const std::exception *e);

}  // namespace ps

// Wraps the body of an exported C function so that no C++ exception crosses the export:
//   PS_C_EXPORT_BODY(failure_value, { ...body... })
#define PS_GUARD_BEGIN try {
#define PS_GUARD_END(failure)                        \
  }                                                  \
  catch (const std::exception &e__) {                \
    ps::logEscapedException(__func__, &e__);         \
    return failure;                                  \
  }                                                  \
  catch (...) {                                      \
    ps::logEscapedException(__func__, nullptr);      \
    return failure;                                  \
  }
#define PS_GUARD_END_VOID                            \
  }                                                  \
  catch (const std::exception &e__) {                \
    ps::logEscapedException(__func__, &e__);         \
  }                                                  \
  catch (...) {                                      \
    ps::logEscapedException(__func__, nullptr);      \
  }
