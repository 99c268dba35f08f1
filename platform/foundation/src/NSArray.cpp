// NSArray.cpp: the NSArray / NSMutableArray methods over CFArray.
#include <Foundation/Foundation.h>

#include <algorithm>
#include <vector>

namespace {

using ps::pooled;

CFIndex cfi(NSUInteger n) { return static_cast<CFIndex>(n); }

// Narrows an NSUInteger to CFIndex with a plain cast and no range check, for passing counts and
// indexes to CF calls.
void checkIndex(const char *method, NSUInteger i, NSUInteger count) {
  // Raises NSRangeException unless i < count. With count 3 and i 3 the message reads "index 3
  // beyond bounds [0 .. 2]".
  if (i >= count) {
    // An empty array gets its own message, so count - 1 is never printed, since it would wrap to
    // the largest NSUInteger.
    if (count == 0)
      NSException::raise(NSRangeException, "*** -[NSArray %s]: index %lu beyond bounds for empty array", method, i);
    NSException::raise(NSRangeException, "*** -[NSArray %s]: index %lu beyond bounds [0 .. %lu]", method, i,
                       count - 1);
  }
}

void checkRange(const char *method, NSRange r, NSUInteger count) {
  // Accepts a range only when it lies inside [0, count]. Comparing length against count -
  // location, which is reached only once location <= count, keeps location + length from
  // overflowing. With count 5, {5, 0} passes and {3, 3} raises, since 3 > 2.
  if (r.location > count || r.length > count - r.location)
    NSException::raise(NSRangeException, "*** -[NSArray %s]: range {%lu, %lu} extends beyond bounds [0 .. %lu]",
                       method, r.location, r.length, count);
}

void checkObject(const char *method, const NSObject *obj) {
  // Raises NSInvalidArgumentException for a nil object before any array is built or changed.
  if (!obj) NSException::raise(NSInvalidArgumentException, "*** -[NSMutableArray %s]: object cannot be nil", method);
}

// The id slots of a vector, seen as the CF value slots they are.
const void **asValues(id *p) { return static_cast<const void **>(static_cast<void *>(p)); }
// The const form drops const so that read-only id lists, like those given to
// initWithObjects_count_, can go where CF takes a values list.
const void **asValues(const id *p) { return asValues(const_cast<id *>(p)); }

// An empty, growable CF array whose callbacks retain, release and compare elements with CFEqual;
// the caller owns it (+1).
CFMutableArrayRef newMutable() { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); }

std::vector<id> objectsOf(const NSArray *a) {
  // Copies the element pointers into a vector sized from count(). Callers sort or walk this
  // snapshot, so later changes to the array do not move it.
  std::vector<id> v(a->count());
  CFArrayGetValues(a, CFRangeMake(0, cfi(v.size())), asValues(v.data()));
  return v;
}

}  // namespace

// ---- Class-side constructors and initialisers -------------------------------------------------
// Each factory is written once, over the class it is sent to; the C++ statics send it to
// their own class.

namespace {

// Allocates an uninitialised instance of cls itself, so a factory sent to a subclass builds that
// subclass.
NSArray *blank(const NSClass *cls) { return static_cast<NSArray *>(cls->allocInstance()); }

NSArray *arrayWithObject(const NSClass *cls, const NSObject *obj) {
  // nil is refused before blank() runs, so no instance is allocated for a bad argument.
  checkObject("arrayWithObject:", obj);
  id v[] = {const_cast<NSObject *>(obj)};
  return pooled<NSArray>(blank(cls)->initWithObjects_count_(v, 1));
}

NSArray *arrayWithObjectList(const NSClass *cls, const id *objs, NSUInteger count) {
  return pooled<NSArray>(blank(cls)->initWithObjects_count_(objs, count));
}

// Objects up to nil, as the variadic arrayWithObjects: and initWithObjects: take them.
std::vector<id> objectsUpToNil(id first, va_list ap) {
  std::vector<id> v;
  // Reads arguments up to the first nil. A nil first argument gives an empty list, and nothing
  // past the nil is read.
  for (id o = first; o; o = va_arg(ap, id)) v.push_back(o);
  return v;
}

NSArray *arrayWithObjects(const NSClass *cls, id first, va_list ap) {
  std::vector<id> v = objectsUpToNil(first, ap);
  return arrayWithObjectList(cls, v.data(), v.size());
}

NSArray *initWithObjects(NSArray *self, id first, va_list ap) {
  std::vector<id> v = objectsUpToNil(first, ap);
  return self->initWithObjects_count_(v.data(), v.size());
}

// The C++ form of arrayWithObjects:: a nil ends the list, as in the variadic form.
NSArray *arrayWithObjectsUpToNil(const NSClass *cls, std::initializer_list<const NSObject *> objs) {
  std::vector<id> v;
  for (const NSObject *o : objs) {
    // Stops at the first nil, as the variadic form does: {a, nullptr, b} yields [a].
    if (!o) break;
    v.push_back(const_cast<NSObject *>(o));
  }
  return arrayWithObjectList(cls, v.data(), v.size());
}

NSArray *arrayWithArray(const NSClass *cls, const NSArray *other) {
  return pooled<NSArray>(blank(cls)->initWithArray_(other));
}

NSArray *emptyArray(const NSClass *cls) { return pooled<NSArray>(blank(cls)->init()); }

}  // namespace

NSArray *NSArray::array() { return emptyArray(class_()); }
PS_METHOD_IMP(NSArray, true, "array", &ps::rt::Thunk<&emptyArray>::call);

NSArray *NSArray::arrayWithObject_(const NSObject *obj) { return arrayWithObject(class_(), obj); }
PS_METHOD_IMP(NSArray, true, "arrayWithObject_", &ps::rt::Thunk<&arrayWithObject>::call);

NSArray *NSArray::arrayWithObjects_(std::initializer_list<const NSObject *> objs) {
  return arrayWithObjectsUpToNil(class_(), objs);
}
PS_METHOD_IMP(NSArray, true, "arrayWithObjects_", &ps::rt::VaThunk<&arrayWithObjects>::call);

NSArray *NSArray::arrayWithObjects_count_(const id *objs, NSUInteger count) {
  return arrayWithObjectList(class_(), objs, count);
}
PS_METHOD_IMP(NSArray, true, "arrayWithObjects_count_", &ps::rt::Thunk<&arrayWithObjectList>::call);

NSArray *NSArray::arrayWithArray_(const NSArray *other) { return arrayWithArray(class_(), other); }
PS_METHOD_IMP(NSArray, true, "arrayWithArray_", &ps::rt::Thunk<&arrayWithArray>::call);

// Builds an empty array through the common creation path. With count 0 the nil-check loop never
// runs, so the null list is accepted.
NSArray *NSArray::init() { return initWithObjects_count_(nullptr, 0); }
PS_METHOD(NSArray, init);

NSArray *NSArray::initWithArray_(const NSArray *other) {
  // A nil source gives an empty array instead of raising.
  if (!other) return init();
  return static_cast<NSArray *>(ps::initWith(this, CFArrayCreateCopy(nullptr, other)));
}
PS_METHOD(NSArray, initWithArray_);

NSArray *NSArray::initWithObjects_count_(const id *objs, NSUInteger count) {
  // Every slot is checked before CF sees the list. Each nil slot, or a null list with count above
  // 0, goes to ps::refuseInit with its index; for {a, nil} that index is 1.
  for (NSUInteger i = 0; i < count; ++i)
    if (!objs || !objs[i]) ps::refuseInit(this, "*** -[NSArray initWithObjects:count:]: nil object at %lu", i);
  // kCFTypeArrayCallBacks makes the CF array retain each element and compare elements with
  // CFEqual.
  return static_cast<NSArray *>(
      ps::initWith(this, CFArrayCreate(nullptr, asValues(objs), cfi(count), &kCFTypeArrayCallBacks)));
}
PS_METHOD(NSArray, initWithObjects_count_);
PS_METHOD_IMP(NSArray, false, "initWithObjects_", &ps::rt::VaThunk<&initWithObjects>::call);

NSUInteger NSArray::count() const { return static_cast<NSUInteger>(CFArrayGetCount(this)); }
PS_METHOD(NSArray, count);

id NSArray::objectAtIndex_(NSUInteger index) const {
  // The bounds check runs first, so CF is never handed an out-of-range index.
  checkIndex("objectAtIndex:", index, count());
  return static_cast<id>(const_cast<void *>(CFArrayGetValueAtIndex(this, cfi(index))));
}
PS_METHOD(NSArray, objectAtIndex_);

// Unlike objectAtIndex_, firstObject and lastObject return nil on an empty array instead of
// raising.
id NSArray::firstObject() const { return count() ? objectAtIndex_(0) : nullptr; }
PS_METHOD(NSArray, firstObject);
id NSArray::lastObject() const { return count() ? objectAtIndex_(count() - 1) : nullptr; }
PS_METHOD(NSArray, lastObject);

// Tests equality through indexOfObject_, not identity.
BOOL NSArray::containsObject_(const NSObject *obj) const { return indexOfObject_(obj) != NSNotFound ? YES : NO; }
PS_METHOD(NSArray, containsObject_);

NSUInteger NSArray::indexOfObject_(const NSObject *obj) const { return indexOfObject_inRange_(obj, NSMakeRange(0, count())); }
PS_METHOD(NSArray, indexOfObject_);

NSUInteger NSArray::indexOfObject_inRange_(const NSObject *obj, NSRange r) const {
  // The range is checked before the nil test, so a bad range raises even for a nil obj. A nil obj
  // in a valid range is simply not found.
  checkRange("indexOfObject:inRange:", r, count());
  if (!obj) return NSNotFound;
  // CF compares using the array's equal callback, here CFEqual, and returns an index into the
  // whole array, not an offset within r.
  CFIndex i = CFArrayGetFirstIndexOfValue(this, CFRangeMake(cfi(r.location), cfi(r.length)), obj);
  return i == kCFNotFound ? NSNotFound : static_cast<NSUInteger>(i);
}
PS_METHOD(NSArray, indexOfObject_inRange_);

NSUInteger NSArray::indexOfObjectIdenticalTo_(const NSObject *obj) const {
  // Compares pointers only, so an equal but distinct object does not match.
  for (NSUInteger i = 0, n = count(); i < n; ++i)
    if (CFArrayGetValueAtIndex(this, cfi(i)) == obj) return i;
  return NSNotFound;
}
PS_METHOD(NSArray, indexOfObjectIdenticalTo_);

// A nil other yields NO. CFEqual holds when the counts match and each pair of elements is CFEqual.
BOOL NSArray::isEqualToArray_(const NSArray *other) const { return other && CFEqual(this, other) ? YES : NO; }
PS_METHOD(NSArray, isEqualToArray_);

NSArray *NSArray::arrayByAddingObject_(const NSObject *obj) const {
  checkObject("arrayByAddingObject:", obj);
  // Appends to a mutable copy, then returns an immutable copy of it. The receiver is unchanged,
  // and m is released when it leaves scope.
  ps::CFRef<CFMutableArrayRef> m(CFArrayCreateMutableCopy(nullptr, 0, this));
  CFArrayAppendValue(m, obj);
  return pooled<NSArray>(CFArrayCreateCopy(nullptr, m));
}
PS_METHOD(NSArray, arrayByAddingObject_);

NSArray *NSArray::arrayByAddingObjectsFromArray_(const NSArray *other) const {
  ps::CFRef<CFMutableArrayRef> m(CFArrayCreateMutableCopy(nullptr, 0, this));
  // A nil other appends nothing, so the result is a copy of the receiver.
  if (other) CFArrayAppendArray(m, other, CFRangeMake(0, CFArrayGetCount(other)));
  return pooled<NSArray>(CFArrayCreateCopy(nullptr, m));
}
PS_METHOD(NSArray, arrayByAddingObjectsFromArray_);

NSArray *NSArray::subarrayWithRange_(NSRange r) const {
  checkRange("subarrayWithRange:", r, count());
  // Holds r.length slots, so an empty range gives an empty array. The elements are retained by
  // CFArrayCreate's callbacks, not by the vector.
  std::vector<const void *> v(r.length);
  CFArrayGetValues(this, CFRangeMake(cfi(r.location), cfi(r.length)), v.data());
  return pooled<NSArray>(CFArrayCreate(nullptr, v.data(), cfi(v.size()), &kCFTypeArrayCallBacks));
}
PS_METHOD(NSArray, subarrayWithRange_);

NSArray *NSArray::sortedArrayUsingSelector_(SEL comparator) const {
  std::vector<id> v = objectsOf(this);
  // stable_sort needs a strict "less than", so only NSOrderedAscending counts. Elements the
  // comparator calls equal keep their order: [b1, a, b2], with b1 equal to b2, sorts to [a, b1,
  // b2].
  std::stable_sort(v.begin(), v.end(),
                   [comparator](id a, id b) { return PSSendCompare(a, comparator, b) == NSOrderedAscending; });
  return pooled<NSArray>(
      CFArrayCreate(nullptr, asValues(v.data()), cfi(v.size()), &kCFTypeArrayCallBacks));
}
PS_METHOD(NSArray, sortedArrayUsingSelector_);

NSArray *NSArray::sortedArrayUsingFunction_context_(NSArraySortFunction f, void *context) const {
  // A null function gives an unsorted NSArray copy of the receiver.
  if (!f) return arrayWithArray_(this);
  std::vector<id> v = objectsOf(this);
  std::stable_sort(v.begin(), v.end(), [f, context](id a, id b) { return f(a, b, context) == NSOrderedAscending; });
  return pooled<NSArray>(
      CFArrayCreate(nullptr, asValues(v.data()), cfi(v.size()), &kCFTypeArrayCallBacks));
}
PS_METHOD(NSArray, sortedArrayUsingFunction_context_);

NSString *NSArray::componentsJoinedByString_(const NSString *separator) const {
  ps::CFRef<CFMutableArrayRef> parts(newMutable());
  // Strings go in as they are. Any other element is replaced by its CFCopyDescription string,
  // which d releases after parts has retained it.
  for (id o : *this) {
    if (o->typeID() == kPSTypeIDString) {
      CFArrayAppendValue(parts, o);
    } else {
      ps::CFRef<CFStringRef> d(CFCopyDescription(o));
      CFArrayAppendValue(parts, d.get());
    }
  }
  // A nil separator joins with the empty string, and an empty receiver yields an empty string.
  return pooled<NSString>(CFStringCreateByCombiningStrings(nullptr, parts, separator ? separator : CFSTR("")));
}
PS_METHOD(NSArray, componentsJoinedByString_);

void NSArray::makeObjectsPerformSelector_(SEL sel) const {
  // Walks the snapshot from objectsOf, so a selector that adds or removes elements does not
  // disturb the walk.
  for (id o : objectsOf(this)) o->performSelector_(sel);
}
PS_METHOD(NSArray, makeObjectsPerformSelector_);

void NSArray::makeObjectsPerformSelector_withObject_(SEL sel, const NSObject *arg) const {
  for (id o : objectsOf(this)) o->performSelector_withObject_(sel, const_cast<NSObject *>(arg));
}
PS_METHOD(NSArray, makeObjectsPerformSelector_withObject_);

id NSArray::firstObjectCommonWithArray_(const NSArray *other) const {
  if (!other) return nullptr;
  // Returns the first match in the receiver's order, tested by equality through containsObject_.
  // This costs one scan of other per element.
  for (id o : *this)
    if (other->containsObject_(o)) return o;
  return nullptr;
}
PS_METHOD(NSArray, firstObjectCommonWithArray_);

// The instance is built over NSMutableArray's own class by the shared helper, so it is an instance
// of the class the static_cast names.
NSMutableArray *NSMutableArray::array() { return static_cast<NSMutableArray *>(emptyArray(class_())); }

NSMutableArray *NSMutableArray::arrayWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableArray>(alloc()->initWithCapacity_(capacity));
}
PS_FACTORY(NSMutableArray, arrayWithCapacity_, initWithCapacity_);

NSMutableArray *NSMutableArray::arrayWithArray_(const NSArray *other) {
  return static_cast<NSMutableArray *>(arrayWithArray(class_(), other));
}

NSMutableArray *NSMutableArray::arrayWithObjects_(std::initializer_list<const NSObject *> objs) {
  return static_cast<NSMutableArray *>(arrayWithObjectsUpToNil(class_(), objs));
}

// The capacity is ignored; the result is whatever init returns.
NSMutableArray *NSMutableArray::initWithCapacity_(NSUInteger) { return static_cast<NSMutableArray *>(init()); }
PS_METHOD(NSMutableArray, initWithCapacity_);

void NSMutableArray::addObject_(const NSObject *obj) {
  checkObject("addObject:", obj);
  CFArrayAppendValue(this, obj);
}
PS_METHOD(NSMutableArray, addObject_);

void NSMutableArray::insertObject_atIndex_(const NSObject *obj, NSUInteger index) {
  checkObject("insertObject:atIndex:", obj);
  // index == count is allowed and appends. Only a larger index reaches checkIndex, which then
  // always raises: with count 3, index 3 inserts at the end and index 4 raises with "[0 .. 2]".
  if (index > count()) checkIndex("insertObject:atIndex:", index, count());
  CFArrayInsertValueAtIndex(this, cfi(index), obj);
}
PS_METHOD(NSMutableArray, insertObject_atIndex_);

void NSMutableArray::removeObjectAtIndex_(NSUInteger index) {
  checkIndex("removeObjectAtIndex:", index, count());
  CFArrayRemoveValueAtIndex(this, cfi(index));
}
PS_METHOD(NSMutableArray, removeObjectAtIndex_);

void NSMutableArray::replaceObjectAtIndex_withObject_(NSUInteger index, const NSObject *obj) {
  // nil is checked before the index, so a nil object with a bad index raises
  // NSInvalidArgumentException.
  checkObject("replaceObjectAtIndex:withObject:", obj);
  checkIndex("replaceObjectAtIndex:withObject:", index, count());
  CFArraySetValueAtIndex(this, cfi(index), obj);
}
PS_METHOD(NSMutableArray, replaceObjectAtIndex_withObject_);

void NSMutableArray::removeLastObject() {
  // On an empty array this passes index 0 with count 0, so checkIndex raises the empty-array
  // message and count() - 1 below never wraps.
  checkIndex("removeLastObject", count() ? count() - 1 : 0, count());
  CFArrayRemoveValueAtIndex(this, cfi(count() - 1));
}
PS_METHOD(NSMutableArray, removeLastObject);

void NSMutableArray::removeObject_(const NSObject *obj) {
  if (!obj) return;
  // Walking from the end means removing index i never shifts an index still to be visited.
  // Removing a from [a, b, a] removes i=2, keeps i=1 and removes i=0, leaving [b]. Every equal
  // occurrence goes, and a nil obj is ignored.
  for (NSUInteger i = count(); i-- > 0;)
    if (CFEqual(CFArrayGetValueAtIndex(this, cfi(i)), obj)) CFArrayRemoveValueAtIndex(this, cfi(i));
}
PS_METHOD(NSMutableArray, removeObject_);

void NSMutableArray::removeObjectIdenticalTo_(const NSObject *obj) {
  // Uses the same backward walk as removeObject_, but matches by pointer.
  for (NSUInteger i = count(); i-- > 0;)
    if (CFArrayGetValueAtIndex(this, cfi(i)) == obj) CFArrayRemoveValueAtIndex(this, cfi(i));
}
PS_METHOD(NSMutableArray, removeObjectIdenticalTo_);

void NSMutableArray::removeAllObjects() { CFArrayRemoveAllValues(this); }
PS_METHOD(NSMutableArray, removeAllObjects);

void NSMutableArray::removeObjectsInRange_(NSRange r) {
  checkRange("removeObjectsInRange:", r, count());
  // Replacing the range with zero values deletes it; an empty range changes nothing.
  CFArrayReplaceValues(this, CFRangeMake(cfi(r.location), cfi(r.length)), nullptr, 0);
}
PS_METHOD(NSMutableArray, removeObjectsInRange_);

void NSMutableArray::addObjectsFromArray_(const NSArray *other) {
  // A nil other appends nothing.
  if (other) CFArrayAppendArray(this, other, CFRangeMake(0, CFArrayGetCount(other)));
}
PS_METHOD(NSMutableArray, addObjectsFromArray_);

void NSMutableArray::exchangeObjectAtIndex_withObjectAtIndex_(NSUInteger a, NSUInteger b) {
  // Both indexes are checked before the swap; a equal to b is allowed.
  checkIndex("exchangeObjectAtIndex:withObjectAtIndex:", a, count());
  checkIndex("exchangeObjectAtIndex:withObjectAtIndex:", b, count());
  CFArrayExchangeValuesAtIndices(this, cfi(a), cfi(b));
}
PS_METHOD(NSMutableArray, exchangeObjectAtIndex_withObjectAtIndex_);

void NSMutableArray::setArray_(const NSArray *other) {
  // Emptying the receiver would also empty a self-assigned source before the copy, so
  // self-assignment returns at once.
  if (other == this) return;
  // other may be kept alive only by this array, for instance as one of its elements. The extra
  // retain keeps it valid through removeAllObjects and the copy.
  ps::CFRef<CFArrayRef> keep = ps::CFRef<CFArrayRef>::retain(other);
  removeAllObjects();
  addObjectsFromArray_(other);
}
PS_METHOD(NSMutableArray, setArray_);

void NSMutableArray::sortUsingSelector_(SEL comparator) {
  // Sorts into a separate array, then copies it back through setArray_. sorted is never this, so
  // setArray_ does copy.
  NSArray *sorted = sortedArrayUsingSelector_(comparator);
  setArray_(sorted);
}
PS_METHOD(NSMutableArray, sortUsingSelector_);

void NSMutableArray::sortUsingFunction_context_(NSArraySortFunction f, void *context) {
  NSArray *sorted = sortedArrayUsingFunction_context_(f, context);
  setArray_(sorted);
}
PS_METHOD(NSMutableArray, sortUsingFunction_context_);
