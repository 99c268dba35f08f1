/* runtime.h: the C face of the object runtime, for hosts written in C and for tools.

   Classes, selectors and methods are the same objects the C++ face uses: a Class is a
   const NSClass*, an id an NSObject*. A method's type encoding lists its return type, the
   receiver ('@'), the selector (':') and then each argument:
     v void   B bool   c 1-byte integer (BOOL, Boolean, char)   s 2-byte   i 4-byte
     q 8-byte integer (long, NSInteger, CFIndex)   f float   d double   D long double
     @ object   # class   : selector   * C string   ^ other pointer   {Name} a struct by value
   and "..." at the end for C variable arguments. Integers are told apart by size only.

   Calling a method from C: look it up, then call its implementation through a function
   pointer of the exact type, receiver and selector first:
     Method m = class_getInstanceMethod(object_getClass(obj), sel_registerName("length"));
     unsigned long n = ((unsigned long (*)(id, SEL))method_getImplementation(m))(obj, sel); */
#ifndef PS_OBJC_RUNTIME_H
#define PS_OBJC_RUNTIME_H

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
class NSObject;
class NSClass;
typedef NSObject *id;
typedef const NSClass *Class;
#else
typedef struct NSObject *id;
typedef const struct NSClass *Class;
#endif
typedef signed char BOOL;
typedef const struct ps_selector *SEL;
typedef const struct ps_method *Method;
/* A method's implementation; cast it to the method's real type before calling. */
typedef void (*IMP)(void);

CF_EXTERN_C_BEGIN

/* Selectors: the same name always gives the same SEL. */
CF_EXPORT SEL sel_registerName(const char *name);
CF_EXPORT SEL sel_getUid(const char *name);
CF_EXPORT const char *sel_getName(SEL sel);

/* The class registered under a name, or NULL. */
CF_EXPORT Class objc_getClass(const char *name);
CF_EXPORT Class objc_lookUpClass(const char *name);
/* An object's class (for a class object, its metaclass); NULL for NULL. */
CF_EXPORT Class object_getClass(id obj);
CF_EXPORT const char *object_getClassName(id obj);

/* "nil" for NULL. */
CF_EXPORT const char *class_getName(Class cls);
CF_EXPORT Class class_getSuperclass(Class cls);
CF_EXPORT BOOL class_isMetaClass(Class cls);
/* Whether instances of the class (or of a superclass) answer the selector. */
CF_EXPORT BOOL class_respondsToSelector(Class cls, SEL sel);
/* The method answering a selector on the instance or the class side, searching
   superclasses; NULL when there is none. */
CF_EXPORT Method class_getInstanceMethod(Class cls, SEL sel);
CF_EXPORT Method class_getClassMethod(Class cls, SEL sel);
/* Adds a method to the class (a metaclass for the class side) unless the class itself
   already has one for the selector; the types must be a well-formed encoding that begins
   "<return>@:". */
CF_EXPORT BOOL class_addMethod(Class cls, SEL name, IMP imp, const char *types);
/* Registers a subclass defined outside the platform: it inherits the superclass's type ID
   and allocator. NULL when the name is taken or the superclass is NULL. */
CF_EXPORT Class objc_allocateClassPair(Class superclass, const char *name, size_t extraBytes);
CF_EXPORT void objc_registerClassPair(Class cls);

CF_EXPORT SEL method_getName(Method m);
CF_EXPORT IMP method_getImplementation(Method m);
CF_EXPORT const char *method_getTypeEncoding(Method m);

CF_EXTERN_C_END

#endif
