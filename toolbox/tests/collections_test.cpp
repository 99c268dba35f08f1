// collections_test.cpp: what AppToolbox adds to the root object, arrays and dictionaries,
// reached by message through the loaded bundle as a host reaches it; the exit-release list in
// child processes.
#include <AppToolbox/NSCollectionAdditions.h>

#include <climits>
#include <regex>

#include "ToolboxTest.hpp"

using namespace tbtest;
using testsupport::captureStderr;
using testsupport::ScratchDir;

namespace {

// ---- Helpers ----------------------------------------------------------------------------------

class CollectionsTest : public ::testing::Test {
 protected:
  // The bundle is loaded before the pool is made, so each test runs inside its own pool and its
  // pooled results are released in TearDown.
  void SetUp() override {
    (void)bundle();
    pool_ = NSAutoreleasePool::alloc()->init();
  }
  void TearDown() override { pool_->drain(); }

 private:
  NSAutoreleasePool *pool_ = nullptr;
};

NSString *s(const char *utf8) { return NSString::stringWithUTF8String_(utf8); }
NSNumber *num(int v) { return NSNumber::numberWithInt_(v); }

// Answers "nil" for a null object and "?" when the description gives no UTF-8 text, so a failing
// expectation can still print something.
std::string text(const NSObject *o) {
  if (!o) return "nil";
  const char *t = o->description()->UTF8String();
  return t ? t : "?";
}

// The elements' descriptions joined by spaces.
std::string joined(const NSArray *a) {
  if (!a) return "nil";
  std::string out;
  // Adds a space only before the second and later elements, so {a, b} gives "a b" with no leading
  // space.
  for (id e : *a) out += (out.empty() ? "" : " ") + text(e);
  return out;
}

// A mutable array of strings, one per word of the text.
NSMutableArray *words(const char *spaced) {
  NSMutableArray *a = NSMutableArray::array();
  std::string w;
  for (const char *p = spaced;; ++p) {
    // The loop also reads the terminating zero, so the last word is added. Runs of spaces give no
    // empty words: "a  b" becomes two elements.
    if (*p == ' ' || *p == '\0') {
      if (!w.empty()) a->addObject_(s(w.c_str()));
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return a;
}

NSMutableArray *numbers(std::initializer_list<int> values) {
  NSMutableArray *a = NSMutableArray::array();
  for (int v : values) a->addObject_(num(v));
  return a;
}

NSData *indexList(std::initializer_list<uint32_t> indexes, size_t extraBytes = 0) {
  // Each index takes 4 bytes in native order, followed by extraBytes of filler. For example {1, 5}
  // with 3 extra bytes gives 11 bytes, of which only the first 8 form whole entries.
  std::vector<uint8_t> bytes(indexes.size() * 4 + extraBytes, 0xEE);
  // The copy is skipped for an empty list, so an empty list with no extra bytes gives empty data.
  if (indexes.size()) memcpy(bytes.data(), std::data(indexes), indexes.size() * 4);
  return NSData::dataWithBytes_length_(bytes.data(), bytes.size());
}

NSData *dataOf(const std::string &bytes) { return NSData::dataWithBytes_length_(bytes.data(), bytes.size()); }

// A property list in XML or binary form.
NSData *plistData(CFPropertyListRef root, CFPropertyListFormat format) {
  return ps::pooled<NSData>(CFPropertyListCreateData(nullptr, root, format, 0, nullptr));
}

// Standard error of NSLog lines without their date and process prefix, and with the source
// line of exception reports replaced by '#'.
std::string logged(const std::string &err) {
  // Matches a date, a time with milliseconds, the process name and the bracketed pair of numbers
  // at the start of each line. The leading newline is kept through "$1".
  static const std::regex prefix(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[\n]*\[\d+:\d+\] )");
  static const std::regex line(R"( Line:\d+ \n)");
  // The prefixes are removed first, and then each exception report's source line number becomes
  // "#", so the expected text does not depend on either.
  return std::regex_replace(std::regex_replace(err, prefix, "$1"), line, " Line:# \n");
}

// Builds the exact report text as it reads after logged() has normalised it.
std::string report(const char *fullName, const char *name, const std::string &reason) {
  return std::string(fullName) + " Line:# \nSorry, Exception raised. \n\t name:" + name + " \n\t reason:" + reason +
         "\n";
}

// The name and reason of what fn raises ("" when it raises nothing).
std::string raised(const std::function<void()> &fn) {
  // Only NSException is caught; any other exception passes through to the test.
  try {
    fn();
  } catch (const NSException &e) {
    // Answers "name: reason", so callers search the result for the exception name.
    return text(ps::obj(e.name())) + ": " + text(ps::obj(e.reason()));
  }
  return "";
}

// Host subclasses: their deaths are counted, and the array's initWithXMLData: is overridden
// to show that the factories reach it by message.
int gHostDeaths = 0;
int gHostInits = 0;

void countDeath(id self, SEL cmd) {
  ++gHostDeaths;
  // Passes the dealloc on so that the counted object is still freed.
  ps::sendSuper<void>(self->isa(), self, cmd);
}

const NSClass *hostArray() {
  // The class is registered and given its methods on first use only, and later calls answer the
  // same class.
  static const NSClass *c = [] {
    const NSClass *k = NSClass::registerSubclass("CollectionsHostArray", NSMutableArray::class_());
    k->addMethod(PS_SEL("dealloc"), countDeath);
    k->addMethod(PS_SEL("initWithXMLData:"), +[](id self, SEL cmd, const NSData *data) -> NSArray * {
      ++gHostInits;
      // The superclass is taken from this class by name rather than from the receiver, so super is
      // resolved from CollectionsHostArray itself.
      return ps::sendSuper<NSArray *>(NSClass::named("CollectionsHostArray"), self, cmd, data);
    });
    return k;
  }();
  return c;
}

const NSClass *hostDictionary() {
  static const NSClass *c = [] {
    const NSClass *k = NSClass::registerSubclass("CollectionsHostDictionary", NSMutableDictionary::class_());
    k->addMethod(PS_SEL("dealloc"), countDeath);
    return k;
  }();
  return c;
}

// ---- Any object -------------------------------------------------------------------------------

TEST_F(CollectionsTest, HashNumberIsTheHashAsAnUnsigned32BitNumber) {
  // Covers a string, a negative number and an empty array, so the result does not depend on the
  // receiver's kind.
  for (id o : {ps::obj(s("text")), ps::obj(num(-3)), ps::obj(NSArray::array())}) {
    NSNumber *h = FoundationsAdditions::hashNumber(o);
    ASSERT_NE(h, nil);
    EXPECT_EQ(h->unsignedIntValue(), static_cast<unsigned int>(CFHash(o))) << text(o);
    // Read as a signed 64-bit value, the number must equal the hash without sign extension: a hash
    // with its top bit set stays positive.
    EXPECT_EQ(h->longLongValue(), static_cast<long long>(static_cast<unsigned int>(CFHash(o))));
  }
  // A nil receiver answers nil rather than a number.
  EXPECT_EQ(FoundationsAdditions::hashNumber(nil), nil);
}

TEST_F(CollectionsTest, PropertyListCopiesAreDeepWithTheAskedMutability) {
  const UInt8 bytes[] = {1, 2};
  NSDictionary *original = NSDictionary::dictionaryWithPairs(
      {{s("list"), NSArray::arrayWithObjects_({s("leaf"), NSData::dataWithBytes_length_(bytes, 2)})}});
  struct Case {
    NSUInteger option;
    bool containers, leaves;
  } cases[] = {{kCFPropertyListImmutable, false, false},
               {kCFPropertyListMutableContainers, true, false},
               {kCFPropertyListMutableContainersAndLeaves, true, true}};
  for (const Case &c : cases) {
    for (bool viaMutableCopy : {false, true}) {
      // propertyListMutableCopy is checked only against the containers-and-leaves case, the option
      // whose results it must match.
      if (viaMutableCopy && c.option != kCFPropertyListMutableContainersAndLeaves) continue;
      id copy = viaMutableCopy ? FoundationsAdditions::propertyListMutableCopy(original)
                               : FoundationsAdditions::propertyListDeepCopy_(original, c.option);
      SCOPED_TRACE(testing::Message() << "option " << c.option << (viaMutableCopy ? " (mutable copy)" : ""));
      ASSERT_NE(copy, nil);
      EXPECT_TRUE(CFEqual(copy, original));
      auto *dict = static_cast<NSDictionary *>(copy);
      auto *list = static_cast<NSArray *>(dict->objectForKey_(s("list")));
      EXPECT_NE(list, original->objectForKey_(s("list")));  // deep: a new inner array
      // Mutability is judged by whether a mutating selector is answered: setObject:forKey: for
      // dictionaries, addObject: for arrays, appendString: and appendData: for leaves.
      EXPECT_EQ(dict->respondsToSelector(PS_SEL("setObject:forKey:")), c.containers);
      EXPECT_EQ(list->respondsToSelector(PS_SEL("addObject:")), c.containers);
      EXPECT_EQ(list->objectAtIndex_(0)->respondsToSelector(PS_SEL("appendString:")), c.leaves);
      EXPECT_EQ(list->objectAtIndex_(1)->respondsToSelector(PS_SEL("appendData:")), c.leaves);
      copy->release();  // owned
    }
  }
  // Not a property list: nil, nothing leaks.
  id plain = ps::send<id>(NSObject::class_(), "new");
  EXPECT_EQ(FoundationsAdditions::propertyListMutableCopy(plain), nil);
  EXPECT_EQ(FoundationsAdditions::propertyListDeepCopy_(NSArray::arrayWithObjects_({plain}), 0), nil);
  plain->release();
}

TEST_F(CollectionsTest, ReleaseAtExitHandsTheCallersReferenceToTheList) {
  // TB reaches the bundle's internal exit list and its release function, so the test can see how
  // many entries the list holds.
  auto &list = TB(gExitReleaseArray);
  auto &releaseAll = TB(ReleaseExitObjects);
  // The list is made lazily, so none exists before the first hand-over in this process.
  ASSERT_EQ(list, nullptr);
  id object = ps::send<id>(NSObject::class_(), "new");
  object->retain();  // the test's own reference, to watch the count
  EXPECT_EQ(FoundationsAdditions::releaseAtExit(object), object);
  EXPECT_EQ(FoundationsAdditions::releaseAtExit(object->retain()), object);  // twice: two entries
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CFArrayGetCount(list), 2);
  // 3 counts the two list entries plus the test's own reference; the original reference from "new"
  // was handed to the list.
  EXPECT_EQ(object->retainCount(), 3);  // the list's two and the test's
  // Releasing empties the list and drops the two list references. A second call on the now-absent
  // list is harmless.
  releaseAll();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(object->retainCount(), 1);
  releaseAll();  // nothing left: does nothing
  EXPECT_EQ(list, nullptr);
  object->release();
  // nil is neither added to the list nor causes the list to be made.
  EXPECT_EQ(FoundationsAdditions::releaseAtExit(nil), nil);
  EXPECT_EQ(list, nullptr);
}

// In a child process: objects handed over are released when the process exits normally, and
// a list released by hand is followed by a new one.
TEST(ExitRelease, ObjectsAreReleasedAtNormalExit) {
  // The child runs the "exit-release" mode. The deallocs print after "returning", in the order the
  // objects were handed over.
  HostRun r = runHost({"exit-release"}, {});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "handed over 2\nreturning\ndealloc first\ndealloc second\n") << r;
  EXPECT_EQ(r.err, "");
}

TEST(ExitRelease, ReleasedTwiceThenHandedOverAgain) {
  HostRun r = runHost({"exit-release-twice"}, {});
  EXPECT_EQ(r.status, 0) << r;
  // "list 1" counts one entry, a release by hand frees "first", and two reported counts of 0 show
  // the repeated release changed nothing. The next hand-over makes a new list, which is released
  // at exit.
  EXPECT_EQ(r.out,
            "list 1\ndealloc first\nlist 0\nlist 0\nlist 1\nreturning\ndealloc second\n")
      << r;
  EXPECT_EQ(r.err, "");
}

// ---- Arrays and dictionaries made from resources and data -------------------------------------

class MadeFromTest : public CollectionsTest {
 protected:
  ScratchDir dir;
  // Points at Res.bundle under the scratch directory. It holds a valid array file, a valid
  // dictionary file and a malformed one.
  NSBundle *resources = nullptr;
  const char *arrayXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>a</string><integer>2</integer></array></plist>
)";
  const char *dictXML = R"(<plist version="1.0"><dict><key>k</key><string>v</string></dict></plist>)";

  void SetUp() override {
    CollectionsTest::SetUp();
    std::string res = dir.sub("Res.bundle/Contents/Resources");
    testsupport::makeDirs(res);
    testsupport::writeFile(res + "/list.plist", arrayXML);
    testsupport::writeFile(res + "/table.plist", dictXML);
    // The string element is never closed, so this file cannot be parsed.
    testsupport::writeFile(res + "/broken.plist", "<plist><array><string>x</array>");
    resources = NSBundle::bundleWithPath_(s(dir.sub("Res.bundle").c_str()));
    ASSERT_NE(resources, nil);
  }
};

TEST_F(MadeFromTest, FactoriesMakeTheReceivingClassAndReachItsInitByMessage) {
  NSData *arrayData = dataOf(arrayXML), *dictData = dataOf(dictXML);
  enum Kind { XMLData, Resource };
  struct Case {
    const NSClass *cls;
    Kind kind;
    bool mutableResult;
  } cases[] = {
      {NSArray::class_(), XMLData, false},        {NSArray::class_(), Resource, false},
      {NSMutableArray::class_(), XMLData, true},  {NSMutableArray::class_(), Resource, true},
      {hostArray(), XMLData, true},               {hostArray(), Resource, true},
      {NSDictionary::class_(), XMLData, false},   {NSDictionary::class_(), Resource, false},
      {NSMutableDictionary::class_(), XMLData, true}, {NSMutableDictionary::class_(), Resource, true},
      {hostDictionary(), XMLData, true},          {hostDictionary(), Resource, true},
  };
  for (const Case &c : cases) {
    // The receiving class decides which factory is used: arrays get the array factories and
    // dictionaries the dictionary ones.
    const bool isArray = c.cls->isSubclassOfClass(NSArray::class_());
    SCOPED_TRACE(testing::Message() << c.cls->name() << (c.kind == XMLData ? " data" : " resource"));
    int initsBefore = gHostInits;
    id made = c.kind == XMLData
                  ? (isArray ? ps::obj(FoundationsAdditions::arrayWithXMLData_(c.cls, arrayData))
                             : ps::obj(FoundationsAdditions::dictionaryWithXMLData_(c.cls, dictData)))
                  : (isArray ? ps::obj(FoundationsAdditions::arrayWithResource_ofBundle_(c.cls, s("list.plist"), resources))
                             : ps::obj(FoundationsAdditions::dictionaryWithResource_ofBundle_(c.cls, s("table.plist"),
                                                                                              resources)));
    ASSERT_NE(made, nil);
    EXPECT_TRUE(made->isMemberOfClass(c.cls)) << made->isa()->name();
    // A count of 1 shows the factory answered an autoreleased object rather than one owned by the
    // caller.
    EXPECT_EQ(made->retainCount(), 1);  // pooled: the pool holds the only reference
    // Plain NSArray and NSDictionary must stay immutable. The mutable classes and the host
    // subclasses must gain a mutating selector.
    EXPECT_EQ(made->respondsToSelector(PS_SEL(isArray ? "addObject:" : "setObject:forKey:")), c.mutableResult);
    if (isArray)
      EXPECT_EQ(joined(static_cast<NSArray *>(made)), "a 2");
    else
      EXPECT_EQ(text(static_cast<NSDictionary *>(made)->objectForKey_(s("k"))), "v");
    // Only the host array built from XML data goes through its overridden initWithXMLData:. The
    // resource factories leave the counter unchanged.
    EXPECT_EQ(gHostInits - initsBefore, c.cls == hostArray() && c.kind == XMLData ? 1 : 0);
  }
}

TEST_F(MadeFromTest, ResourceNamesAreWholeFileNamesAndFailuresReleaseTheReceiver) {
  struct Case {
    const char *name;  // nullptr: nil
    bool arrayFound, dictFound;
  } cases[] = {
      {"list.plist", true, false},  // a dictionary cannot be read from an array's file
      {"table.plist", false, true},
      {"list", false, false},  // the extension is part of the name
      {"missing.plist", false, false},
      {"broken.plist", false, false},
      {nullptr, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "nil");
    NSString *name = c.name ? s(c.name) : nil;
    int deaths = gHostDeaths;
    // The same name is tried as an array and as a dictionary, so for each name at least one of the
    // two fails.
    std::string err = captureStderr([&] {
      EXPECT_EQ(FoundationsAdditions::arrayWithResource_ofBundle_(hostArray(), name, resources) != nil, c.arrayFound);
      EXPECT_EQ(FoundationsAdditions::dictionaryWithResource_ofBundle_(hostDictionary(), name, resources) != nil,
                c.dictFound);
    });
    // Resource failures log nothing, even for the malformed file, unlike initWithXMLData: with bad
    // data.
    EXPECT_EQ(err, "");
    // Each failing init released its receiver at once; found ones live in the pool.
    EXPECT_EQ(gHostDeaths - deaths, 2 - int(c.arrayFound) - int(c.dictFound));
  }
  // The instance side answers owned results.
  NSArray *owned = FoundationsAdditions::initWithResource_ofBundle_(NSArray::alloc(), s("list.plist"), resources);
  ASSERT_NE(owned, nil);
  EXPECT_EQ(owned->retainCount(), 1);
  owned->release();
}

TEST(MainBundleResources, ANilBundleMeansTheMainBundle) {
  ScratchDir dir;
  // Builds a host application whose Resources folder holds one array file and one dictionary file,
  // then runs the child's "resources" mode with a nil bundle.
  std::string host = makeHostApp(dir.path(), "<plist><dict/></plist>");
  testsupport::makeDirs(dir.sub("Host.app/Contents/Resources"));
  testsupport::writeFile(dir.sub("Host.app/Contents/Resources/list.plist"),
                         "<plist><array><string>x</string><string>y</string></array></plist>");
  testsupport::writeFile(dir.sub("Host.app/Contents/Resources/table.plist"),
                         "<plist><dict><key>k</key><string>v</string></dict></plist>");
  HostRun r = runHost({"resources", "list.plist", "table.plist", "list"}, {}, host);
  EXPECT_EQ(r.status, 0) << r;
  // Each name is read both ways. The numbers are element or entry counts, and "list" without its
  // extension finds nothing.
  EXPECT_EQ(r.out, "list.plist: array 2, dictionary nil\ntable.plist: array nil, dictionary 1\n"
                   "list: array nil, dictionary nil\n")
      << r;
}

TEST_F(MadeFromTest, XMLDataThatCannotGiveTheReceiversKindAnswersNil) {
  const char *arrayName = "-[NSArray(FoundationsAdditions) initWithXMLData:]";
  const char *dictName = "-[NSDictionary(FoundationsAdditions) initWithXMLData:]";
  // The parser's own message, as the log must show it.
  auto parserError = [](NSData *data) {
    CFStringRef error = nullptr;
    CFPropertyListRef root = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error);
    EXPECT_EQ(root, nullptr);
    std::string t = text(ps::obj(error));
    if (error) CFRelease(error);
    return t;
  };
  NSData *malformed = dataOf("<plist><array><string>x</array>");
  // The length is passed explicitly, so all 11 bytes of the binary header and its trailing bytes
  // are kept.
  NSData *corruptBinary = dataOf(std::string("bplist00\x01\x02\x03", 11));
  NSArray *root = NSArray::arrayWithObjects_({s("b"), num(1)});
  NSDictionary *dictRoot = NSDictionary::dictionaryWithPairs({{s("k"), s("v")}});
  struct Case {
    const char *what;
    NSData *data;
    const char *array, *dict;  // the result's elements or value of "k"; nullptr: nil
    bool logsParserError;
  } cases[] = {
      {"nil data", nil, nullptr, nullptr, false},
      {"empty data", dataOf(""), nullptr, nullptr, true},
      {"malformed XML", malformed, nullptr, nullptr, true},
      {"corrupt binary", corruptBinary, nullptr, nullptr, true},
      {"binary array", plistData(root, kCFPropertyListBinaryFormat_v1_0), "b 1", nullptr, false},
      {"binary dictionary", plistData(dictRoot, kCFPropertyListBinaryFormat_v1_0), nullptr, "v", false},
      {"XML string root", dataOf("<plist><string>x</string></plist>"), nullptr, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    if (c.logsParserError) {
      std::string e = parserError(c.data);
      EXPECT_NE(e, "nil");
      // When the parser fails, one line is expected per receiver, array first and dictionary
      // second, each "name error:" followed by the parser's message.
      expected = std::string(arrayName) + " error:" + e + "\n" + dictName + " error:" + e + "\n";
    }
    int deaths = gHostDeaths;
    NSArray *a = nil;
    NSDictionary *d = nil;
    std::string err = captureStderr([&] {
      // Receivers are allocated from the host subclasses, so a released receiver shows up in
      // gHostDeaths.
      a = FoundationsAdditions::initWithXMLData_(static_cast<NSArray *>(ps::send<id>(hostArray(), "alloc")), c.data);
      d = FoundationsAdditions::initWithXMLData_(static_cast<NSDictionary *>(ps::send<id>(hostDictionary(), "alloc")),
                                                 c.data);
    });
    EXPECT_EQ(logged(err), expected);
    EXPECT_EQ(a ? joined(a) : "nil", c.array ? c.array : "nil");
    EXPECT_EQ(d ? text(d->objectForKey_(s("k"))) : "nil", c.dict ? c.dict : "nil");
    // Each nil result must come with exactly one death, and a successful result is owned here and
    // released below.
    EXPECT_EQ(gHostDeaths - deaths, int(!a) + int(!d));  // failures released their receivers
    if (a) a->release();
    if (d) d->release();
  }
  // A nil class factory call with nil data and a nil receiver with bad data both answer nil.
  EXPECT_EQ(FoundationsAdditions::arrayWithXMLData_(NSArray::class_(), nil), nil);
  EXPECT_EQ(FoundationsAdditions::initWithXMLData_(static_cast<NSArray *>(nil), malformed), nil);
}

// An initialiser that raises inside initWithXMLData: is reported there; nothing reaches the
// caller and the receiver is released once.
TEST_F(CollectionsTest, ExceptionsInsideInitWithXMLDataAreReported) {
  const NSClass *refusing = NSClass::registerSubclass("CollectionsRefusingArray", NSArray::class_());
  // The subclass refuses in initWithArray:. Reaching that error through initWithXMLData: shows the
  // XML path builds the array through it.
  refusing->addMethod(PS_SEL("initWithArray:"), +[](id self, SEL, const NSArray *) -> NSArray * {
    ps::refuseInit(self, "no arrays wanted");
  });
  // made starts non-nil, so a nil result proves the factory really answered nil.
  NSArray *made = NSArray::array();
  std::string err = captureStderr([&] {
    made = FoundationsAdditions::arrayWithXMLData_(refusing, dataOf("<plist><array/></plist>"));
  });
  EXPECT_EQ(made, nil);
  EXPECT_EQ(logged(err), report("-[NSArray(FoundationsAdditions) initWithXMLData:]", "NSInvalidArgumentException",
                                "no arrays wanted"));
}

// ---- Array searches ---------------------------------------------------------------------------

TEST_F(CollectionsTest, ContainsObjectUsingSelectorSendsTheComparisonToEachElement) {
  NSArray *list = words("pear Apple fig");
  SEL compare = PS_SEL("compare:"), caseless = PS_SEL("caseInsensitiveCompare:");
  struct Case {
    NSString *object;
    SEL sel;
    BOOL found;
  } cases[] = {
      {s("fig"), compare, YES},    {s("apple"), compare, NO},  {s("apple"), caseless, YES},
      {s("plum"), caseless, NO},   {nil, compare, NO},         {s("fig"), nullptr, NO},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FoundationsAdditions::containsObject_usingSelector_(list, c.object, c.sel), c.found)
        << text(c.object) << " " << (c.sel ? sel_getName(c.sel) : "nil");
  // An empty array answers NO without sending anything.
  EXPECT_FALSE(FoundationsAdditions::containsObject_usingSelector_(NSArray::array(), s("x"), compare));
  // A selector the elements do not answer is the platform's exception; it is not caught here.
  EXPECT_NE(raised([&] { FoundationsAdditions::containsObject_usingSelector_(list, s("x"), PS_SEL("noSuchCompare:")); })
                .find("NSInvalidArgumentException"),
            std::string::npos);
}

TEST_F(CollectionsTest, IndexOfStringHasPrefixSkipsWhatIsNotAString) {
  // A mutable string counts as a string. The number and the nested array, whose only element
  // starts with "apple", are skipped.
  NSMutableString *mutableText = NSMutableString::stringWithFormat_(CFSTR("%s"), "apricot");
  NSArray *list = NSArray::arrayWithObjects_({num(1), NSArray::arrayWithObjects_({s("apple")}), s("banana"),
                                              mutableText, s("apple")});
  struct Case {
    NSString *prefix;
    NSUInteger index;
  } cases[] = {{s("ap"), 3}, {s("apple"), 4}, {s("b"), 2}, {s("1"), NSNotFound}, {s("cherry"), NSNotFound},
               {s(""), NSNotFound}, {nil, NSNotFound}};
  for (const Case &c : cases)
    EXPECT_EQ(AppAddition::indexOfStringHasPrefix_(list, c.prefix), c.index) << text(c.prefix);
  EXPECT_EQ(AppAddition::indexOfStringHasPrefix_(NSArray::array(), s("a")), NSUInteger(NSNotFound));
}

// ---- Mutable arrays ---------------------------------------------------------------------------

TEST_F(CollectionsTest, SortedInsertionGoesInFrontOfTheFirstElementNotSmaller) {
  struct Case {
    std::initializer_list<int> array;
    int object;
    NSUInteger index;
    const char *after;
  } cases[] = {
      {{1, 3, 3, 5}, 3, 1, "1 3 3 3 5"}, {{1, 3, 3, 5}, 6, 4, "1 3 3 5 6"}, {{1, 3, 3, 5}, 0, 0, "0 1 3 3 5"},
      {{}, 7, 0, "7"},                    {{5, 1, 9}, 4, 0, "4 5 1 9"},     // the order is not verified
  };
  for (const Case &c : cases) {
    // A nil selector behaves exactly as compare:, so each case is run with both.
    for (SEL sel : {PS_SEL("compare:"), static_cast<SEL>(nullptr)}) {  // nil: compare:
      NSMutableArray *a = numbers(c.array);
      EXPECT_EQ(FoundationsAdditions::insertObject_atIndexUsingSelector_(a, num(c.object), sel), c.index) << c.object;
      EXPECT_EQ(joined(a), c.after);
    }
  }
  NSMutableArray *w = words("apple Cherry");
  // Under caseInsensitiveCompare, "BANANA" is not smaller than "Cherry", so it goes to index 1.
  EXPECT_EQ(FoundationsAdditions::insertObject_atIndexUsingSelector_(w, s("BANANA"), PS_SEL("caseInsensitiveCompare:")),
            1u);
  EXPECT_EQ(joined(w), "apple BANANA Cherry");
  // The new object receives the comparison: a string's compare: puts any number first.
  NSMutableArray *mixed = numbers({1, 2});
  EXPECT_EQ(FoundationsAdditions::insertObject_atIndexUsingSelector_(mixed, s("x"), nullptr), 2u);
  EXPECT_EQ(joined(mixed), "1 2 x");
  NSMutableArray *one = numbers({1});
  // A nil object inserts nothing and answers 0.
  EXPECT_EQ(FoundationsAdditions::insertObject_atIndexUsingSelector_(one, nil, nullptr), 0u);
  EXPECT_EQ(joined(one), "1");
}

TEST_F(CollectionsTest, InsertObjectsFromArrayKeepsTheBlockInOrder) {
  struct Case {
    const char *source;
    NSUInteger index;
    const char *after;
  } cases[] = {
      {"x y", 0, "x y a b c"}, {"x y", 1, "a x y b c"}, {"x y", 3, "a b c x y"},
      {"x y", 9, "a b c x y"}, {"", 1, "a b c"},
  };
  for (const Case &c : cases) {
    NSMutableArray *a = words("a b c");
    FoundationsAdditions::insertObjectsFromArray_atIndex_(a, words(c.source), c.index);
    EXPECT_EQ(joined(a), c.after) << c.source << " at " << c.index;
  }
  NSMutableArray *a = words("a b c");
  // A nil source is ignored.
  FoundationsAdditions::insertObjectsFromArray_atIndex_(a, nil, 1);
  EXPECT_EQ(joined(a), "a b c");
  // An array inserted into itself is read as it was before the insertion.
  FoundationsAdditions::insertObjectsFromArray_atIndex_(a, a, 1);
  EXPECT_EQ(joined(a), "a a b c b c");
}

TEST_F(CollectionsTest, InsertOrAddAndReplaceOrAddAppendAtOrPastTheEnd) {
  struct Case {
    NSUInteger index;
    BOOL inserted;
    const char *afterInsert, *afterReplace;
  } cases[] = {
      {0, YES, "x a b", "x b"},
      {1, YES, "a x b", "a x"},
      {2, NO, "a b x", "a b x"},
      {7, NO, "a b x", "a b x"},
  };
  for (const Case &c : cases) {
    NSMutableArray *a = words("a b"), *r = words("a b");
    EXPECT_EQ(FoundationsAdditions::insertOrAddObject_atIndex_(a, s("x"), c.index), c.inserted) << c.index;
    EXPECT_EQ(joined(a), c.afterInsert);
    EXPECT_EQ(FoundationsAdditions::replaceOrAddObjectAtIndex_withObject_(r, c.index, s("x")), c.inserted) << c.index;
    EXPECT_EQ(joined(r), c.afterReplace);
  }
  NSMutableArray *a = words("a b");
  // A nil replacement changes nothing and answers NO.
  EXPECT_FALSE(FoundationsAdditions::replaceOrAddObjectAtIndex_withObject_(a, 0, nil));
  EXPECT_EQ(joined(a), "a b");
  // A nil object is refused by the array itself, and that reaches the caller.
  for (NSUInteger index : {NSUInteger(0), NSUInteger(5)})
    EXPECT_NE(raised([&] { FoundationsAdditions::insertOrAddObject_atIndex_(a, nil, index); })
                  .find("NSInvalidArgumentException"),
              std::string::npos);
  EXPECT_EQ(joined(a), "a b");
}

TEST_F(CollectionsTest, CopyRemoveObjectAtIndexHandsTheArraysReferenceOver) {
  NSMutableArray *a = words("a b c");
  NSString *b = static_cast<NSString *>(a->objectAtIndex_(1));
  // The count before removal is compared with the taken object's count, showing that no retain or
  // release was added.
  CFIndex before = b->retainCount();
  id taken = FoundationsAdditions::copyRemoveObjectAtIndex_(a, 1);
  EXPECT_EQ(taken, b);
  EXPECT_EQ(taken->retainCount(), before);  // the array's reference is now the caller's
  EXPECT_EQ(joined(a), "a c");
  taken->release();
  // After the removal only two elements remain, so index 2 raises NSRangeException to the caller
  // and the array is unchanged.
  EXPECT_NE(raised([&] { FoundationsAdditions::copyRemoveObjectAtIndex_(a, 2); }).find("NSRangeException"),
            std::string::npos);
  EXPECT_EQ(joined(a), "a c");
}

TEST_F(CollectionsTest, MoveObjectsMovesTheListedElementsAsOneBlock) {
  const char *seven = "a0 a1 a2 a3 a4 a5 a6";
  struct Case {
    const char *what;
    NSData *list;
    NSUInteger destination;
    NSUInteger answer;
    const char *after;
  } cases[] = {
      {"two to 3", indexList({1, 5}), 3, 2, "a0 a2 a1 a5 a3 a4 a6"},
      {"first to the end", indexList({0}), 7, 6, "a1 a2 a3 a4 a5 a6 a0"},
      {"in place", indexList({2, 3}), 3, 2, seven},
      {"to the front", indexList({4, 6}), 0, 0, "a4 a6 a0 a1 a2 a3 a5"},
      {"two to the end", indexList({0, 1}), 7, 5, "a2 a3 a4 a5 a6 a0 a1"},
      {"past the end: appended in order", indexList({0, 1}), 100, 5, "a2 a3 a4 a5 a6 a0 a1"},
      {"trailing bytes ignored", indexList({1, 5}, 3), 3, 2, "a0 a2 a1 a5 a3 a4 a6"},
      {"empty list", indexList({}), 3, NSNotFound, seven},
      {"3 bytes", indexList({}, 3), 3, NSNotFound, seven},
      {"nil list", nil, 3, NSNotFound, seven},
      {"out of order", indexList({5, 1}), 3, NSNotFound, seven},
      {"repeated", indexList({1, 1}), 3, NSNotFound, seven},
  };
  for (const Case &c : cases) {
    NSMutableArray *a = words(seven);
    std::string err = captureStderr([&] {
      EXPECT_EQ(FoundationsAdditions::moveObjects_toIndex_(a, c.list, c.destination), c.answer) << c.what;
    });
    EXPECT_EQ(joined(a), c.after) << c.what;
    // None of the cases logs anything, not even the refused lists.
    EXPECT_EQ(err, "") << c.what;
  }
}

TEST_F(CollectionsTest, MoveObjectsReportsAnIndexOutsideTheArrayAndChangesNothing) {
  NSMutableArray *a = words("a0 a1 a2 a3 a4 a5 a6");
  std::string reason;
  try {
    // Reads the platform's own reason text for index 7 of seven elements, which the logged report
    // must repeat.
    a->objectAtIndex_(7);
  } catch (const NSException &e) {
    reason = text(ps::obj(e.reason()));
  }
  ASSERT_NE(reason, "");
  NSUInteger answer = 0;
  // Index 7 lies outside the array, so the move is reported and refused before anything is moved,
  // even though index 2 is valid.
  std::string err = captureStderr([&] { answer = FoundationsAdditions::moveObjects_toIndex_(a, indexList({2, 7}), 0); });
  EXPECT_EQ(answer, NSUInteger(NSNotFound));
  EXPECT_EQ(joined(a), "a0 a1 a2 a3 a4 a5 a6");
  EXPECT_EQ(logged(err), report("-[NSMutableArray(FoundationsAdditions) moveObjects:toIndex:]", "NSRangeException", reason));
}

// ---- Dictionaries -----------------------------------------------------------------------------

TEST_F(CollectionsTest, ObjectForKeysFollowsTheKeyPath) {
  NSDictionary *inner = NSDictionary::dictionaryWithPairs({{s("b"), num(1)}});
  NSDictionary *outer = NSDictionary::dictionaryWithPairs({{s("a"), inner}, {s("n"), num(2)}});
  struct Case {
    std::vector<id> path;  // a nil end is added
    id expected;
  } cases[] = {
      {{s("a"), s("b")}, num(1)}, {{s("a")}, inner},          {{s("a"), s("x")}, nil},
      {{s("a"), s("b"), s("c")}, nil},  // a number does not answer objectForKey:
      {{s("n"), s("c")}, nil},          {{s("x"), s("b")}, nil}, {{}, outer},
  };
  for (Case &c : cases) {
    std::vector<id> path = c.path;
    path.push_back(nil);
    id got = FoundationsAdditions::objectForKeys_(outer, path.data());
    // Compared by identity first, then with CFEqual, since a lookup may answer an equal number
    // object rather than the same one.
    EXPECT_TRUE(got == c.expected || (got && c.expected && CFEqual(got, c.expected)))
        << c.path.size() << " keys: " << text(got);
  }
  // A null key list answers nil, not the receiver.
  EXPECT_EQ(FoundationsAdditions::objectForKeys_(outer, nullptr), nil);
}

TEST_F(CollectionsTest, NumberKeysAreTheirDecimalText) {
  NSMutableDictionary *d = NSMutableDictionary::dictionary();
  struct Case {
    int number;
    const char *key;
  } cases[] = {{-5, "-5"}, {0, "0"}, {42, "42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case &c : cases) {
    NSString *value = s(c.key);
    FoundationsAdditions::setObject_forNumber_(d, value, c.number);
    EXPECT_EQ(d->objectForKey_(s(c.key)), value) << c.key;
    EXPECT_EQ(FoundationsAdditions::objectForNumber_(d, c.number), value) << c.key;
  }
  // Each number gives a distinct key, so the count matches the case count.
  EXPECT_EQ(d->count(), std::size(cases));
  FoundationsAdditions::setObject_forNumber_(d, s("new"), -5);  // replaces
  EXPECT_EQ(text(d->objectForKey_(s("-5"))), "new");
  // A nil object neither stores anything nor removes the value already there.
  FoundationsAdditions::setObject_forNumber_(d, nil, 42);  // nothing
  EXPECT_EQ(text(d->objectForKey_(s("42"))), "42");
  EXPECT_EQ(FoundationsAdditions::objectForNumber_(d, 7), nil);
}

TEST_F(CollectionsTest, ObjectForNumberReportsAnExceptionAndAnswersNil) {
  const NSClass *raising = NSClass::registerSubclass("CollectionsRaisingDictionary", NSDictionary::class_());
  // objectForKey: always raises, with the key's text in the reason, so the report shows which key
  // was asked for.
  raising->addMethod(PS_SEL("objectForKey:"), +[](id, SEL, id key) -> id {
    NSException::raise(NSGenericException, "lookup of %s refused", text(key).c_str());
  });
  id d = ps::send<id>(raising, "dictionary");
  ASSERT_NE(d, nil);
  // got starts as the dictionary, so a nil answer proves the call really answered nil.
  id got = d;
  std::string err = captureStderr([&] { got = FoundationsAdditions::objectForNumber_(static_cast<NSDictionary *>(d), -7); });
  EXPECT_EQ(got, nil);
  EXPECT_EQ(logged(err),
            report("-[NSDictionary(FoundationsAdditions) objectForNumber:]", "NSGenericException", "lookup of -7 refused"));
}

TEST_F(CollectionsTest, ChangeKeyMovesTheValueUnlessRefused) {
  struct Case {
    const char *what;
    const char *oldKey, *newKey;  // nullptr: nil
    BOOL replace;
    BOOL answer;
    const char *after;  // the entries, sorted by key
  } cases[] = {
      {"onto a taken key, no replace", "a", "b", NO, NO, "a=1 b=2"},
      {"onto a taken key, replace", "a", "b", YES, YES, "b=1"},
      {"onto a free key", "a", "c", NO, YES, "b=2 c=1"},
      {"onto itself", "a", "a", YES, YES, "a=1 b=2"},
      {"nil old key", nullptr, "c", YES, NO, "a=1 b=2"},
      {"nil new key", "a", nullptr, YES, NO, "a=1 b=2"},
  };
  auto entries = [](NSDictionary *d) {
    std::map<std::string, std::string> m;
    // A std::map sorts the entries by key text, so the expected strings do not depend on the
    // dictionary's own order.
    for (id k : *d->allKeys()) m[text(k)] = text(d->objectForKey_(k));
    std::string out;
    for (auto &[k, v] : m) out += (out.empty() ? "" : " ") + k + "=" + v;
    return out;
  };
  for (const Case &c : cases) {
    NSMutableDictionary *d = NSMutableDictionary::dictionary();
    d->setObject_forKey_(num(1), s("a"));
    d->setObject_forKey_(num(2), s("b"));
    EXPECT_EQ(FoundationsAdditions::changeKey_toKey_replace_(d, c.oldKey ? s(c.oldKey) : nil,
                                                             c.newKey ? s(c.newKey) : nil, c.replace),
              c.answer)
        << c.what;
    EXPECT_EQ(entries(d), c.after) << c.what;
  }
  // An old key without a value: the store refuses the absent value and that reaches the
  // caller, with nothing removed.
  NSMutableDictionary *d = NSMutableDictionary::dictionary();
  d->setObject_forKey_(num(2), s("b"));
  // NSInvalidArgumentException reaches the caller, and "b" still holds 2: the existing value was
  // neither removed nor overwritten.
  EXPECT_NE(raised([&] { FoundationsAdditions::changeKey_toKey_replace_(d, s("missing"), s("b"), YES); })
                .find("NSInvalidArgumentException"),
            std::string::npos);
  EXPECT_EQ(entries(d), "b=2");
}

TEST_F(CollectionsTest, CopyRemoveExchangeAndSpare) {
  NSMutableDictionary *d = NSMutableDictionary::dictionary();
  NSMutableString *value = NSMutableString::stringWithFormat_(CFSTR("v"));
  d->setObject_forKey_(value, s("k"));
  // Remembers the count while the dictionary holds the value, for comparison after it is taken
  // out.
  CFIndex held = value->retainCount();

  // copyRemoveObjectForKey: the dictionary's reference becomes the caller's.
  EXPECT_EQ(FoundationsAdditions::copyRemoveObjectForKey_(d, nil), nil);
  EXPECT_EQ(FoundationsAdditions::copyRemoveObjectForKey_(d, s("none")), nil);
  id taken = FoundationsAdditions::copyRemoveObjectForKey_(d, s("k"));
  EXPECT_EQ(taken, value);
  // The count is unchanged: the dictionary's reference now belongs to the caller.
  EXPECT_EQ(value->retainCount(), held);
  EXPECT_EQ(d->count(), 0u);
  // The value is put back so the exchange tests below start from it.
  d->setObject_forKey_(taken, s("k"));
  taken->release();

  // exchangeObject:forKey: keeps the previous value alive through the pool.
  EXPECT_EQ(FoundationsAdditions::exchangeObject_forKey_(d, s("w"), nil), nil);
  EXPECT_EQ(FoundationsAdditions::exchangeObject_forKey_(d, nil, s("k")), value);  // only reads
  EXPECT_EQ(d->objectForKey_(s("k")), value);
  {
    // An inner pool lets the test see the exchanged-out value's reference leave when that pool
    // drains.
    NSAutoreleasePool *inner = NSAutoreleasePool::alloc()->init();
    value->retain();  // the test's watch on it
    CFIndex before = value->retainCount();
    EXPECT_EQ(FoundationsAdditions::exchangeObject_forKey_(d, s("w"), s("k")), value);
    EXPECT_EQ(text(d->objectForKey_(s("k"))), "w");
    EXPECT_EQ(value->retainCount(), before);  // the dictionary's reference went to the pool
    inner->drain();
    // Draining the inner pool drops exactly the one reference the dictionary gave up.
    EXPECT_EQ(value->retainCount(), before - 1);
    value->release();
  }
  // For an absent key the new object is stored and the answer is nil.
  EXPECT_EQ(FoundationsAdditions::exchangeObject_forKey_(d, s("x"), s("fresh")), nil);
  EXPECT_EQ(text(d->objectForKey_(s("fresh"))), "x");

  // objectForKey:withSpare: stores the spare only where there is no value.
  struct Case {
    const char *key;
    NSString *spare;
    const char *answer, *stored;
  } cases[] = {{"k", s("spare"), "w", "w"}, {"new", s("spare"), "spare", "spare"}, {"none", nil, "nil", "nil"}};
  for (const Case &c : cases) {
    EXPECT_EQ(text(FoundationsAdditions::objectForKey_withSpare_(d, s(c.key), c.spare)), c.answer) << c.key;
    EXPECT_EQ(text(d->objectForKey_(s(c.key))), c.stored) << c.key;
  }
  // A nil key answers nil and stores nothing.
  EXPECT_EQ(FoundationsAdditions::objectForKey_withSpare_(d, nil, s("spare")), nil);
}

TEST_F(CollectionsTest, MessagesToNilAnswerNothing) {
  NSMutableArray *noArray = nil;
  NSMutableDictionary *noDict = nil;
  // A nil receiver answers zero, NO or nil. Here moveObjects answers 0, not NSNotFound, and the
  // prefix search answers 0 as well.
  EXPECT_EQ(FoundationsAdditions::moveObjects_toIndex_(noArray, indexList({0}), 1), 0u);
  EXPECT_EQ(FoundationsAdditions::insertObject_atIndexUsingSelector_(noArray, s("x"), nullptr), 0u);
  EXPECT_FALSE(FoundationsAdditions::insertOrAddObject_atIndex_(noArray, s("x"), 0));
  EXPECT_EQ(AppAddition::indexOfStringHasPrefix_(noArray, s("x")), 0u);
  EXPECT_EQ(FoundationsAdditions::objectForNumber_(noDict, 1), nil);
  EXPECT_FALSE(FoundationsAdditions::changeKey_toKey_replace_(noDict, s("a"), s("b"), YES));
  EXPECT_EQ(FoundationsAdditions::objectForKey_withSpare_(noDict, s("a"), s("b")), nil);
}

}  // namespace
