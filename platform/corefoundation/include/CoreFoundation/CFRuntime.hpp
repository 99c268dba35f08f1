// CFRuntime.hpp: the object model shared by Core Foundation and Foundation (C++ only).
//
// Every platform object derives from NSObject: an atomic reference count, a class object
// (name, superclass, type ID, the selectors it answers) and the virtual hash / isEqual /
// description trio. The CF C API (CFRetain, CFEqual, ...) and the NS classes are two faces
// of these objects: a CFStringRef is a const NSString*.
//
// Objective-C selectors map to C++ names by replacing every ':' with '_'
// (rangeOfString:options:range: -> rangeOfString_options_range_). Classes are objects too:
// each has a method table for its instances and, through its metaclass, one for the class
// side, so respondsToSelector:, alloc and typed sends of any signature work by name
// (CFMessaging.hpp), and classes registered by bundles and hosts subclass the platform's.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <objc/runtime.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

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
// SEL, IMP, Method and the C face of the runtime (objc_getClass, class_getInstanceMethod,
// ...) are declared in <objc/runtime.h>; the C++ face below is built on the same tables.
#define PS_SEL(literal) sel_registerName(literal)

namespace ps {
class WeakRef;
}

// ---- The root class ---------------------------------------------------------------------

class CF_CLASS_EXPORT NSObject {
 public:
  // The root class object ("NSObject").
  static const NSClass *class_();

  // The object's class (for a class object, its metaclass).
  const NSClass *isa() const { return isa_; }
  inline CFTypeID typeID() const;

  // Reference counting. Immortal objects (constants, shared booleans, classes) ignore both.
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

  // Moves the contents of other, a new object of the same concrete kind, into this blank
  // object, keeping this object's class: how init... methods fill an instance that alloc
  // made. False (nothing moved) when the kinds differ; the root has no contents.
  virtual bool adoptContents(NSObject *other);

  inline bool isKindOfClass(const NSClass *cls) const;
  bool isMemberOfClass(const NSClass *cls) const { return isa_ == cls; }
  inline bool respondsToSelector(SEL sel) const;
  bool respondsToSelector_(SEL sel) const { return respondsToSelector(sel); }

  // performSelector: and friends send a selector whose arguments are all objects and whose
  // result is an object, an integer (answered as its value cast to id), or nothing (nil),
  // as the platform does. Other signatures need a typed send (ps::send). Unknown selectors
  // raise NSInvalidArgumentException ("unrecognized selector sent to instance").
  id performSelector_(SEL sel) const;
  id performSelector_withObject_(SEL sel, id obj) const;
  id performSelector_withObject_withObject_(SEL sel, id a, id b) const;

 protected:
  explicit NSObject(const NSClass *isa) : isa_(isa) {}
  NSObject() : isa_(class_()) {}
  virtual ~NSObject();
  NSObject(const NSObject &) = delete;
  NSObject &operator=(const NSObject &) = delete;
  // Lets a subclass's class object replace the one the base constructor set.
  void setIsa(const NSClass *isa) { isa_ = isa; }

 private:
  friend class ps::WeakRef;
  friend struct PSObjectAccess;
  // Deallocates: by message when a class registered outside the platform overrides
  // dealloc, else the C++ destructor.
  void dealloc() const;

  const NSClass *isa_;
  // The count, -1 for immortal objects; kWeaklyReferenced marks an object a weak
  // reference points at, so its death clears them; kArenaBlock an object whose memory came
  // from the property-list readers' arena rather than operator new.
  mutable std::atomic<long> refcount_{1};
  static constexpr long kWeaklyReferenced = 1L << 61;
  static constexpr long kArenaBlock = 1L << 60;
  static constexpr long kCountFlags = kWeaklyReferenced | kArenaBlock;
};

// Sends a comparison selector (compare:, caseInsensitiveCompare:, ...) to a with argument b.
CF_CLASS_EXPORT NSComparisonResult PSSendCompare(const NSObject *a, SEL sel, const NSObject *b);

// ---- Class objects ----------------------------------------------------------------------

// A class object: the run-time description of one class, and itself an object (immortal)
// whose class is its metaclass, so that classes receive messages as instances do. The
// metaclass's table holds the class-side methods; its superclass is the superclass's
// metaclass, and the root's metaclass inherits from the root class, so every class object
// also answers the root's instance methods (respondsToSelector:, description, ...).
class CF_CLASS_EXPORT NSClass : public NSObject {
 public:
  // Makes a blank (+1) instance of cls, whose class is cls.
  typedef NSObject *(*Allocator)(const NSClass *cls);

  // A platform class. Without an allocator, alloc raises for it (instances come from its
  // C++ constructors only).
  NSClass(const char *name, const NSClass *superclass, CFTypeID type_id, Allocator allocator = nullptr);

  // Registers a subclass defined outside the platform (a bundle's or a host's): it inherits
  // the superclass's type ID and, unless one is given, its allocator, so that alloc gives
  // the superclass's kind of object with this class. nullptr when the name is taken or the
  // superclass is null. A subclass with fields of its own gives an allocator that makes
  // its own C++ type (derived from the superclass's C++ type).
  static const NSClass *registerSubclass(const char *name, const NSClass *superclass,
                                         Allocator allocator = nullptr);
  // The class registered under a name, or nullptr.
  static const NSClass *named(const char *name);

  const char *name() const { return name_; }
  const NSClass *superclass() const { return super_; }
  const NSClass *metaclass() const { return static_cast<const NSClass *>(isa()); }
  bool isMetaclass() const { return meta_; }
  // True for classes registered with registerSubclass: CF functions send the overridable
  // methods (hash, isEqual:, description, copy) to their instances by message.
  bool isExternal() const { return external_; }
  CFTypeID typeID() const { return type_id_; }
  bool isSubclassOfClass(const NSClass *other) const;

  // A blank (+1) instance of this class from the nearest allocator up the chain; raises
  // NSInvalidArgumentException for a metaclass or a class with no allocator.
  NSObject *allocInstance() const;

  // Adds or replaces the instance-side method for a selector (class side: addClassMethod).
  // fn is a function whose first two parameters are the receiver and the selector; its
  // type is recorded, and a typed send checks it. Captureless lambdas convert with '+'.
  template <class R, class Self, class... A>
  void addMethod(SEL sel, R (*fn)(Self, SEL, A...)) const;
  template <class R, class Self, class... A>
  void addMethod(SEL sel, R (*fn)(Self, SEL, A..., ...)) const;
  template <class R, class Self, class... A>
  void addClassMethod(SEL sel, R (*fn)(Self, SEL, A...)) const {
    metaclass()->addMethod(sel, fn);
  }
  template <class R, class Self, class... A>
  void addClassMethod(SEL sel, R (*fn)(Self, SEL, A..., ...)) const {
    metaclass()->addMethod(sel, fn);
  }
  // The type-erased form: types is an encoding (see <objc/runtime.h>); category and
  // fullName may be null (fullName then is "-[Class selector]" or "+[...]").
  void addMethodWithTypes(SEL sel, IMP imp, const char *types, const char *category = nullptr) const;

  // The method answering a selector, searching superclasses; nullptr when none.
  Method lookupMethod(SEL sel) const;
  // The method this class itself defines for a selector (no superclass search).
  Method ownMethod(SEL sel) const;
  bool instancesRespondToSelector(SEL sel) const { return lookupMethod(sel) != nullptr; }

  CFStringRef copyDescription() const override;

 private:
  friend struct NSClassAccess;
  struct MetaTag {};
  NSClass(MetaTag, const char *name, const NSClass *superclass);

  const char *name_;
  const NSClass *super_;
  CFTypeID type_id_;
  Allocator allocator_;
  bool meta_ = false;
  bool external_ = false;
  struct MethodTable;
  MethodTable *methods_;
};

inline CFTypeID NSObject::typeID() const { return isa_->typeID(); }
inline bool NSObject::isKindOfClass(const NSClass *cls) const { return isa_->isSubclassOfClass(cls); }
inline bool NSObject::respondsToSelector(SEL sel) const { return isa_->lookupMethod(sel) != nullptr; }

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

// Hands a new (+1) object to the current autorelease pool and answers it as a T (the
// "pooled" ownership of class-side constructors); nullptr stays nullptr.
template <class T>
T *pooled(CFTypeRef cf) {
  return cf ? static_cast<T *>(obj(cf)->autorelease()) : nullptr;
}

// How init... methods end: moves the contents of made (a new object, consumed) into the
// blank instance that alloc gave and answers it; when made is null or of another kind,
// releases the blank and answers nil.
CF_CLASS_EXPORT NSObject *initWith(NSObject *blank, CFTypeRef made);

// Releases a blank instance whose init... cannot go on (before raising).
inline void discard(NSObject *blank) {
  if (blank) blank->release();
}

// How an init... method refuses its arguments: releases the blank instance, then raises
// NSInvalidArgumentException with a reason made from a printf-style format.
[[noreturn]] CF_CLASS_EXPORT void refuseInit(NSObject *blank, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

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

#include <CoreFoundation/CFMessaging.hpp>
