// runtime_face_test.cpp: the runtime as hosts meet it: category operations that a loaded
// bundle adds, the C face looked up with dlsym, and every public Foundation method answering
// by message.
#include <Foundation/Foundation.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using testsupport::textOf;

// Pushes an autorelease pool on construction and pops it at scope end, so objects handed back
// during a test are released after its checks.
struct Pool {
  uintptr_t token = PSAutoreleasePoolPush();
  ~Pool() { PSAutoreleasePoolPop(token); }
};

TEST(RuntimeFace, OperationsOfALoadedBundleAnswerByMessage) {
  Pool pool;
  NSString *s = NSString::stringWithUTF8String_("hi");
  // Before the bundle is loaded the string does not answer "shouted"; afterwards the same object
  // does, so loading adds methods to an existing class.
  EXPECT_FALSE(s->respondsToSelector(PS_SEL("shouted")));

  std::string path = testsupport::bundleExecutable("CategoryPlug");
  // RTLD_LOCAL keeps the bundle's symbols out of global lookup, so its methods can be reached only
  // through the runtime.
  void *plug = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plug, nullptr) << dlerror();

  EXPECT_TRUE(s->respondsToSelector(PS_SEL("shouted")));
  EXPECT_EQ(textOf(ps::send<NSString *>(s, "shouted")), "HI!");
  // The separator comes first, then a nil-terminated list of objects: "hi" joined with "a" and "b"
  // by ", " gives "hi, a, b".
  EXPECT_EQ(textOf(ps::send<NSString *>(s, "joinedWith:", static_cast<const NSString *>(CFSTR(", ")),
                                    ps::obj(CFSTR("a")), ps::obj(CFSTR("b")), nil)),
            "hi, a, b");
  // A class method added to NSArray, sent to NSMutableArray, is found through inheritance.
  NSArray *a = ps::send<NSArray *>(NSMutableArray::class_(), "arrayWithRepeated:times:", ps::obj(s), NSUInteger(3));
  ASSERT_NE(a, nil);
  EXPECT_EQ(a->count(), 3u);

  struct Seen {
    std::vector<std::string> names;
    std::string image;
  } seen;
  // The callback receives the Seen record through the context pointer and keeps only PlugAdditions
  // entries, in the order they are visited.
  ps::copyCategoryMethods(
      [](const ps::CategoryMethod &m, void *ctx) {
        auto *out = static_cast<Seen *>(ctx);
        if (m.category != "PlugAdditions") return;
        out->names.push_back(m.fullName);
        out->image = m.image;
      },
      &seen);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"-[NSString(PlugAdditions) shouted]",
                                                   "-[NSString(PlugAdditions) joinedWith:]",
                                                   "+[NSArray(PlugAdditions) arrayWithRepeated:times:]"}));
  // Both paths are resolved first, so links or relative parts in either path do not matter.
  EXPECT_EQ(testsupport::realPath(seen.image), testsupport::realPath(path));
}

// The C face, as a host written in C finds it: by name in the process.
TEST(RuntimeFace, CFaceLooksUpClassesAndCallsMethods) {
  Pool pool;
  // Each entry point is found by its C name in the global scope, as a host written in C would find
  // it.
  auto getClass = reinterpret_cast<Class (*)(const char *)>(dlsym(RTLD_DEFAULT, "objc_getClass"));
  auto lookUp = reinterpret_cast<Class (*)(const char *)>(dlsym(RTLD_DEFAULT, "objc_lookUpClass"));
  auto getObjClass = reinterpret_cast<Class (*)(id)>(dlsym(RTLD_DEFAULT, "object_getClass"));
  auto getName = reinterpret_cast<const char *(*)(Class)>(dlsym(RTLD_DEFAULT, "class_getName"));
  auto getSuper = reinterpret_cast<Class (*)(Class)>(dlsym(RTLD_DEFAULT, "class_getSuperclass"));
  auto responds = reinterpret_cast<BOOL (*)(Class, SEL)>(dlsym(RTLD_DEFAULT, "class_respondsToSelector"));
  auto instMethod = reinterpret_cast<Method (*)(Class, SEL)>(dlsym(RTLD_DEFAULT, "class_getInstanceMethod"));
  auto classMethod = reinterpret_cast<Method (*)(Class, SEL)>(dlsym(RTLD_DEFAULT, "class_getClassMethod"));
  auto selNamed = reinterpret_cast<SEL (*)(const char *)>(dlsym(RTLD_DEFAULT, "sel_registerName"));
  auto selName = reinterpret_cast<const char *(*)(SEL)>(dlsym(RTLD_DEFAULT, "sel_getName"));
  auto impOf = reinterpret_cast<IMP (*)(Method)>(dlsym(RTLD_DEFAULT, "method_getImplementation"));
  auto typesOf = reinterpret_cast<const char *(*)(Method)>(dlsym(RTLD_DEFAULT, "method_getTypeEncoding"));
  // All twelve must be found before any is called.
  for (void *f : {(void *)getClass, (void *)lookUp, (void *)getObjClass, (void *)getName, (void *)getSuper,
                  (void *)responds, (void *)instMethod, (void *)classMethod, (void *)selNamed, (void *)selName,
                  (void *)impOf, (void *)typesOf})
    ASSERT_NE(f, nullptr);

  Class str = getClass("NSString"), mstr = lookUp("NSMutableString");
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(getClass("NoSuchClass"), nullptr);
  EXPECT_EQ(getSuper(mstr), str);
  EXPECT_STREQ(getName(str), "NSString");
  EXPECT_STREQ(getName(nullptr), "nil");
  SEL length = selNamed("length");
  EXPECT_STREQ(selName(length), "length");
  EXPECT_TRUE(responds(mstr, length));
  EXPECT_FALSE(responds(str, selNamed("appendString:")));
  // The class side and the instance side are kept apart: length is only an instance method,
  // stringWithUTF8String: only a class method.
  EXPECT_EQ(classMethod(str, length), nullptr);  // no class-side length
  EXPECT_EQ(instMethod(str, selNamed("stringWithUTF8String:")), nullptr);

  Method make = classMethod(mstr, selNamed("stringWithUTF8String:"));
  ASSERT_NE(make, nullptr);
  // Type encoding: returns an object and takes self, the selector and a C string.
  EXPECT_STREQ(typesOf(make), "@@:*");
  // The implementation is called directly, with the class as receiver and the selector passed by
  // hand.
  id s = reinterpret_cast<id (*)(Class, SEL, const char *)>(impOf(make))(mstr, selNamed("stringWithUTF8String:"),
                                                                          "four");
  EXPECT_EQ(getObjClass(s), mstr);  // made by the class it was sent to
  Method len = instMethod(getObjClass(s), length);
  // length returns 'q', a long long.
  EXPECT_STREQ(typesOf(len), "q@:");
  EXPECT_EQ(reinterpret_cast<unsigned long (*)(id, SEL)>(impOf(len))(s, length), 4u);
}

// Each line gives a class, a side and a selector; '+' checks the metaclass, so class methods are
// found as its instance methods, and any other side checks the class's own instance table.
TEST(RuntimeFace, EveryPublicFoundationMethodAnswers) {
  std::ifstream list(testsupport::sourcePath("platform/foundation/tests/data/public_methods.txt"));
  ASSERT_TRUE(list.good());
  std::string line;
  int checked = 0;
  while (std::getline(list, line)) {
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cls, side, sel;
    fields >> cls >> side >> sel;
    const NSClass *c = NSClass::named(cls.c_str());
    ASSERT_NE(c, nullptr) << cls;
    const NSClass *table = side == "+" ? c->metaclass() : c;
    EXPECT_TRUE(table->instancesRespondToSelector(sel_registerName(sel.c_str()))) << side << "[" << cls << " " << sel
                                                                                   << "]";
    ++checked;
  }
  // More than 250 lines must be checked, so a truncated or empty list fails.
  EXPECT_GT(checked, 250);
}

}  // namespace
