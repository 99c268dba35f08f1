// collections_test.cpp: numbers, data, dates, arrays and dictionaries through CF and NS.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ps::CFRef;

// The value is taken by copy and its address is passed to CFNumberCreate, so T must have the width
// that the type code t names, for example int8_t with kCFNumberSInt8Type.
template <class T>
CFRef<CFNumberRef> num(CFNumberType t, T v) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, t, &v));
}

TEST(Number, LongTypeIsThirtyTwoBits) {
  // Type 10 stores and reads exactly 32 bits, as on the original platform.
  int32_t in = static_cast<int32_t>(0x80000000u);
  auto n = num(kCFNumberLongType, in);
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type);
  EXPECT_EQ(CFNumberGetByteSize(n), 4);
  unsigned char out[8];
  // Filling the 8-byte buffer with 0xA5 makes any write past the first 4 bytes show up as a
  // changed out[4].
  memset(out, 0xA5, sizeof out);
  ASSERT_TRUE(CFNumberGetValue(n, kCFNumberLongType, out));
  int32_t back;
  memcpy(&back, out, 4);
  EXPECT_EQ(back, in);
  EXPECT_EQ(out[4], 0xA5) << "wrote past 32 bits";
  // A 64-bit value that does not fit reports the loss.
  auto big = num(kCFNumberSInt64Type, int64_t{1} << 40);
  int32_t trunc;
  EXPECT_FALSE(CFNumberGetValue(big, kCFNumberLongType, &trunc));
}

TEST(Number, ConversionsAndEquality) {
  struct Case {
    double real;
    bool exactAsInt;
  } cases[] = {{3.0, true}, {3.5, false}, {-0.0, true}, {NAN, false}};
  for (const Case &c : cases) {
    auto n = num(kCFNumberFloat64Type, c.real);
    int32_t i;
    EXPECT_EQ(CFNumberGetValue(n, kCFNumberSInt32Type, &i), c.exactAsInt) << c.real;
  }
  // Equality compares numeric values across stored types, and hashes must agree with equality, so
  // int8 7 and double 7.0 hash alike.
  EXPECT_TRUE(CFEqual(num(kCFNumberSInt8Type, int8_t{7}), num(kCFNumberFloat64Type, 7.0)));
  EXPECT_EQ(CFHash(num(kCFNumberSInt8Type, int8_t{7})), CFHash(num(kCFNumberFloat64Type, 7.0)));
  // Mixed types are compared by value: 2 is less than 2.5, where truncating 2.5 to 2 would give
  // equal.
  EXPECT_EQ(CFNumberCompare(num(kCFNumberIntType, 2), num(kCFNumberDoubleType, 2.5), nullptr), kCFCompareLessThan);
  // The boolean true is a distinct object from the number 1, not equal to it.
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, num(kCFNumberIntType, 1)));
  // A null value pointer yields no number instead of reading through it.
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
}

TEST(Data, MutableEditsAndBounds) {
  CFRef<CFMutableDataRef> d(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(d, reinterpret_cast<const UInt8 *>("hello world"), 11);
  // Replacing 5 bytes with 6 grows the data by one byte: "hello world" of 11 bytes becomes "HELLO!
  // world" of 12.
  CFDataReplaceBytes(d, CFRangeMake(0, 5), reinterpret_cast<const UInt8 *>("HELLO!"), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), CFDataGetLength(d)), "HELLO! world");
  // Deleting 6 bytes from index 6 removes " world", leaving "HELLO!" of length 6.
  CFDataDeleteBytes(d, CFRangeMake(6, 6));
  EXPECT_EQ(CFDataGetLength(d), 6);
  // Out-of-range edits and reads change and write nothing.
  CFDataReplaceBytes(d, CFRangeMake(4, 10), nullptr, 0);
  EXPECT_EQ(CFDataGetLength(d), 6);
  UInt8 buf[4] = {1, 2, 3, 4};
  // Range 5 to 8 runs past length 6, so buf must keep its first byte of 1.
  CFDataGetBytes(d, CFRangeMake(5, 3), buf);
  EXPECT_EQ(buf[0], 1);
  CFRef<CFDataRef> copy(CFDataCreateCopy(nullptr, d));
  EXPECT_TRUE(CFEqual(copy, d));
  // Asking an immutable copy for a mutable byte pointer gives nullptr.
  EXPECT_EQ(CFDataGetMutableBytePtr(static_cast<CFMutableDataRef>(const_cast<NSData *>(copy.get()))), nullptr) << "immutable copy";
  CFRef<CFStringRef> desc(CFCopyDescription(copy));
  // The description prints the 6 bytes as lowercase hex, grouped four bytes to a word.
  EXPECT_TRUE(CFEqual(desc, CFSTR("<48454c4c 4f21>")));
}

TEST(Date, AbsoluteTimeIsFrom2001UTC) {
  // Absolute time 0, with no time zone given, is expected to be midnight on 1 January 2001.
  CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(0, nullptr);
  EXPECT_EQ(g.year, 2001);
  EXPECT_EQ(g.month, 1);
  EXPECT_EQ(g.day, 1);
  // 29 February 2024 is a real leap day; the round trip through absolute time must return every
  // field unchanged.
  CFGregorianDate leap{2024, 2, 29, 23, 59, 30.0};
  CFAbsoluteTime t = CFGregorianDateGetAbsoluteTime(leap, nullptr);
  CFGregorianDate back = CFAbsoluteTimeGetGregorianDate(t, nullptr);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_DOUBLE_EQ(back.second, 30.0);
  CFGregorianDate before{1999, 12, 31, 0, 0, 0};
  // Dates before the reference date give negative absolute times, and these must convert back to
  // the same year.
  EXPECT_LT(CFGregorianDateGetAbsoluteTime(before, nullptr), 0);
  EXPECT_EQ(CFAbsoluteTimeGetGregorianDate(CFGregorianDateGetAbsoluteTime(before, nullptr), nullptr).year, 1999);
}

TEST(Array, CallbacksOwnershipAndSearch) {
  // With kCFTypeArrayCallBacks the array retains what it stores and releases what it removes.
  CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFRef<CFNumberRef> one = num(kCFNumberIntType, 1);
  // The baseline lets the test check that the array adds exactly one retain.
  CFIndex before = CFGetRetainCount(one);
  CFArrayAppendValue(a, one);
  CFArrayAppendValue(a, CFSTR("x"));
  CFArrayInsertValueAtIndex(a, 0, CFSTR("first"));
  EXPECT_EQ(CFGetRetainCount(one), before + 1);
  EXPECT_EQ(CFArrayGetCount(a), 3);
  // The search uses CFEqual, so double 1.0 finds int 1, which sits at index 1 after "first" was
  // inserted at 0.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 3), num(kCFNumberDoubleType, 1.0).get()), 1);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 3), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, -1), nullptr);
  // Index 1 holds `one`; removing it releases it, bringing the count back to the baseline.
  CFArrayRemoveValueAtIndex(a, 1);
  EXPECT_EQ(CFGetRetainCount(one), before);
  CFRef<CFArrayRef> frozen(CFArrayCreateCopy(nullptr, a));
  // The append goes through a cast to a mutable type on an immutable copy and is expected to have
  // no effect.
  CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<NSArray *>(frozen.get())), CFSTR("ignored"));
  EXPECT_EQ(CFArrayGetCount(frozen), 2) << "immutable arrays do not change";
  EXPECT_TRUE(CFEqual(frozen, a));
}

TEST(Array, NSMethodsRaiseWhereFoundationRaises) {
  // The pool collects the autoreleased objects from array() and sortedArrayUsingSelector_ until
  // drain.
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  NSMutableArray *a = NSMutableArray::array();
  a->addObject_(CFSTR("b"));
  a->addObject_(CFSTR("a"));
  EXPECT_THROW(a->objectAtIndex_(2), NSException);
  EXPECT_THROW(a->addObject_(nullptr), NSException);
  // Range 1 to 6 exceeds a count of 2, so it raises rather than removing a part.
  EXPECT_THROW(a->removeObjectsInRange_(NSMakeRange(1, 5)), NSException);
  EXPECT_EQ(a->indexOfObject_(CFSTR("zz")), NSNotFound);
  // The sort returns a new array, so `a` stays in the order b, a, as the join below checks.
  NSArray *sorted = a->sortedArrayUsingSelector_(PS_SEL("compare:"));
  EXPECT_TRUE(CFEqual(sorted->objectAtIndex_(0), CFSTR("a")));
  EXPECT_TRUE(CFEqual(a->componentsJoinedByString_(CFSTR(", ")), CFSTR("b, a")));
  pool->drain();
}

TEST(Dictionary, KeepsInsertionOrderAcrossGrowthAndRemoval) {
  CFRef<CFMutableDictionaryRef> d(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  std::vector<CFRef<CFStringRef>> keys;
  for (int i = 0; i < 40; ++i) {
    char k[16];
    // Keys are named key39 down to key00, so insertion order is the reverse of name order. The 40
    // inserts grow the dictionary from a capacity of 0.
    snprintf(k, sizeof k, "key%02d", 39 - i);
    keys.emplace_back(CFStringCreateWithCString(nullptr, k, kCFStringEncodingASCII));
    CFDictionarySetValue(d, keys.back(), num(kCFNumberIntType, i).get());
  }
  // keys[5] is "key34".
  CFDictionaryRemoveValue(d, keys[5]);
  // keys[7] is "key32", the key that is looked up after the checks.
  CFDictionarySetValue(d, keys[7], CFSTR("replaced"));  // keeps its place
  ASSERT_EQ(CFDictionaryGetCount(d), 39);
  std::vector<const void *> got(39);
  CFDictionaryGetKeysAndValues(d, got.data(), nullptr);
  size_t j = 0;
  for (int i = 0; i < 40; ++i) {
    if (i == 5) continue;
    EXPECT_EQ(got[j++], keys[static_cast<size_t>(i)].get());
  }
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("key32")), CFSTR("replaced")));
  // Lookup by an equal but distinct key object.
  CFRef<CFStringRef> probe(CFStringCreateWithCString(nullptr, "key00", kCFStringEncodingASCII));
  // "key00" is keys[39], still present, and is found by equality with a different object.
  EXPECT_NE(CFDictionaryGetValue(d, probe), nullptr);
  EXPECT_FALSE(CFDictionaryContainsKey(d, keys[5]));
}

TEST(Dictionary, EqualityIgnoresOrderAndCopiesAreIndependent) {
  // The two dictionaries hold the same pairs, given in opposite order.
  const void *k1[] = {CFSTR("a"), CFSTR("b")}, *v1[] = {CFSTR("1"), CFSTR("2")};
  const void *k2[] = {CFSTR("b"), CFSTR("a")}, *v2[] = {CFSTR("2"), CFSTR("1")};
  CFRef<CFDictionaryRef> x(
      CFDictionaryCreate(nullptr, k1, v1, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFRef<CFDictionaryRef> y(
      CFDictionaryCreate(nullptr, k2, v2, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  EXPECT_TRUE(CFEqual(x, y));
  CFRef<CFMutableDictionaryRef> m(CFDictionaryCreateMutableCopy(nullptr, 0, x));
  // Clearing the mutable copy must not touch x.
  CFDictionaryRemoveAllValues(m);
  EXPECT_EQ(CFDictionaryGetCount(x), 2);
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<NSDictionary *>(x.get())), CFSTR("c"), CFSTR("3"));
  EXPECT_EQ(CFDictionaryGetCount(x), 2) << "immutable dictionaries do not change";
}

// Callbacks of the caller's own are the dictionary's to keep: the table they came in may be
// gone long before the dictionary (and its copies) release their entries.
int gRetains = 0, gReleases = 0;
// Returns the pointer unchanged; the only effect is counting the call.
const void *countingRetain(CFAllocatorRef, const void *v) {
  ++gRetains;
  return v;
}
void countingRelease(CFAllocatorRef, const void *) { ++gReleases; }

TEST(Dictionary, KeepsCallersCallbacksAndNullOnes) {
  gRetains = gReleases = 0;
  // The statics give stable, distinct addresses to use as keys and a value.
  static int keyA, keyB, value;
  CFMutableDictionaryRef counted;
  {
    // Fields are version, retain, release, description, equal and hash. Equal and hash are null,
    // so the distinct addresses of keyA and keyB stay distinct keys.
    CFDictionaryKeyCallBacks keys = {0, countingRetain, countingRelease, nullptr, nullptr, nullptr};
    CFDictionaryValueCallBacks values = {0, countingRetain, countingRelease, nullptr, nullptr};
    counted = CFDictionaryCreateMutable(nullptr, 0, &keys, &values);
    std::memset(&keys, 0, sizeof keys);  // the caller's table changes or goes away
    std::memset(&values, 0, sizeof values);
  }
  CFDictionarySetValue(counted, &keyA, &value);
  CFDictionarySetValue(counted, &keyB, &value);
  // Each set retains one key and one value: 2 sets times 2 gives 4.
  EXPECT_EQ(gRetains, 4);
  CFRef<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, counted));
  // The copy retains its 2 keys and 2 values through the same callbacks: 4 + 4 = 8.
  EXPECT_EQ(gRetains, 8);
  EXPECT_EQ(CFDictionaryGetValue(copy, &keyB), &value);
  CFDictionaryRemoveValue(counted, &keyA);
  // Removing keyA releases its key and its value: 2.
  EXPECT_EQ(gReleases, 2);
  CFRelease(counted);
  // Destroying counted releases the remaining keyB entry: 2 + 2 = 4.
  EXPECT_EQ(gReleases, 4);
  copy.reset();
  // The copy still held both entries, so resetting it adds 4 releases: 8.
  EXPECT_EQ(gReleases, 8);

  // No callbacks: pointers stored as they are, compared by identity.
  CFRef<CFMutableDictionaryRef> raw(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  CFDictionarySetValue(raw, &keyA, &value);
  EXPECT_EQ(CFDictionaryGetValue(raw, &keyA), &value);
  EXPECT_EQ(CFDictionaryGetValue(raw, &keyB), nullptr);
  // The raw dictionary has no callbacks, so the retain count stays at 8.
  EXPECT_EQ(gRetains, 8);
}

TEST(Dictionary, NSSetObjectRaisesForNil) {
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  NSMutableDictionary *d = NSMutableDictionary::dictionary();
  // A nil object and a nil key each raise, while a lookup with a nil key below simply returns
  // nullptr.
  EXPECT_THROW(d->setObject_forKey_(nullptr, CFSTR("k")), NSException);
  EXPECT_THROW(d->setObject_forKey_(CFSTR("v"), nullptr), NSException);
  d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
  EXPECT_TRUE(CFEqual(d->objectForKey_(CFSTR("k")), CFSTR("v")));
  EXPECT_EQ(d->objectForKey_(nullptr), nullptr);
  pool->drain();
}

}  // namespace
