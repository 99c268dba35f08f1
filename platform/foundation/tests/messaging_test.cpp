// messaging_test.cpp: typed sends of every argument kind, classes as receivers, alloc and
// factories on subclasses, subclasses from outside the platform, weak references and the
// reports of exceptions caught in category operations.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using testsupport::textOf;

// Runs fn and returns the caught NSException as "name: reason", or "(nothing raised)" if fn
// returns normally. Other exception types pass through. Callers search the text with find, so a
// call that should raise but does not fails the check rather than crashing the test.
template <class F>
std::string raisedReason(F fn) {
  try {
    fn();
  } catch (const NSException &e) {
    return textOf(e.name()) + ": " + textOf(e.reason());
  }
  return "(nothing raised)";
}

// Each test runs inside its own autorelease pool, so objects a test only autoreleases are freed
// when it ends. A test may pop and push the pool itself to see a dealloc happen, provided it
// leaves a fresh token in pool for TearDown.
class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool); }
  // Token from PSAutoreleasePoolPush; only the matching token may be passed to the pop.
  uintptr_t pool = 0;
};

// ---- A host class with methods of every kind ------------------------------------------------

double scaleBy(id, SEL, double value, float factor) { return value * factor; }
// Moves the origin and keeps the size: (1,2,30,40) moved by (10,20) gives (11,22,30,40).
NSRect offsetRect(id, SEL, NSRect r, NSPoint by) {
  return NSMakeRect(r.origin.x + by.x, r.origin.y + by.y, r.size.width, r.size.height);
}
// The new range starts gap past the old end and keeps its length: NSMaxRange({3,4}) is 7, plus 5
// gives {12,4}.
NSRange rangeAfter(id, SEL, NSRange r, NSUInteger gap) { return NSMakeRange(NSMaxRange(r) + gap, r.length); }
// Five arguments of five kinds, as sheet callbacks and table edits pass them.
NSString *describeAll(id, SEL, id object, long number, BOOL flag, const char *text, void *context) {
  // BOOL goes through %d and the context through %p. The test builds its expected text by
  // formatting the same pointer, because %p output depends on the address.
  return NSString::stringWithFormat_(CFSTR("%@ %ld %d %s %p"), object, number, flag, text, context);
}
// C variable arguments: a count, then that many ints.
long sumOf(id, SEL, int count, ...) {
  va_list ap;
  va_start(ap, count);
  long total = 0;
  // Reads exactly count ints. The caller must pass that many after the count, and a count of 0
  // reads none and answers 0.
  for (int i = 0; i < count; ++i) total += va_arg(ap, int);
  va_end(ap);
  return total;
}
// Objects up to nil, joined.
NSString *joinObjects(id, SEL, id first, ...) {
  NSMutableString *out = NSMutableString::string();
  va_list ap;
  va_start(ap, first);
  // The list must end with nil, because the loop stops only on a nil object. A nil first argument
  // gives an empty string.
  for (id o = first; o; o = va_arg(ap, id)) out->appendString_(o->description());
  va_end(ap);
  return out;
}

// The class is registered once, by the function-local static's initializer. Later calls answer the
// same pointer instead of registering again, which would fail because the name is taken.
const NSClass *probeClass() {
  static const NSClass *c = [] {
    const NSClass *k = NSClass::registerSubclass("MessagingProbe", NSObject::class_());
    k->addMethod(PS_SEL("scale:by:"), scaleBy);
    k->addMethod(PS_SEL("offsetRect:by:"), offsetRect);
    k->addMethod(PS_SEL("rangeAfter:gap:"), rangeAfter);
    k->addMethod(PS_SEL("describe:number:flag:text:context:"), describeAll);
    k->addMethod(PS_SEL("sumOf:"), sumOf);
    k->addMethod(PS_SEL("join:"), joinObjects);
    // The unary + turns the captureless lambda into a plain function pointer, the same form as the
    // free functions registered above. The method goes on the class side, so it is sent to the
    // class rather than to an instance.
    k->addClassMethod(PS_SEL("origin"), +[](id, SEL) -> NSPoint { return NSMakePoint(1.5f, -2.0f); });
    return k;
  }();
  return c;
}

// Every argument is given in exactly the type the registered function takes: 4.0f as float and
// NSUInteger(5) rather than int. The next test shows that a narrower int is refused.
TEST_F(MessagingTest, TypedSendsCarryEveryArgumentKind) {
  id p = ps::send<id>(probeClass(), "new");
  ASSERT_NE(p, nil);
  // 2.5 times 4.0f is 10.
  EXPECT_DOUBLE_EQ(ps::send<double>(p, "scale:by:", 2.5, 4.0f), 10.0);

  // Structs go both in and out by value: the rect and point arguments and the rect result.
  NSRect r = ps::send<NSRect>(p, "offsetRect:by:", NSMakeRect(1, 2, 30, 40), NSMakePoint(10, 20));
  EXPECT_EQ(r.origin.x, 11);
  EXPECT_EQ(r.origin.y, 22);
  EXPECT_EQ(r.size.width, 30);
  EXPECT_EQ(r.size.height, 40);

  NSRange n = ps::send<NSRange>(p, "rangeAfter:gap:", NSMakeRange(3, 4), NSUInteger(5));
  EXPECT_EQ(n.location, 12u);
  EXPECT_EQ(n.length, 4u);

  // The pointer argument is the address of a local, so the expected text is built with the same %p
  // format.
  int marker = 0;
  NSString *all = ps::send<NSString *>(p, "describe:number:flag:text:context:", ps::obj(CFSTR("x")), -7L,
                                       YES, "txt", static_cast<void *>(&marker));
  EXPECT_EQ(textOf(all), "x -7 1 txt " + std::string(textOf(NSString::stringWithFormat_(CFSTR("%p"), &marker))));

  // The first 4 is the count and the next four ints are summed: 1+2+3+4 = 10. With a count of 0 no
  // further arguments are read.
  EXPECT_EQ(ps::send<long>(p, "sumOf:", 4, 1, 2, 3, 4), 10);
  EXPECT_EQ(ps::send<long>(p, "sumOf:", 0), 0);
  // The nil ends the object list, so only "a" and "b" are joined.
  EXPECT_EQ(textOf(ps::send<NSString *>(p, "join:", ps::obj(CFSTR("a")), ps::obj(CFSTR("b")), nil)),
            "ab");

  // Sent to the class object, because origin was added with addClassMethod.
  NSPoint o = ps::send<NSPoint>(probeClass(), "origin");
  EXPECT_EQ(o.x, 1.5f);
  EXPECT_EQ(o.y, -2.0f);
  // The probe came from "new", so the test owns it and releases it itself instead of leaving it to
  // the pool.
  p->release();
}

// Each lambda runs at once through raisedReason while the array is initialized, so cases holds the
// reason texts already. The loop checks that each one names NSInvalidArgumentException and
// contains the expected piece.
TEST_F(MessagingTest, MismatchedTypesAndUnknownSelectorsRaise) {
  id p = ps::send<id>(probeClass(), "new");
  NSString *s = NSString::stringWithUTF8String_("abc");
  struct Case {
    const char *what;
    std::string reason;
    const char *expected;
  } cases[] = {
      // An int where the method takes a 64-bit integer would leave the upper half undefined.
      {"narrow integer", raisedReason([&] { ps::send<NSRange>(p, "rangeAfter:gap:", NSMakeRange(0, 0), 5); }),
       "sent with types {NSRange}@:{NSRange}i, but the method takes {NSRange}@:{NSRange}q"},
      {"struct result read as an object", raisedReason([&] { ps::send<id>(p, "origin"); }),
       "unrecognized selector sent to instance"},
      {"wrong result kind", raisedReason([&] { ps::send<double>(s, "length"); }), "but the method takes q@:"},
      {"too few arguments", raisedReason([&] { ps::send<double>(p, "scale:by:", 1.0); }), "sent with types d@:d"},
      {"unknown instance selector", raisedReason([&] { ps::send<void>(s, "frobnicate"); }),
       "-[NSString frobnicate]: unrecognized selector sent to instance"},
      {"unknown class selector", raisedReason([&] { ps::send<void>(NSString::class_(), "frobnicate"); }),
       "+[NSString frobnicate]: unrecognized selector sent to class"},
  };
  // The what label and the full reason are streamed with each failure, so a failing case names
  // itself.
  for (const Case &c : cases) {
    EXPECT_NE(c.reason.find("NSInvalidArgumentException"), std::string::npos) << c.what << ": " << c.reason;
    EXPECT_NE(c.reason.find(c.expected), std::string::npos) << c.what << ": " << c.reason;
  }
  // nil matches any pointer argument, a void result ignores a scalar one, and nil answers zero.
  EXPECT_EQ(ps::send<BOOL>(s, "isEqualToString:", nil), NO);
  // The scalar result of length is discarded; a void result type is accepted and nothing is
  // raised.
  ps::send<void>(s, "length");
  // A nil receiver answers zero for a scalar result and a zero-filled struct for a struct result.
  EXPECT_EQ(ps::send<NSUInteger>(nil, "length"), 0u);
  EXPECT_EQ(ps::send<NSRect>(nil, "frame").size.width, 0);
  p->release();
}

TEST_F(MessagingTest, PerformSelectorSendsObjectMethodsAndAnswersIntegersAsValues) {
  NSString *s = NSString::stringWithUTF8String_("abc");
  // An integer result comes back in the object slot of performSelector_, and reinterpret_cast
  // recovers the 3.
  EXPECT_EQ(reinterpret_cast<intptr_t>(s->performSelector_(PS_SEL("length"))), 3);
  EXPECT_EQ(textOf(static_cast<NSString *>(s->performSelector_withObject_(PS_SEL("stringByAppendingString:"),
                                                                      ps::obj(CFSTR("d"))))),
            "abcd");
  // characterAtIndex: takes an integer index rather than an object, so performSelector_withObject_
  // refuses to send it and raises.
  EXPECT_NE(raisedReason([&] { s->performSelector_withObject_(PS_SEL("characterAtIndex:"), nil); })
                .find("performSelector: cannot send"),
            std::string::npos);
}

// ---- Classes as receivers, alloc and factories -----------------------------------------------

TEST_F(MessagingTest, ClassesAnswerClassSideMessages) {
  const NSClass *str = NSString::class_();
  EXPECT_EQ(ps::send<const NSClass *>(str, "class"), str);
  EXPECT_EQ(ps::send<const NSClass *>(NSMutableString::class_(), "superclass"), str);
  EXPECT_TRUE(str->respondsToSelector(PS_SEL("stringWithFormat:")));
  // The class object answers selectors from the root's instance side as well as from its own class
  // side.
  EXPECT_TRUE(str->respondsToSelector(PS_SEL("respondsToSelector:")));  // the root's instance side
  // length exists only on the instance side, so the class does not respond to it;
  // instancesRespondToSelector: asks about that side instead.
  EXPECT_FALSE(str->respondsToSelector(PS_SEL("length")));
  EXPECT_TRUE(ps::send<BOOL>(str, "instancesRespondToSelector:", PS_SEL("length")));
  EXPECT_EQ(textOf(str->description()), "NSString");
  // A class object has its own CF type id, distinct from the type id of its instances.
  EXPECT_EQ(CFGetTypeID(str), static_cast<CFTypeID>(kPSTypeIDClass));
  EXPECT_TRUE(str->isa()->isMetaclass());
  EXPECT_EQ(str->isa()->isa(), NSObject::class_()->isa());  // every metaclass's class is the root's
}

TEST_F(MessagingTest, FactoriesMakeInstancesOfTheClassTheyAreSentTo) {
  NSString *fixed = ps::send<NSString *>(NSString::class_(), "stringWithUTF8String:", "abc");
  EXPECT_TRUE(fixed->isMemberOfClass(NSString::class_()));

  // Sent to the mutable subclass, the factory makes a mutable string, so the append works and
  // "7-x" becomes "7-x!".
  NSString *m = ps::send<NSString *>(NSMutableString::class_(), "stringWithFormat:", CFSTR("%d-%s"), 7, "x");
  ASSERT_TRUE(m->isKindOfClass(NSMutableString::class_()));
  static_cast<NSMutableString *>(m)->appendString_(CFSTR("!"));
  EXPECT_EQ(textOf(m), "7-x!");

  id blank = ps::send<id>(NSMutableString::class_(), "alloc");
  NSString *inited = ps::send<NSString *>(blank, "initWithUTF8String:", "owned");
  EXPECT_EQ(inited, blank);  // filled in place
  // alloc followed by init leaves one reference owned by the caller and nothing autoreleased,
  // hence the explicit release below.
  EXPECT_EQ(CFGetRetainCount(inited), 1);
  EXPECT_TRUE(inited->isKindOfClass(NSMutableString::class_()));
  inited->release();

  // A failed init releases the instance and answers nil (invalid UTF-8).
  EXPECT_EQ(ps::send<NSString *>(NSString::class_(), "stringWithUTF8String:", "\xff\xfe"), nil);
}

// Each registerSubclass answers nullptr if the name is already taken, so the ASSERT stops the test
// before any nil class is used.
TEST_F(MessagingTest, CollectionFactoriesFollowTheReceivingClass) {
  id a = ps::obj(CFSTR("a")), b = ps::obj(CFSTR("b"));
  const NSClass *hostArray = NSClass::registerSubclass("HostArray", NSMutableArray::class_());
  const NSClass *hostDict = NSClass::registerSubclass("HostDictionary", NSDictionary::class_());
  const NSClass *hostData = NSClass::registerSubclass("HostData", NSMutableData::class_());
  ASSERT_TRUE(hostArray && hostDict && hostData);
  NSArray *two = NSArray::arrayWithObjects_({a, b});
  NSDictionary *one = NSDictionary::dictionaryWithObject_forKey_(a, b);
  NSData *bytes = NSData::dataWithBytes_length_("xyz", 3);

  // made is computed while the array is initialized, so every factory is sent before the loop
  // checks anything.
  struct Case {
    const char *what;
    const NSClass *cls;
    id made;
    NSUInteger count;  // elements, entries or bytes
  } cases[] = {
      {"+[NSMutableArray arrayWithArray:]", NSMutableArray::class_(),
       ps::send<id>(NSMutableArray::class_(), "arrayWithArray:", two), 2},
      {"+[HostArray arrayWithObjects:] up to nil", hostArray,
       ps::send<id>(hostArray, "arrayWithObjects:", a, b, a, nil), 3},
      {"+[HostArray array]", hostArray, ps::send<id>(hostArray, "array"), 0},
      {"+[NSArray arrayWithObject:]", NSArray::class_(), ps::send<id>(NSArray::class_(), "arrayWithObject:", a), 1},
      {"+[NSMutableDictionary dictionaryWithDictionary:]", NSMutableDictionary::class_(),
       ps::send<id>(NSMutableDictionary::class_(), "dictionaryWithDictionary:", one), 1},
      {"+[HostDictionary dictionaryWithObjectsAndKeys:]", hostDict,
       ps::send<id>(hostDict, "dictionaryWithObjectsAndKeys:", a, b, b, a, nil), 2},
      {"+[NSMutableData dataWithData:]", NSMutableData::class_(),
       ps::send<id>(NSMutableData::class_(), "dataWithData:", bytes), 3},
      {"+[HostData dataWithLength:]", hostData, ps::send<id>(hostData, "dataWithLength:", NSUInteger(5)), 5},
  };
  for (const Case &c : cases) {
    ASSERT_NE(c.made, nil) << c.what;
    EXPECT_TRUE(c.made->isMemberOfClass(c.cls)) << c.what << ": " << c.made->isa()->name();
    CFTypeID t = CFGetTypeID(c.made);
    // The count function is chosen from the CF type id. Anything that is neither an array nor a
    // dictionary is read as data, which covers the two data cases.
    CFIndex n = t == CFArrayGetTypeID()        ? CFArrayGetCount(static_cast<CFArrayRef>(c.made))
                : t == CFDictionaryGetTypeID() ? CFDictionaryGetCount(static_cast<CFDictionaryRef>(c.made))
                                               : CFDataGetLength(static_cast<CFDataRef>(c.made));
    EXPECT_EQ(n, static_cast<CFIndex>(c.count)) << c.what;
  }
  // Numbers and dates too.
  const NSClass *hostNumber = NSClass::registerSubclass("HostNumber", NSNumber::class_());
  NSNumber *n = ps::send<NSNumber *>(hostNumber, "numberWithDouble:", 2.5);
  EXPECT_TRUE(n->isMemberOfClass(hostNumber));
  EXPECT_EQ(n->doubleValue(), 2.5);
  EXPECT_TRUE(CFEqual(n, NSNumber::numberWithDouble_(2.5)));
  // YES comes back as the shared kCFBooleanTrue object, compared by pointer.
  EXPECT_EQ(ps::send<NSNumber *>(NSNumber::class_(), "numberWithBool:", YES), static_cast<const void *>(kCFBooleanTrue));
  // Unsigned 64-bit values keep their whole range; small ones are ordinary integers.
  for (unsigned long long v : {0ULL, 42ULL, 0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, ~0ULL}) {
    NSNumber *u = ps::send<NSNumber *>(NSNumber::class_(), "numberWithUnsignedLongLong:", v);
    EXPECT_EQ(u->unsignedLongLongValue(), v);
    EXPECT_EQ(CFNumberGetType(u), v > 0x7FFFFFFFFFFFFFFFULL ? kCFNumberSInt128Type : kCFNumberSInt64Type) << v;
  }
  // -1 read back as unsigned is all bits set, by two's complement.
  EXPECT_EQ(NSNumber::numberWithLongLong_(-1)->unsignedLongLongValue(), ~0ULL);
  const NSClass *hostDate = NSClass::registerSubclass("HostDate", NSDate::class_());
  // The test expects this offset from 1970 to land exactly on the reference date, so the interval
  // since the reference date is 0.
  NSDate *when = ps::send<NSDate *>(hostDate, "dateWithTimeIntervalSince1970:", 978307200.0);
  EXPECT_TRUE(when->isMemberOfClass(hostDate));
  EXPECT_EQ(when->timeIntervalSinceReferenceDate(), 0.0);

  // A file manager of one's own answers as the shared one does.
  id fm = ps::send<id>(NSFileManager::class_(), "new");
  // new on the file manager class makes a second manager, unlike NSProcessInfo below, whose new
  // answers the shared object.
  EXPECT_NE(fm, NSFileManager::defaultManager());
  EXPECT_TRUE(ps::send<BOOL>(fm, "fileExistsAtPath:", static_cast<const NSString *>(CFSTR("/"))));
  fm->release();
  EXPECT_EQ(ps::send<id>(NSProcessInfo::class_(), "new"), NSProcessInfo::processInfo());

  // URLs too; a bundle is one object per folder, whatever alloc made.
  const NSClass *hostURL = NSClass::registerSubclass("HostURL", NSURL::class_());
  NSURL *u = ps::send<NSURL *>(hostURL, "URLWithString:", static_cast<const NSString *>(CFSTR("http://h/a?b")));
  ASSERT_NE(u, nil);
  EXPECT_TRUE(u->isMemberOfClass(hostURL));
  EXPECT_EQ(textOf(u->query()), "b");
  EXPECT_EQ(ps::send<NSURL *>(hostURL, "URLWithString:", nil), nil);
  testsupport::ScratchDir dir;
  ps::CFRef<CFStringRef> folder(CFStringCreateWithCString(nullptr, dir.path().c_str(), kCFStringEncodingUTF8));
  // The bundle made by alloc and init is the one that bundleWithPath: later answers for the same
  // folder. The test owns it and releases it after the comparison.
  NSBundle *first = NSBundle::alloc()->initWithPath_(folder.get());
  ASSERT_NE(first, nil);
  EXPECT_EQ(ps::send<NSBundle *>(NSBundle::class_(), "bundleWithPath:", folder.get()), first);
  first->release();

  // What came from a mutable class takes edits; an immutable one refuses them.
  auto *m = static_cast<NSMutableArray *>(cases[1].made);
  m->addObject_(b);
  EXPECT_EQ(m->count(), 4u);
  // cases[5] was built from object-then-key pairs, so key b maps to a.
  EXPECT_EQ(CFDictionaryGetValue(static_cast<CFDictionaryRef>(cases[5].made), b), a);
  EXPECT_FALSE(ps::send<id>(NSArray::class_(), "array")->respondsToSelector(PS_SEL("addObject:")));
  // A nil object inside raises, and the half-made instance is released (no leak).
  EXPECT_NE(raisedReason([&] {
              // The nil in the second slot makes arrayWithObjects:count: raise with a reason
              // naming index 1.
              id objs[] = {a, nil};
              ps::send<id>(NSArray::class_(), "arrayWithObjects:count:", static_cast<const id *>(objs), NSUInteger(2));
            }).find("nil object at 1"),
            std::string::npos);
}

// ---- A subclass from outside the platform ------------------------------------------------------

int gDeaths = 0;

const NSClass *hostString() {
  static const NSClass *c = [] {
    const NSClass *k = NSClass::registerSubclass("HostString", NSMutableString::class_());
    // Overrides length and calls the platform's implementation.
    k->addMethod(PS_SEL("length"), +[](id self, SEL cmd) -> NSUInteger {
      // sendSuper starts the lookup above HostString, so NSMutableString's length runs and 100 is
      // added: "hello" gives 105.
      return ps::sendSuper<NSUInteger>(NSClass::named("HostString"), self, cmd) + 100;
    });
    // The dealloc override counts the death before passing to the superclass, which frees the
    // string's storage.
    k->addMethod(PS_SEL("dealloc"), +[](id self, SEL cmd) {
      ++gDeaths;
      ps::sendSuper<void>(NSClass::named("HostString"), self, cmd);
    });
    // The factory message goes to cls, so the string it makes belongs to the class that received
    // greeting.
    k->addClassMethod(PS_SEL("greeting"), +[](id cls, SEL) -> NSString * {
      return ps::send<NSString *>(cls, "stringWithUTF8String:", "hello");
    });
    return k;
  }();
  return c;
}

TEST_F(MessagingTest, OutsideSubclassInheritsOverridesAndCallsItsSuperclass) {
  const NSClass *cls = hostString();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(NSClass::registerSubclass("HostString", NSObject::class_()), nullptr);  // the name is taken
  EXPECT_EQ(NSClassFromString_c("HostString"), cls);
  EXPECT_TRUE(cls->isExternal());
  // HostString shares NSString's type id, which is why CF functions below accept its instances as
  // strings.
  EXPECT_EQ(cls->typeID(), NSString::class_()->typeID());

  int before = gDeaths;
  {
    NSString *s = ps::send<NSString *>(cls, "greeting");
    ASSERT_NE(s, nil);
    EXPECT_TRUE(s->isMemberOfClass(cls));
    EXPECT_TRUE(s->isKindOfClass(NSMutableString::class_()));
    EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());  // CF calls take it as a string
    // The CF function answers the real length of 5 without going through the length override,
    // while the message below answers 105.
    EXPECT_EQ(CFStringGetLength(s), 5);
    EXPECT_EQ(ps::send<NSUInteger>(s, "length"), 105u);  // the override, over the platform's
    static_cast<NSMutableString *>(const_cast<NSString *>(s))->appendString_(CFSTR("!"));
    EXPECT_EQ(textOf(s), "hello!");
  }
  // The greeting string is held only by the pool; popping it sends dealloc, and a fresh pool is
  // pushed so TearDown has one to pop.
  PSAutoreleasePoolPop(pool);
  pool = PSAutoreleasePoolPush();
  EXPECT_EQ(gDeaths, before + 1);  // dealloc sent by message, and its super freed the string
}

TEST_F(MessagingTest, PlatformFunctionsSendOverridesOfOutsideClassesByMessage) {
  static const NSClass *cls = [] {
    const NSClass *k = NSClass::registerSubclass("CaselessKey", NSObject::class_());
    // Equal to any CaselessKey; one hash for all; a description of its own over the super's.
    k->addMethod(PS_SEL("isEqual:"), +[](id self, SEL, id other) -> BOOL {
      // Any two CaselessKey instances are equal. nil, or an object of another class, answers NO.
      return other && other->isMemberOfClass(self->isa()) ? YES : NO;
    });
    k->addMethod(PS_SEL("hash"), +[](id, SEL) -> NSUInteger { return 42; });
    // The override asks the superclass for its description and reports 1 only if that text starts
    // with "<CaselessKey: ". So "key 1" shows both that the super ran and that it named the class.
    k->addMethod(PS_SEL("description"), +[](id self, SEL cmd) -> NSString * {
      NSString *plain = ps::sendSuper<NSString *>(NSClass::named("CaselessKey"), self, cmd);
      return NSString::stringWithFormat_(CFSTR("key %d"), plain->hasPrefix_(CFSTR("<CaselessKey: ")) ? 1 : 0);
    });
    return k;
  }();
  id a = ps::send<id>(cls, "new"), b = ps::send<id>(cls, "new");
  // CFEqual, CFHash and CFCopyDescription reach the overrides by message, even though they are
  // plain functions.
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), 42u);
  ps::CFRef<CFStringRef> d(CFCopyDescription(a));
  EXPECT_EQ(textOf(d.get()), "key 1");
  EXPECT_EQ(textOf(a->description()), "key 1");
  // Dictionaries find entries through the override.
  NSMutableDictionary *dict = NSMutableDictionary::dictionary();
  dict->setObject_forKey_(CFSTR("v"), CFSTR("k"));
  // The value is stored under key a and found with key b, because both hash to 42 and isEqual:
  // answers YES.
  CFDictionarySetValue(dict, a, CFSTR("first"));
  EXPECT_EQ(CFDictionaryGetValue(dict, b), CFSTR("first"));
  a->release();
  b->release();
}

// ---- Weak references ------------------------------------------------------------------------

TEST_F(MessagingTest, WeakReferenceForgetsADeallocatedObject) {
  NSString *s = NSMutableString::alloc()->initWithUTF8String_("short-lived");
  // The weak reference does not add to the retain count, as the counts below show.
  ps::WeakRef weak(s);
  EXPECT_TRUE(weak.refersTo(s));
  id strong = weak.loadRetained();
  EXPECT_EQ(strong, s);
  // loadRetained hands back a new strong reference, so the count goes from 1 to 2 until that
  // reference is released.
  EXPECT_EQ(CFGetRetainCount(s), 2);
  strong->release();
  EXPECT_EQ(CFGetRetainCount(s), 1);  // the weak mark does not count
  s->release();
  // After the last release the weak reference answers nil.
  EXPECT_EQ(weak.loadRetained(), nil);
  // A new object, perhaps at the same address, is not the one remembered.
  NSString *t = NSMutableString::alloc()->initWithUTF8String_("next");
  // refersTo compares against the object remembered, so a new string does not match, whatever
  // address it gets.
  EXPECT_FALSE(weak.refersTo(t));
  t->release();
}

TEST_F(MessagingTest, RacingReleasesNeverHandOutADeadObject) {
  // One thread drops the last strong reference while another loads the weak one: the load
  // answers the live object (retained) or nil, never a freed one (ASan would see it).
  for (int round = 0; round < 2000; ++round) {
    NSString *s = NSMutableString::alloc()->initWithUTF8String_("racer");
    ps::WeakRef weak(s);
    // The thread captures the pointer by value and drops the only strong reference, racing with
    // the load on this thread.
    std::thread releaser([s] { s->release(); });
    id got = weak.loadRetained();
    if (got) {
      // A non-nil result is retained, so reading its length is valid even if the other thread's
      // release has already run.
      EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(got)), 5);
      got->release();
    }
    releaser.join();
    // Once the releaser has joined, the object is gone, so the weak load must answer nil.
    EXPECT_EQ(weak.loadRetained(), nil);
  }
}

TEST_F(MessagingTest, MethodsReplacedWhileOthersSendStayCallable) {
  const NSClass *cls = NSClass::registerSubclass("ReplacedWhileSent", NSObject::class_());
  cls->addMethod(PS_SEL("answer"), +[](id, SEL) -> long { return 1; });
  id obj = ps::send<id>(cls, "new");
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop.load()) {
      long v = ps::send<long>(obj, "answer");
      // Each replacement installs a function answering 1 or 2, so any other value would mean a
      // torn or stale method was called.
      ASSERT_TRUE(v == 1 || v == 2);
    }
  });
  for (int i = 0; i < 2000; ++i)
    cls->addMethod(PS_SEL("answer"), i % 2 ? +[](id, SEL) -> long { return 1; } : +[](id, SEL) -> long { return 2; });
  // stop is set only after all replacements, so the sender keeps sending through every one of
  // them.
  stop = true;
  sender.join();
  obj->release();
}

// ---- Category operations and their exception reports ---------------------------------------------

namespace TestAdditions {
// Uppercases the receiver and appends "!": "hey" gives "HEY!".
NSString *shouted(const NSString *self) { return self->uppercaseString()->stringByAppendingString_(CFSTR("!")); }
NSString *failing(const NSString *self) {
  // The function's own address identifies the operation, and 777 is the line given in the report.
  // nil is answered if the body raises, as substringFromIndex: does here on a 3-character string
  // with index 99.
  return ps::guardOperation(&failing, 777, static_cast<NSString *>(nil),
                            [&] { return self->substringFromIndex_(99); });
}
// The receiving class is ignored; the array always holds a then b.
NSArray *pair(const NSClass *, id a, id b) { return NSArray::arrayWithObjects_({a, b}); }
}  // namespace TestAdditions

// These macros register the functions as methods of the named classes, which is why the test can
// reach them by message. The "(TestAdditions)" label in the operation names comes from the
// category named here.
PS_CATEGORY_METHOD(NSString, TestAdditions, "shouted", shouted);
PS_CATEGORY_METHOD(NSString, TestAdditions, "failing", failing);
PS_CATEGORY_CLASS_METHOD(NSArray, TestAdditions, "pair:with:", pair);

TEST_F(MessagingTest, CategoryOperationsAnswerByMessageAndReportExceptions) {
  NSString *s = NSString::stringWithUTF8String_("hey");
  EXPECT_EQ(textOf(ps::send<NSString *>(s, "shouted")), "HEY!");
  // The empty mutable string gets only the "!"; the category method is inherited by the subclass.
  EXPECT_EQ(textOf(ps::send<NSString *>(NSMutableString::string(), "shouted")), "!");  // subclasses inherit it
  NSArray *a = ps::send<NSArray *>(NSArray::class_(), "pair:with:", ps::obj(CFSTR("x")), ps::obj(s));
  EXPECT_EQ(a->count(), 2u);
  // operationName maps the function's address to its method-style name, with "-" for the instance
  // method and "+" for the class method below.
  EXPECT_STREQ(ps::operationName(reinterpret_cast<const void *>(&TestAdditions::shouted)),
               "-[NSString(TestAdditions) shouted]");
  EXPECT_STREQ(ps::operationName(reinterpret_cast<const void *>(&TestAdditions::pair)),
               "+[NSArray(TestAdditions) pair:with:]");

  // result starts as s, so finding nil afterwards shows that the guarded fallback value was
  // returned.
  NSString *result = s;
  std::string out = testsupport::captureStderr([&] { result = ps::send<NSString *>(s, "failing"); });
  EXPECT_EQ(result, nil);
  std::string expected =
      "-[NSString(TestAdditions) failing] Line:777 \nSorry, Exception raised. \n\t name:NSRangeException \n\t "
      "reason:-[NSString substringFromIndex:]: Index 99 out of bounds; string length 3\n";
  // Only the tail of stderr is compared, because other output may come before the report.
  ASSERT_GE(out.size(), expected.size()) << out;
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

}  // namespace
