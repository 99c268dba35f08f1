// runtime_test.cpp: reference counting, pools, selectors, exceptions and the shared constants.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A host-defined class answering one selector, as delegates and comparators do.
class Probe : public NSObject {
 public:
  static const NSClass *class_() {
    static const NSClass *c = [] {
      auto *k = new NSClass("Probe", NSObject::class_(), kPSTypeIDFirstHost);
      k->addMethod(PS_SEL("compare:"), +[](Probe *self, SEL, Probe *other) -> NSComparisonResult {
        int a = self->value, b = other->value;
        return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
      });
      return k;
    }();
    return c;
  }
  explicit Probe(int v, int *deaths = nullptr) : NSObject(class_()), value(v), deaths_(deaths) {}
  ~Probe() override {
    if (deaths_) ++*deaths_;
  }
  int value;

 private:
  int *deaths_;
};

TEST(Runtime, RetainReleaseFreesAtZero) {
  int deaths = 0;
  auto *p = new Probe(1, &deaths);
  EXPECT_EQ(CFGetRetainCount(p), 1);
  CFRetain(p);
  EXPECT_EQ(CFGetRetainCount(p), 2);
  CFRelease(p);
  EXPECT_EQ(deaths, 0);
  CFRelease(p);
  EXPECT_EQ(deaths, 1);
}

TEST(Runtime, PoolsNestAndDrainInnerPools) {
  int deaths = 0;
  NSAutoreleasePool *outer = NSAutoreleasePool::alloc()->init();
  (new Probe(1, &deaths))->autorelease();
  NSAutoreleasePool *inner = NSAutoreleasePool::alloc()->init();
  (new Probe(2, &deaths))->autorelease();
  EXPECT_EQ(PSAutoreleasePoolDepth(), 2);
  // Releasing the outer pool also pops the inner one still open above it.
  outer->release();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(PSAutoreleasePoolDepth(), 0);
  (void)inner;  // freed with the outer pool (the leak check of the sanitizer run sees it)
}

// A nested pool object someone still holds outlives the outer pool's release but has lost
// its pool: releasing it later must not pop a pool pushed since at the same depth.
TEST(Runtime, HeldInnerPoolObjectNoLongerOwnsAPool) {
  NSAutoreleasePool *outer = NSAutoreleasePool::alloc()->init();
  NSAutoreleasePool *inner = NSAutoreleasePool::alloc()->init();
  inner->retain();
  outer->release();
  EXPECT_EQ(inner->retainCount(), 1);
  NSAutoreleasePool *a = NSAutoreleasePool::alloc()->init();
  NSAutoreleasePool *b = NSAutoreleasePool::alloc()->init();
  inner->release();
  EXPECT_EQ(PSAutoreleasePoolDepth(), 2);
  b->release();
  a->release();
  EXPECT_EQ(PSAutoreleasePoolDepth(), 0);
}

// A thread that ends with pool objects open drains their pools and frees the objects.
TEST(Runtime, PoolObjectsOpenWhenAThreadEndsAreDrained) {
  int deaths = 0;
  std::thread([&] {
    NSAutoreleasePool::alloc()->init();
    (new Probe(1, &deaths))->autorelease();
    NSAutoreleasePool::alloc()->init();
    (new Probe(2, &deaths))->autorelease();
  }).join();
  EXPECT_EQ(deaths, 2);
}

TEST(Runtime, PoolsArePerThread) {
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  CFIndex seen = -1;
  std::thread([&] { seen = PSAutoreleasePoolDepth(); }).join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(PSAutoreleasePoolDepth(), 1);
  pool->drain();
}

// With no pool in place an autoreleased object stays alive (it leaks, as on the platform) and
// the process is warned once, however many objects follow.
TEST(Runtime, AutoreleaseWithoutAPoolLeaksWithOneWarning) {
  int deaths = 0;
  Probe *first = new Probe(1, &deaths), *second = new Probe(2, &deaths);
  testing::internal::CaptureStderr();
  std::thread([&] {
    first->autorelease();
    second->autorelease();
  }).join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(deaths, 0);
  size_t warnings = 0;
  for (size_t at = err.find("autoreleased with no pool in place"); at != std::string::npos;
       at = err.find("autoreleased with no pool in place", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << err;
  CFRelease(first);
  CFRelease(second);
  EXPECT_EQ(deaths, 2);
}

TEST(Runtime, SelectorsAreInternedAndPerformed) {
  EXPECT_EQ(sel_registerName("compare:"), PS_SEL("compare:"));
  EXPECT_STREQ(sel_getName(PS_SEL("compare:")), "compare:");
  Probe a(1), b(2);
  EXPECT_TRUE(a.respondsToSelector(PS_SEL("compare:")));
  EXPECT_TRUE(a.respondsToSelector(PS_SEL("hash")));  // inherited from the root class
  EXPECT_FALSE(a.respondsToSelector(PS_SEL("frobnicate:")));
  EXPECT_EQ(PSSendCompare(&a, PS_SEL("compare:"), &b), NSOrderedAscending);
  EXPECT_EQ(PSSendCompare(&b, PS_SEL("compare:"), &a), NSOrderedDescending);
  EXPECT_EQ(NSClass::named("Probe"), Probe::class_());
  EXPECT_TRUE(a.isKindOfClass(NSObject::class_()));
}

TEST(Runtime, UnrecognizedSelectorRaisesInvalidArgument) {
  Probe a(1);
  try {
    ps::send<void>(&a, "frobnicate:");
    FAIL() << "no exception";
  } catch (const NSException &e) {
    EXPECT_TRUE(CFEqual(e.name(), NSInvalidArgumentException));
    EXPECT_NE(std::string(e.what()).find("unrecognized selector"), std::string::npos);
  }
}

TEST(Runtime, SharedConstantsAreSingleObjects) {
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_NE(kCFBooleanTrue, kCFBooleanFalse);
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  // Constants ignore retain and release.
  for (int i = 0; i < 3; ++i) CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_EQ(CFSTR("same"), CFSTR("same"));
}

TEST(Runtime, NullArgumentsAreHarmless) {
  CFRetain(nullptr);
  CFRelease(nullptr);
  EXPECT_EQ(CFGetRetainCount(nullptr), 0);
  EXPECT_FALSE(CFEqual(nullptr, nullptr));
  EXPECT_FALSE(CFEqual(kCFNull, nullptr));
  EXPECT_EQ(CFGetTypeID(nullptr), kCFRuntimeNotATypeID);
  EXPECT_EQ(CFCopyDescription(nullptr), nullptr);
}

TEST(Runtime, ShowWritesDescriptionAndNewline) {
  testing::internal::CaptureStderr();
  CFShow(CFSTR("hello"));
  int v = 42;
  ps::CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &v));
  CFShow(n.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello\n42\n");
}

}  // namespace
