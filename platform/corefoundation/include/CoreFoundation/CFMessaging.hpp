// CFMessaging.hpp: typed message sends, method bindings, categories and weak references
// (C++ only; included by CFRuntime.hpp).
//
// A method is a plain function whose first two parameters are the receiver and the
// selector: `NSUInteger length(id self, SEL _cmd)`. Registering it records its type
// encoding (see <objc/runtime.h>); a typed send computes the encoding of its own call from
// the C++ types it passes and checks the two before calling, so a method of any signature
// (doubles, structs by value, many arguments, C variable arguments) is called exactly as
// it was defined:
//
//   NSUInteger n = ps::send<NSUInteger>(s, "length");
//   ps::send<void>(view, "setFrame:", NSMakeRect(0, 0, 10, 10));
//   NSString *t = ps::send<NSString *>(NSString::class_(), "stringWithFormat:", fmt, 42);
//
// Integers are told apart by size only, so pass an argument of the declared width
// (NSUInteger(0), not 0). nil (nullptr) matches any pointer. A send to nil answers zero.
// A selector nobody answers, or a call whose types do not match the method's, raises
// NSInvalidArgumentException. Class objects are receivers like any other object.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

// va_list is an array of an attributed builtin type on this host; naming its decayed
// pointer type in templates is harmless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#pragma GCC diagnostic ignored "-Wattributes"

namespace ps {

// The name a struct passed by value has in type encodings ("{NSRect}"). The default is the
// C++ type's mangled name, the same in every library; specialise for a readable one.
template <class T>
struct StructName {
  static const char *get() { return typeid(T).name(); }
};

template <>
struct StructName<NSRange> {
  static const char *get() { return "NSRange"; }
};
template <>
struct StructName<CFRange> {
  static const char *get() { return "CFRange"; }
};

namespace rt {

template <class T>
inline constexpr bool kDependentFalse = false;

template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

// Appends the encoding of one C++ type. A pointer to a class that derives from NSObject is
// an object ('@'); a pointer to a class not yet defined in this file counts as a plain
// pointer, so include a class's header before sending instances of it.
template <class T>
void encodeType(std::string &out) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_void_v<U>) {
    out += 'v';
  } else if constexpr (std::is_same_v<U, bool>) {
    out += 'B';
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    out += '?';  // nil: matches any pointer
  } else if constexpr (std::is_enum_v<U>) {
    encodeType<std::underlying_type_t<U>>(out);
  } else if constexpr (std::is_integral_v<U>) {
    out += sizeof(U) == 1 ? 'c' : sizeof(U) == 2 ? 's' : sizeof(U) == 4 ? 'i' : 'q';
  } else if constexpr (std::is_same_v<U, float>) {
    out += 'f';
  } else if constexpr (std::is_same_v<U, double>) {
    out += 'd';
  } else if constexpr (std::is_same_v<U, long double>) {
    out += 'D';
  } else if constexpr (std::is_same_v<U, std::decay_t<va_list>>) {
    out += '^';
  } else if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<P, ps_selector>) {
      out += ':';
    } else if constexpr (std::is_same_v<P, char>) {
      out += '*';
    } else if constexpr (std::is_same_v<P, NSClass>) {
      out += '#';
    } else if constexpr (std::is_class_v<P> && IsComplete<P>::value) {
      if constexpr (std::is_base_of_v<NSObject, P>)
        out += '@';
      else
        out += '^';
    } else {
      out += '^';
    }
  } else if constexpr (std::is_class_v<U> && std::is_trivially_copyable_v<U>) {
    out += '{';
    out += StructName<U>::get();
    out += '}';
  } else {
    static_assert(kDependentFalse<T>, "this type cannot be passed in a message");
  }
}

// An interned copy of a type encoding: equal encodings give the same pointer.
CF_CLASS_EXPORT const char *internTypes(const std::string &types);

// The interned encoding of a method R (id, SEL, A...), with "..." when variadic.
template <bool Variadic, class R, class... A>
const char *typesOf() {
  static const char *const types = [] {
    std::string s;
    encodeType<R>(s);
    s += "@:";
    (encodeType<A>(s), ...);
    if (Variadic) s += "...";
    return internTypes(s);
  }();
  return types;
}

// Whether text is a well-formed method encoding ("<return>@:<arguments>[...]").
CF_CLASS_EXPORT bool validTypes(const char *types);
// Whether a send encoded as `sender` may call a method encoded as `method` (nil matches any
// pointer, a void result ignores a scalar one, a variadic method takes more arguments);
// *fixed as for resolve. Neither need be interned.
CF_CLASS_EXPORT bool typesFit(const char *sender, const char *method, int *fixed);

// Finds the method a send reaches (from `start`, or the receiver's class when null) and
// checks the sender's types (interned: the outcome is remembered per pair of pointers)
// against it; raises NSInvalidArgumentException for an unknown selector or mismatched types. *fixed receives -1 for a method with a fixed argument list,
// else the number of fixed arguments of a variadic one.
CF_CLASS_EXPORT IMP resolve(const NSObject *receiver, const NSClass *start, SEL sel, const char *senderTypes,
                            int *fixed);

template <class... T>
struct TypeList {};

// The first K types of a pack, as a TypeList.
template <std::size_t K, class Done, class... Rest>
struct Take;
template <class... D, class... Rest>
struct Take<0, TypeList<D...>, Rest...> {
  using type = TypeList<D...>;
};
template <std::size_t K, class... D, class H, class... Rest>
  requires(K > 0)
struct Take<K, TypeList<D...>, H, Rest...> {
  using type = typename Take<K - 1, TypeList<D..., H>, Rest...>::type;
};

template <class R, class List>
struct VariadicFn;
template <class R, class... F>
struct VariadicFn<R, TypeList<F...>> {
  using type = R (*)(id, SEL, F..., ...);
};

// Calls a variadic method whose first `fixed` arguments are named: the call is made through
// a variadic function type, so the compiler passes the rest as C variable arguments.
template <class R, class... A, std::size_t... K>
R callVariadic(std::index_sequence<K...>, IMP imp, int fixed, id self, SEL sel, A... args) {
  if constexpr (std::is_void_v<R>) {
    (void)((K == static_cast<std::size_t>(fixed)
                ? (reinterpret_cast<typename VariadicFn<R, typename Take<K, TypeList<>, A...>::type>::type>(imp)(
                       self, sel, args...),
                   true)
                : false) ||
           ...);
  } else {
    R r{};
    (void)((K == static_cast<std::size_t>(fixed)
                ? (r = reinterpret_cast<typename VariadicFn<R, typename Take<K, TypeList<>, A...>::type>::type>(imp)(
                       self, sel, args...),
                   true)
                : false) ||
           ...);
    return r;
  }
}

template <class R, class... A>
R invoke(IMP imp, int fixed, id self, SEL sel, A... args) {
  if (fixed < 0) return reinterpret_cast<R (*)(id, SEL, A...)>(imp)(self, sel, args...);
  return callVariadic<R>(std::make_index_sequence<sizeof...(A) + 1>(), imp, fixed, self, sel, args...);
}

template <class R>
R zero() {
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace rt

// Sends a message: R is the result type the caller expects, args are passed with their
// C++ types. Answers zero for a nil receiver.
template <class R, class... A>
R send(const NSObject *receiver, SEL sel, A... args) {
  if (!receiver) return rt::zero<R>();
  int fixed = -1;
  IMP imp = rt::resolve(receiver, nullptr, sel, rt::typesOf<false, R, A...>(), &fixed);
  return rt::invoke<R, A...>(imp, fixed, const_cast<NSObject *>(receiver), sel, args...);
}
template <class R, class... A>
R send(const NSObject *receiver, const char *selector, A... args) {
  return send<R, A...>(receiver, sel_registerName(selector), args...);
}

// What a class-side factory does: sends alloc to the receiving class (so a mutable class or
// a host's subclass makes its own kind), then the init... by message (so an override
// answers), and hands the result to the current pool:
//   return ps::allocInitPooled<NSArray>(cls, "initWithXMLData:", data);
template <class T, class... A>
T *allocInitPooled(const NSClass *cls, const char *init, A... args) {
  id blank = send<id>(reinterpret_cast<const NSObject *>(cls), "alloc");
  id made = send<id>(blank, init, args...);
  return made ? static_cast<T *>(made->autorelease()) : nullptr;
}

// Sends to the superclass's implementation: cls is the class whose method is calling
// (for a class-side method too), receiver the object (or class) it was sent to.
template <class R, class... A>
R sendSuper(const NSClass *cls, const NSObject *receiver, SEL sel, A... args);
template <class R, class... A>
R sendSuper(const NSClass *cls, const NSObject *receiver, const char *selector, A... args) {
  return sendSuper<R, A...>(cls, receiver, sel_registerName(selector), args...);
}

namespace rt {

// Adapters from C++ functions to method implementations (receiver, selector, arguments).
// Thunk<&Class::member> calls a member on the receiver; Thunk<&function> calls a free or
// static function whose first parameter is the receiver (an object or const NSClass*).
template <auto F>
struct Thunk;
template <class C, class R, class... A, R (C::*M)(A...) const>
struct Thunk<M> {
  static R call(id self, SEL, A... a) { return (static_cast<const C *>(self)->*M)(a...); }
};
template <class C, class R, class... A, R (C::*M)(A...)>
struct Thunk<M> {
  static R call(id self, SEL, A... a) { return (static_cast<C *>(self)->*M)(a...); }
};
template <class R, class Self, class... A, R (*F)(Self, A...)>
struct Thunk<F> {
  static R call(id self, SEL, A... a) { return F(static_cast<Self>(self), a...); }
};

// A class-side method that does not depend on its receiver: a static member function.
template <auto F>
struct StaticThunk;
template <class R, class... A, R (*F)(A...)>
struct StaticThunk<F> {
  static R call(id, SEL, A... a) { return F(a...); }
};

struct VaEnd {
  va_list &ap;
  ~VaEnd() { va_end(ap); }
};

// Methods with C variable arguments, implemented by a function that takes a va_list after
// one, two or three named arguments.
template <auto F>
struct VaThunk;
template <class C, class R, class A1, R (C::*M)(A1, va_list) const>
struct VaThunk<M> {
  static R call(id self, SEL, A1 a1, ...) {
    va_list ap;
    va_start(ap, a1);
    VaEnd end{ap};
    return (static_cast<const C *>(self)->*M)(a1, ap);
  }
};
template <class C, class R, class A1, R (C::*M)(A1, va_list)>
struct VaThunk<M> {
  static R call(id self, SEL, A1 a1, ...) {
    va_list ap;
    va_start(ap, a1);
    VaEnd end{ap};
    return (static_cast<C *>(self)->*M)(a1, ap);
  }
};
template <class R, class Self, class A1, R (*F)(Self, A1, va_list)>
struct VaThunk<F> {
  static R call(id self, SEL, A1 a1, ...) {
    va_list ap;
    va_start(ap, a1);
    VaEnd end{ap};
    return F(static_cast<Self>(self), a1, ap);
  }
};
template <class R, class Self, class A1, class A2, R (*F)(Self, A1, A2, va_list)>
struct VaThunk<F> {
  static R call(id self, SEL, A1 a1, A2 a2, ...) {
    va_list ap;
    va_start(ap, a2);
    VaEnd end{ap};
    return F(static_cast<Self>(self), a1, a2, ap);
  }
};
template <class R, class Self, class A1, class A2, class A3, R (*F)(Self, A1, A2, A3, va_list)>
struct VaThunk<F> {
  static R call(id self, SEL, A1 a1, A2 a2, A3 a3, ...) {
    va_list ap;
    va_start(ap, a3);
    VaEnd end{ap};
    return F(static_cast<Self>(self), a1, a2, a3, ap);
  }
};

// Class-side factories (`+stringWithString:`): allocate an instance of the class the message
// was sent to, send it the matching init... (by message, so a subclass's override is
// used) and autorelease the result. initSel is set when the factory is registered.
template <auto Init>
struct FactoryThunk;
template <class C, class R, class... A, R (C::*M)(A...)>
struct FactoryThunk<M> {
  static inline SEL initSel = nullptr;
  static R call(id cls, SEL, A... a) {
    NSObject *blank = static_cast<const NSClass *>(cls)->allocInstance();
    R made = ps::send<R>(blank, initSel, a...);
    if (made) made->autorelease();
    return made;
  }
};
template <auto Init>
struct VaFactoryThunk;
template <class C, class R, class A1, R (C::*M)(A1, va_list)>
struct VaFactoryThunk<M> {
  static inline SEL initSel = nullptr;
  static R call(id cls, SEL, A1 a1, ...) {
    va_list ap;
    va_start(ap, a1);
    VaEnd end{ap};
    NSObject *blank = static_cast<const NSClass *>(cls)->allocInstance();
    R made = ps::send<R>(blank, initSel, a1, ap);
    if (made) made->autorelease();
    return made;
  }
};

// True when the object's class was registered outside the platform and a class of that
// kind (not a platform class) answers sel: the platform's C functions then send sel by
// message instead of calling their C++ form, so a host's override of hash, isEqual: or
// description is used everywhere.
CF_CLASS_EXPORT bool overriddenOutsideSlow(const NSObject *obj, SEL sel);
inline bool overriddenOutside(const NSObject *obj, SEL sel) {
  return obj->isa()->isExternal() && overriddenOutsideSlow(obj, sel);
}
CF_CLASS_EXPORT SEL selHash();
CF_CLASS_EXPORT SEL selIsEqual();
CF_CLASS_EXPORT SEL selDescription();

// The selector a C++ name stands for: every '_' becomes ':'.
CF_CLASS_EXPORT SEL selectorForCxxName(const char *cxxName);

// Registers one method when a library is loaded (a static object beside the definition).
struct Binding {
  template <class Fn>
  Binding(const NSClass *(*cls)(), bool classSide, const char *cxxName, Fn fn) {
    const NSClass *c = cls();
    if (classSide)
      c->addClassMethod(selectorForCxxName(cxxName), fn);
    else
      c->addMethod(selectorForCxxName(cxxName), fn);
  }
};

// Registers a class-side factory over an init member.
struct FactoryBinding {
  template <template <auto> class Thunk, auto Init>
  static void add(const NSClass *(*cls)(), const char *factoryCxxName, const char *initCxxName) {
    Thunk<Init>::initSel = selectorForCxxName(initCxxName);
    cls()->addClassMethod(selectorForCxxName(factoryCxxName), &Thunk<Init>::call);
  }
};

// Registers a category operation: fn (a thunk) under the selector on the class's instance or
// class side, with the category's name; op is the C++ function behind it, remembered with
// the operation's full name ("-[NSString(FoundationsAdditions) lines]") for reports.
CF_CLASS_EXPORT void addCategoryMethod(const NSClass *cls, bool classSide, const char *category, SEL sel, IMP imp,
                                       const char *types, const void *op);

// The function among a category's overloads whose receiver is an instance of C.
template <class C, class R, class... A>
constexpr auto receiverOverload(R (*f)(C *, A...)) {
  return f;
}
template <class C, class R, class... A>
constexpr auto receiverOverload(R (*f)(const C *, A...)) {
  return f;
}

struct CategoryBinding {
  template <class R, class Self, class... A>
  CategoryBinding(const NSClass *(*cls)(), bool classSide, const char *category, const char *selector,
                  R (*fn)(Self, SEL, A...), const void *op) {
    addCategoryMethod(cls(), classSide, category, sel_registerName(selector), reinterpret_cast<IMP>(fn),
                      typesOf<false, R, A...>(), op);
  }
  template <class R, class Self, class... A>
  CategoryBinding(const NSClass *(*cls)(), bool classSide, const char *category, const char *selector,
                  R (*fn)(Self, SEL, A..., ...), const void *op) {
    addCategoryMethod(cls(), classSide, category, sel_registerName(selector), reinterpret_cast<IMP>(fn),
                      typesOf<true, R, A...>(), op);
  }
};

}  // namespace rt

// The full name of a category operation ("-[NSString(FoundationsAdditions) lines]") from
// the C++ function behind it; nullptr when it was never registered.
CF_CLASS_EXPORT const char *operationName(const void *op);
template <class F>
  requires std::is_function_v<F>
const char *operationName(F *op) {
  return operationName(reinterpret_cast<const void *>(op));
}

// One category method as registered: what the bundle's list of additions is checked against.
struct CategoryMethod {
  std::string className;
  bool classSide;
  std::string selector;
  std::string category;
  std::string fullName;
  std::string image;  // path of the library that holds the implementation
};
// Every category method registered so far, in registration order.
CF_CLASS_EXPORT void copyCategoryMethods(void (*visit)(const CategoryMethod &m, void *ctx), void *ctx);

// A weak reference: remembers an object without keeping it alive, and forgets it when the
// object is deallocated, so a cache keyed on an object's identity never mistakes a new
// object at the same address for the one it saw.
class CF_CLASS_EXPORT WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(const NSObject *obj) { store(obj); }
  ~WeakRef() { store(nullptr); }
  WeakRef(const WeakRef &) = delete;
  WeakRef &operator=(const WeakRef &) = delete;

  // Points at obj (nullptr: at nothing).
  void store(const NSObject *obj);
  // The object, retained (+1), or nil once it has been deallocated.
  id loadRetained() const;
  // True when obj (which the caller keeps alive) is the object this points at.
  bool refersTo(const NSObject *obj) const;

 private:
  friend class ::NSObject;
  static void objectDying(const NSObject *obj);
  const NSObject *obj_ = nullptr;
};

}  // namespace ps

#pragma GCC diagnostic pop

// ---- Definitions that need both NSObject and NSClass --------------------------------------

template <class R, class Self, class... A>
void NSClass::addMethod(SEL sel, R (*fn)(Self, SEL, A...)) const {
  static_assert(std::is_pointer_v<Self>, "a method's first parameter is its receiver");
  addMethodWithTypes(sel, reinterpret_cast<IMP>(fn), ps::rt::typesOf<false, R, A...>());
}

template <class R, class Self, class... A>
void NSClass::addMethod(SEL sel, R (*fn)(Self, SEL, A..., ...)) const {
  static_assert(std::is_pointer_v<Self>, "a method's first parameter is its receiver");
  addMethodWithTypes(sel, reinterpret_cast<IMP>(fn), ps::rt::typesOf<true, R, A...>());
}

template <class R, class... A>
R ps::sendSuper(const NSClass *cls, const NSObject *receiver, SEL sel, A... args) {
  if (!receiver || !cls) return rt::zero<R>();
  const NSClass *start = receiver->isa()->isMetaclass() && !cls->isMetaclass() ? cls->metaclass()->superclass()
                                                                               : cls->superclass();
  if (!start) NSException::raise(NSInvalidArgumentException, "%s has no superclass", cls->name());
  int fixed = -1;
  IMP imp = rt::resolve(receiver, start, sel, rt::typesOf<false, R, A...>(), &fixed);
  return rt::invoke<R, A...>(imp, fixed, const_cast<NSObject *>(receiver), sel, args...);
}

#define PS_CONCAT2(a, b) a##b
#define PS_CONCAT(a, b) PS_CONCAT2(a, b)

// Binds a C++ member of a platform class as the method of the same name (':' for '_'),
// on the instance side, beside the member's definition:
//   NSUInteger NSString::length() const { ... }
//   PS_METHOD(NSString, length);
#define PS_METHOD(Class, member)                                                                       \
  static const ps::rt::Binding PS_CONCAT(ps_binding_, __LINE__)(&Class::class_, false, #member,        \
                                                                &ps::rt::Thunk<&Class::member>::call)
// A class-side method implemented by a static member that does not depend on the receiver.
#define PS_CLASS_METHOD(Class, member)                                                                 \
  static const ps::rt::Binding PS_CONCAT(ps_binding_, __LINE__)(&Class::class_, true, #member,         \
                                                                &ps::rt::StaticThunk<&Class::member>::call)
// A method with C variable arguments implemented by a member taking a va_list.
#define PS_VARIADIC_METHOD(Class, selectorName, member)                                                \
  static const ps::rt::Binding PS_CONCAT(ps_binding_, __LINE__)(&Class::class_, false, selectorName,   \
                                                                &ps::rt::VaThunk<&Class::member>::call)
// A class-side factory that allocates an instance of the receiving class and sends it an
// init method: PS_FACTORY(NSString, stringWithString_, initWithString_).
#define PS_FACTORY(Class, factory, init)                                                               \
  static const bool PS_CONCAT(ps_factory_, __LINE__) =                                                 \
      (ps::rt::FactoryBinding::add<ps::rt::FactoryThunk, &Class::init>(&Class::class_, #factory, #init), true)
// A factory with C variable arguments over the va_list form of its init method:
// PS_VARIADIC_FACTORY(NSString, stringWithFormat_, initWithFormat_arguments_).
#define PS_VARIADIC_FACTORY(Class, factory, init)                                                      \
  static const bool PS_CONCAT(ps_factory_, __LINE__) =                                                 \
      (ps::rt::FactoryBinding::add<ps::rt::VaFactoryThunk, &Class::init>(&Class::class_, #factory, #init), true)
// A method of any kind under an explicit C++ name (':' for '_') and implementation.
#define PS_METHOD_IMP(Class, classSide, cxxName, fn) \
  static const ps::rt::Binding PS_CONCAT(ps_binding_, __LINE__)(&Class::class_, classSide, cxxName, fn)

// Registers a category operation, a free function receiver first in the category's
// namespace, when the library that holds it is loaded:
//   NSArray *FoundationsAdditions::lines(const NSString *self);
//   PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "lines", lines);
// The class side takes the class (const NSClass *) as its receiver.
// Operations of several classes may share a C++ name (initWithXMLData_ of arrays and of
// dictionaries): the instance side takes the overload whose receiver is the class.
#define PS_CATEGORY_METHOD(Class, Category, selector, fn)                                                   \
  static const ps::rt::CategoryBinding PS_CONCAT(ps_category_, __LINE__)(                                   \
      &Class::class_, false, #Category, selector,                                                           \
      &ps::rt::Thunk<ps::rt::receiverOverload<Class>(&Category::fn)>::call,                                 \
      reinterpret_cast<const void *>(ps::rt::receiverOverload<Class>(&Category::fn)))
#define PS_CATEGORY_CLASS_METHOD(Class, Category, selector, fn)                                             \
  static const ps::rt::CategoryBinding PS_CONCAT(ps_category_, __LINE__)(                                   \
      &Class::class_, true, #Category, selector, &ps::rt::Thunk<&Category::fn>::call,                       \
      reinterpret_cast<const void *>(&Category::fn))
// An operation with C variable arguments: fn takes a va_list after its named arguments.
#define PS_CATEGORY_VARIADIC_METHOD(Class, classSide, Category, selector, fn)                               \
  static const ps::rt::CategoryBinding PS_CONCAT(ps_category_, __LINE__)(                                   \
      &Class::class_, classSide, #Category, selector, &ps::rt::VaThunk<&Category::fn>::call,                \
      reinterpret_cast<const void *>(&Category::fn))
