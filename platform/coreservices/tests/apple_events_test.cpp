// apple_events_test.cpp: lists, records and Apple events; handlers and in-process dispatch;
// delivery to another process (ae_peer) over the per-user socket, and its failures.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/support.h"

namespace {

constexpr OSType kTestClass = PS_FOURCC('t', 'e', 's', 't');
constexpr OSType kEcho = PS_FOURCC('e', 'c', 'h', 'o');

// Sizes the string from AEGetDescDataSize and copies that many bytes; an empty descriptor, the
// null descriptor included, skips the copy and yields "".
std::string dataOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  if (!s.empty()) AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

std::string textParam(const AppleEvent &e, AEKeyword key) {
  AEDesc d;
  if (AEGetParamDesc(&e, key, typeUTF8Text, &d) != noErr) return "<none>";
  std::string s = dataOf(d);
  AEDisposeDesc(&d);
  return s;
}

// Owns a descriptor for the length of a test.
struct Desc {
  AEDesc d;
  // Starting from the null descriptor makes the destructor's AEDisposeDesc harmless when a test
  // never fills d.
  Desc() { AEInitializeDesc(&d); }
  ~Desc() { AEDisposeDesc(&d); }
  // Overloading unary & lets a test pass &list straight to calls that want an AEDesc *; the Desc
  // object's own address can no longer be taken with &.
  AEDesc *operator&() { return &d; }
};

// ---- Lists, records, events ---------------------------------------------------------------

TEST(AELists, PutGetReplaceDeleteByIndex) {
  Desc list;
  ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
  EXPECT_EQ(list.d.descriptorType, typeAEList);
  SInt32 n = 7;
  // Index 0 appends, so this first item lands at index 1.
  ASSERT_EQ(AEPutPtr(&list, 0, typeSInt32, &n, sizeof n), noErr);
  ASSERT_EQ(AEPutPtr(&list, 2, typeUTF8Text, "two", 3), noErr);  // count + 1 appends
  // With one item present, index 2 appended; index 4 would skip 3 and is refused, as is any
  // negative index.
  EXPECT_EQ(AEPutPtr(&list, 4, typeUTF8Text, "gap", 3), errAEIllegalIndex);
  EXPECT_EQ(AEPutPtr(&list, -1, typeUTF8Text, "neg", 3), errAEIllegalIndex);
  // Index 1 replaces the first item; read as a native SInt16 these two bytes are 8 on a
  // little-endian host, which the coercion to typeChar below turns into "8".
  ASSERT_EQ(AEPutPtr(&list, 1, typeSInt16, "\x08\0", 2), noErr);  // replaces
  long count = 0;
  ASSERT_EQ(AECountItems(&list, &count), noErr);
  EXPECT_EQ(count, 2);

  // Read back with and without coercion; a short buffer gets a prefix and the full size.
  char buf[8] = "-------";
  DescType type = 0;
  Size actual = 0;
  // key starts at 1 so the check below proves that a list item reports keyword 0.
  AEKeyword key = 1;
  ASSERT_EQ(AEGetNthPtr(&list, 1, typeChar, &key, &type, buf, sizeof buf, &actual), noErr);
  EXPECT_EQ(std::string(buf, size_t(actual)), "8");
  EXPECT_EQ(type, typeChar);
  EXPECT_EQ(key, 0u);
  // maxSize 2 copies only "tw" and leaves the third dash, yet actual still reports the full size
  // 3.
  ASSERT_EQ(AEGetNthPtr(&list, 2, typeWildCard, nullptr, &type, buf, 2, &actual), noErr);
  EXPECT_EQ(std::string(buf, 3), "tw-");
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(AEGetNthPtr(&list, 3, typeWildCard, nullptr, &type, buf, 8, &actual), errAEIllegalIndex);
  // The text "two" does not coerce to typeSInt32.
  EXPECT_EQ(AEGetNthPtr(&list, 2, typeSInt32, nullptr, &type, buf, 8, &actual), errAECoercionFail);
  // A null data pointer with a nonzero maxSize is refused.
  EXPECT_EQ(AEGetNthPtr(&list, 1, typeWildCard, nullptr, &type, nullptr, 8, &actual), paramErr);

  // Deleting item 1 shifts "two" down to index 1 and leaves one item, so index 2 is out of range
  // afterwards.
  ASSERT_EQ(AEDeleteItem(&list, 1), noErr);
  Desc item;
  ASSERT_EQ(AEGetNthDesc(&list, 1, typeWildCard, nullptr, &item), noErr);
  EXPECT_EQ(dataOf(item.d), "two");
  EXPECT_EQ(AEDeleteItem(&list, 2), errAEIllegalIndex);
  EXPECT_EQ(AEPutPtr(&list, 0, typeChar, "x", -1), paramErr);
  EXPECT_EQ(AEPutPtr(&list, 0, typeChar, nullptr, 1), paramErr);
}

TEST(AELists, AListPutIntoItselfHoldsACopyAndNullItemsHaveNoData) {
  Desc list;
  AECreateList(nullptr, 0, false, &list);
  AEPutPtr(&list, 0, typeUTF8Text, "a", 1);
  // Putting the list into itself appends a snapshot: the first put adds a 1-item copy (count 2),
  // the second a 2-item copy (count 3), so item 3 holds 2 items.
  ASSERT_EQ(AEPutDesc(&list, 0, &list), noErr);
  ASSERT_EQ(AEPutDesc(&list, 0, &list), noErr);
  long count = 0;
  AECountItems(&list, &count);
  EXPECT_EQ(count, 3);
  Desc inner;
  ASSERT_EQ(AEGetNthDesc(&list, 3, typeWildCard, nullptr, &inner), noErr);
  AECountItems(&inner, &count);
  EXPECT_EQ(count, 2);  // what the list held when it was put

  // A hand-made 'null' descriptor with data is stored as the null descriptor.
  Handle h = NewHandle(4);
  // Built by hand so its type is typeNull while its handle holds 4 bytes, a pairing the creation
  // calls do not make.
  AEDesc nullWithData = {typeNull, reinterpret_cast<AEDataStorage>(h)};
  ASSERT_EQ(AEPutDesc(&list, 0, &nullWithData), noErr);
  DescType type;
  // size starts at -1 so that a call leaving it untouched would fail the check.
  Size size = -1;
  ASSERT_EQ(AESizeOfNthItem(&list, 4, &type, &size), noErr);
  EXPECT_EQ(type, typeNull);
  EXPECT_EQ(size, 0);
  // Frees the hand-made descriptor and its 4-byte handle.
  AEDisposeDesc(&nullWithData);
  EXPECT_GT(AESizeOfFlattenedDesc(&list.d), 0);
}

TEST(AERecords, ByKeywordAndWrongKinds) {
  Desc rec;
  // true asks for a record rather than a list, which AECheckIsRecord confirms.
  ASSERT_EQ(AECreateList(nullptr, 0, true, &rec), noErr);
  EXPECT_TRUE(AECheckIsRecord(&rec.d));
  const AEKeyword k1 = PS_FOURCC('k', 'e', 'y', '1'), k2 = PS_FOURCC('k', 'e', 'y', '2');
  ASSERT_EQ(AEPutKeyPtr(&rec, k1, typeUTF8Text, "one", 3), noErr);
  ASSERT_EQ(AEPutKeyPtr(&rec, k2, typeUTF8Text, "two", 3), noErr);
  // The second put under k1 replaces in place: the count stays 2 and k2 is still the second item.
  ASSERT_EQ(AEPutKeyPtr(&rec, k1, typeUTF8Text, "uno", 3), noErr);  // replaces
  long count = 0;
  AECountItems(&rec, &count);
  EXPECT_EQ(count, 2);
  AEKeyword key = 0;
  Desc second;
  ASSERT_EQ(AEGetNthDesc(&rec, 2, typeWildCard, &key, &second), noErr);
  EXPECT_EQ(key, k2);
  Desc first;
  ASSERT_EQ(AEGetKeyDesc(&rec, k1, typeWildCard, &first), noErr);
  EXPECT_EQ(dataOf(first.d), "uno");
  ASSERT_EQ(AEDeleteKeyDesc(&rec, k1), noErr);
  EXPECT_EQ(AEGetKeyDesc(&rec, k1, typeWildCard, &first), errAEDescNotFound);
  // The failed lookup resets first to no data even though it held "uno" before.
  EXPECT_EQ(first.d.dataHandle, nullptr);
  EXPECT_EQ(AEDeleteKeyDesc(&rec, k1), errAEDescNotFound);
  EXPECT_EQ(AEPutPtr(&rec, 0, typeChar, "x", 1), errAEWrongDataType);  // records take keywords

  Desc list, text;
  AECreateList(nullptr, 0, false, &list);
  AECreateDesc(typeChar, "t", 1, &text);
  EXPECT_EQ(AEPutKeyPtr(&list, k1, typeChar, "x", 1), errAEWrongDataType);
  EXPECT_EQ(AECountItems(&text, &count), errAEWrongDataType);
  EXPECT_EQ(AECountItems(nullptr, &count), paramErr);
  // Passing a factoring prefix is refused with paramErr.
  EXPECT_EQ(AECreateList("f", 1, false, &list), paramErr);
}

TEST(AEEvents, AttributesAndParameters) {
  SInt32 pid = 4242;
  Desc target, event, other;
  // The target pid 4242 is only recorded as the address attribute; nothing is sent here.
  AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
  // 77 is the transaction ID read back below; kAutoGenerateReturnID has the call choose the return
  // ID.
  ASSERT_EQ(AECreateAppleEvent(kTestClass, kEcho, &target.d, kAutoGenerateReturnID, 77, &event), noErr);
  ASSERT_EQ(AECreateAppleEvent(kTestClass, kEcho, nullptr, kAutoGenerateReturnID, 0, &other), noErr);
  OSType code = 0;
  ASSERT_EQ(AEGetAttributePtr(&event, keyEventClassAttr, typeType, nullptr, &code, sizeof code, nullptr), noErr);
  EXPECT_EQ(code, kTestClass);
  ASSERT_EQ(AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &code, sizeof code, nullptr), noErr);
  EXPECT_EQ(code, kEcho);
  Desc addr;
  ASSERT_EQ(AEGetAttributeDesc(&event, keyAddressAttr, typeWildCard, &addr), noErr);
  EXPECT_EQ(addr.d.descriptorType, typeKernelProcessID);
  EXPECT_EQ(dataOf(addr.d), dataOf(target.d));
  AEReturnID r1 = 0, r2 = 0;
  // Two events made with kAutoGenerateReturnID must get distinct return IDs, neither 0 nor -1.
  AEGetAttributePtr(&event, keyReturnIDAttr, typeSInt16, nullptr, &r1, sizeof r1, nullptr);
  AEGetAttributePtr(&other, keyReturnIDAttr, typeSInt16, nullptr, &r2, sizeof r2, nullptr);
  EXPECT_NE(r1, 0);
  EXPECT_NE(r1, -1);
  EXPECT_NE(r1, r2);  // generated IDs differ
  SInt32 tran = 0;
  AEGetAttributePtr(&event, keyTransactionIDAttr, typeSInt32, nullptr, &tran, sizeof tran, nullptr);
  EXPECT_EQ(tran, 77);
  EXPECT_EQ(AEGetAttributePtr(&event, PS_FOURCC('n', 'o', 'n', 'e'), typeWildCard, nullptr, &code, 4, nullptr),
            errAEDescNotFound);

  // Stored as the text "42", then read back as 42 through coercion to typeSInt32, with type
  // reporting the coerced type.
  ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeUTF8Text, "42", 2), noErr);
  SInt32 value = 0;
  DescType type = 0;
  Size size = 0;
  ASSERT_EQ(AEGetParamPtr(&event, keyDirectObject, typeSInt32, &type, &value, sizeof value, &size), noErr);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(type, typeSInt32);
  long count = 0;
  // An Apple event counts only its parameters: the class, ID, address, return and transaction
  // attributes add nothing.
  AECountItems(&event, &count);
  EXPECT_EQ(count, 1);  // attributes are not parameters
  ASSERT_EQ(AEDeleteParam(&event, keyDirectObject), noErr);
  Desc missing;
  EXPECT_EQ(AEGetParamDesc(&event, keyDirectObject, typeWildCard, &missing), errAEDescNotFound);
  // Parameter calls on a plain descriptor report errAENotAppleEvent.
  EXPECT_EQ(AEPutParamPtr(&target, keyDirectObject, typeChar, "x", 1), errAENotAppleEvent);
  EXPECT_EQ(AECreateAppleEvent(kTestClass, kEcho, nullptr, 0, 0, nullptr), paramErr);
}

TEST(AEEvents, NullArgumentsAreRefused) {
  Desc list, event, out;
  AECreateList(nullptr, 0, false, &list);
  AECreateAppleEvent(kTestClass, kEcho, nullptr, 1, 0, &event);
  long n;
  char buf[4];
  // Each call runs while the vector is built; the loop then checks that every one returned
  // paramErr, and the label names the one that did not.
  const std::vector<std::pair<const char *, OSErr>> results = {
      {"AECountItems list", AECountItems(nullptr, &n)},
      {"AECountItems count", AECountItems(&list.d, nullptr)},
      {"AEPutPtr", AEPutPtr(nullptr, 0, typeChar, "x", 1)},
      {"AEPutDesc list", AEPutDesc(nullptr, 0, &list.d)},
      {"AEPutDesc item", AEPutDesc(&list.d, 0, nullptr)},
      {"AEGetNthDesc list", AEGetNthDesc(nullptr, 1, typeWildCard, nullptr, &out.d)},
      {"AEGetNthDesc result", AEGetNthDesc(&list.d, 1, typeWildCard, nullptr, nullptr)},
      {"AEGetNthPtr", AEGetNthPtr(nullptr, 1, typeWildCard, nullptr, nullptr, buf, 4, nullptr)},
      {"AESizeOfNthItem", AESizeOfNthItem(nullptr, 1, nullptr, nullptr)},
      {"AEDeleteItem", AEDeleteItem(nullptr, 1)},
      {"AEPutKeyPtr", AEPutKeyPtr(nullptr, 1, typeChar, "x", 1)},
      {"AEGetKeyDesc", AEGetKeyDesc(nullptr, 1, typeWildCard, &out.d)},
      {"AEDeleteKeyDesc", AEDeleteKeyDesc(nullptr, 1)},
      {"AEPutParamDesc desc", AEPutParamDesc(&event.d, 1, nullptr)},
      {"AEGetParamPtr", AEGetParamPtr(nullptr, 1, typeWildCard, nullptr, buf, 4, nullptr)},
      {"AEGetAttributeDesc", AEGetAttributeDesc(nullptr, keyEventIDAttr, typeWildCard, &out.d)},
      {"AEPutAttributePtr", AEPutAttributePtr(nullptr, keyEventIDAttr, typeType, "abcd", 4)},
      {"AECoerceDesc", AECoerceDesc(nullptr, typeChar, &out.d)},
      {"AECoercePtr", AECoercePtr(typeChar, nullptr, 3, typeUTF8Text, &out.d)},
      {"AEFlattenDesc", OSErr(AEFlattenDesc(nullptr, buf, 4, nullptr))},
  };
  for (const auto &[call, err] : results) EXPECT_EQ(err, paramErr) << call;
  // None of the refused calls wrote into out.
  EXPECT_EQ(out.d.dataHandle, nullptr);
  EXPECT_FALSE(AECheckIsRecord(nullptr));
  EXPECT_EQ(AESizeOfFlattenedDesc(nullptr), 0);
  EXPECT_EQ(AEGetEventHandler(0, 0, nullptr, nullptr, false), errAEHandlerNotFound);
  // A null pointer here must simply be ignored; only returning matters.
  AEInitializeDesc(nullptr);
}

TEST(AEEvents, SixteenMebibyteParameter) {
  // 16 << 20 is 16 MiB; the one changed byte at 12345 lets the comparison catch data that was
  // shifted or refilled.
  std::string big(16 << 20, 'b');
  big[12345] = 'x';
  Desc event;
  AECreateAppleEvent(kTestClass, kEcho, nullptr, 1, 0, &event);
  ASSERT_EQ(AEPutParamPtr(&event, keyDirectObject, typeData, big.data(), Size(big.size())), noErr);
  Size size = 0;
  ASSERT_EQ(AESizeOfParam(&event, keyDirectObject, nullptr, &size), noErr);
  EXPECT_EQ(size, Size(big.size()));
  Desc back;
  ASSERT_EQ(AEGetParamDesc(&event, keyDirectObject, typeWildCard, &back), noErr);
  EXPECT_TRUE(dataOf(back.d) == big);
}

// ---- Handlers and in-process dispatch ----------------------------------------------------

struct Calls {
  // Filled by recordingHandler through its refcon: how many calls came, the last event ID, whether
  // a reply event was offered, and the direct parameter as text.
  int count = 0;
  OSType lastID = 0;
  bool replyWasEvent = false;
  std::string direct;
};

OSErr recordingHandler(const AppleEvent *event, AppleEvent *reply, SRefCon refcon) {
  auto *calls = static_cast<Calls *>(refcon);
  ++calls->count;
  AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &calls->lastID, sizeof calls->lastID, nullptr);
  // Under kAENoReply the handler is handed a reply that is not an Apple event, so it writes "pong"
  // only when the reply is one.
  calls->replyWasEvent = reply->descriptorType == typeAppleEvent;
  calls->direct = textParam(*event, keyDirectObject);
  if (calls->replyWasEvent) AEPutParamPtr(reply, keyDirectObject, typeUTF8Text, "pong", 4);
  return noErr;
}

// Returns a fixed error so tests can look for that code in the reply's keyErrorNumber.
OSErr failingHandler(const AppleEvent *, AppleEvent *, SRefCon) { return -4321; }

class AEHandlers : public ::testing::Test {
 protected:
  // Every handler added through install() is removed in TearDown, so no handler outlives its test.
  std::vector<std::pair<OSType, OSType>> installed;
  void install(OSType cls, OSType id, AEEventHandlerUPP h, void *refcon) {
    // false selects the application's handler table, not the system one.
    ASSERT_EQ(AEInstallEventHandler(cls, id, h, refcon, false), noErr);
    installed.push_back({cls, id});
  }
  void TearDown() override {
    for (auto [cls, id] : installed) AERemoveEventHandler(cls, id, nullptr, false);
  }
  // An event of the test class to this process, addressed by process ID or serial number.
  static void selfEvent(OSType id, bool byPSN, AppleEvent *event) {
    AEDesc target;
    SInt32 pid = getpid();
    // High word 0 with kCurrentProcess in the low word names this process without looking up its
    // real serial number.
    ProcessSerialNumber psn = {0, kCurrentProcess};
    if (byPSN)
      AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    else
      AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
    AECreateAppleEvent(kTestClass, id, &target, kAutoGenerateReturnID, 0, event);
    AEDisposeDesc(&target);
  }
};

TEST_F(AEHandlers, InstallGetRemoveAndTheMostSpecificWildcardWins) {
  Calls exact, anyID, anyClass;
  install(kTestClass, kEcho, recordingHandler, &exact);
  install(kTestClass, typeWildCard, recordingHandler, &anyID);
  install(typeWildCard, PS_FOURCC('o', 't', 'h', 'r'), recordingHandler, &anyClass);
  AEEventHandlerUPP h = nullptr;
  SRefCon refcon = nullptr;
  ASSERT_EQ(AEGetEventHandler(kTestClass, kEcho, &h, &refcon, false), noErr);
  EXPECT_EQ(h, recordingHandler);
  EXPECT_EQ(refcon, &exact);
  EXPECT_EQ(AEGetEventHandler(kTestClass, kEcho, &h, &refcon, true), errAEHandlerNotFound);  // tables apart

  // kEcho reaches the exact handler; 'zzzz' has no exact entry and falls to the class's wildcard
  // handler.
  for (OSType id : {kEcho, PS_FOURCC('z', 'z', 'z', 'z')}) {
    Desc event, reply;
    selfEvent(id, false, &event.d);
    ASSERT_EQ(AESend(&event.d, &reply.d, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
  }
  Desc other;
  // Class 'clsx' has no handler of its own, so ID 'othr' reaches the handler installed for any
  // class.
  AECreateAppleEvent(PS_FOURCC('c', 'l', 's', 'x'), PS_FOURCC('o', 't', 'h', 'r'), nullptr, 1, 0, &other.d);
  SInt32 pid = getpid();
  // The event was made without a target, so the address is set afterwards; kAENoReply lets the
  // reply be null.
  AEPutAttributePtr(&other.d, keyAddressAttr, typeKernelProcessID, &pid, sizeof pid);
  ASSERT_EQ(AESend(&other.d, nullptr, kAENoReply, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
  EXPECT_EQ(exact.count, 1);
  EXPECT_EQ(anyID.count, 1);
  EXPECT_EQ(anyID.lastID, PS_FOURCC('z', 'z', 'z', 'z'));
  EXPECT_EQ(anyClass.count, 1);

  // Removal must name the installed function: a different handler pointer does not match.
  EXPECT_EQ(AERemoveEventHandler(kTestClass, kEcho, failingHandler, false), errAEHandlerNotFound);
  EXPECT_EQ(AERemoveEventHandler(kTestClass, kEcho, recordingHandler, false), noErr);
  EXPECT_EQ(AERemoveEventHandler(kTestClass, kEcho, recordingHandler, false), errAEHandlerNotFound);
  // A null handler cannot be installed.
  EXPECT_EQ(AEInstallEventHandler(kTestClass, kEcho, nullptr, nullptr, false), paramErr);
}

TEST_F(AEHandlers, InProcessDispatchByEitherAddressRepliesAndReportsErrors) {
  Calls calls;
  install(kTestClass, kEcho, recordingHandler, &calls);
  // Four sends, by pid and by serial number, each waiting or queuing; in-process, both modes fill
  // the reply before AESend returns.
  for (bool byPSN : {false, true}) {
    for (AESendMode mode : {kAEWaitReply, kAEQueueReply}) {
      Desc event, reply;
      selfEvent(kEcho, byPSN, &event.d);
      AEPutParamPtr(&event.d, keyDirectObject, typeUTF8Text, "ping", 4);
      ASSERT_EQ(AESend(&event.d, &reply.d, mode, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
      EXPECT_EQ(calls.direct, "ping");
      EXPECT_EQ(textParam(reply.d, keyDirectObject), "pong");
      OSType id = 0;
      AEGetAttributePtr(&reply.d, keyEventIDAttr, typeType, nullptr, &id, sizeof id, nullptr);
      // The reply carries kAEAnswer as its event ID.
      EXPECT_EQ(id, kAEAnswer);
    }
  }
  // Without a reply the handler gets the null descriptor as its reply.
  Desc event;
  selfEvent(kEcho, false, &event.d);
  ASSERT_EQ(AESend(&event.d, nullptr, kAENoReply, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
  EXPECT_FALSE(calls.replyWasEvent);
  // Four sends from the loop plus the one without a reply.
  EXPECT_EQ(calls.count, 5);

  // No handler: -1708, and the reply says so too. A handler's error goes into the reply.
  Desc none, reply;
  selfEvent(PS_FOURCC('n', 'o', 'n', 'e'), false, &none.d);
  EXPECT_EQ(AESend(&none.d, &reply.d, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), errAEEventNotHandled);
  SInt32 errn = 0;
  // The reply's keyErrorNumber repeats the error AESend returned.
  EXPECT_EQ(AEGetParamPtr(&reply.d, keyErrorNumber, typeSInt32, nullptr, &errn, sizeof errn, nullptr), noErr);
  EXPECT_EQ(errn, errAEEventNotHandled);
  AEDisposeDesc(&reply.d);
  install(kTestClass, PS_FOURCC('f', 'a', 'i', 'l'), failingHandler, nullptr);
  Desc failing;
  selfEvent(PS_FOURCC('f', 'a', 'i', 'l'), true, &failing.d);
  // AESend succeeds when a handler fails; the handler's code reaches the caller only through the
  // reply.
  EXPECT_EQ(AESend(&failing.d, &reply.d, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
  EXPECT_EQ(AEGetParamPtr(&reply.d, keyErrorNumber, typeSInt32, nullptr, &errn, sizeof errn, nullptr), noErr);
  EXPECT_EQ(errn, -4321);
}

TEST_F(AEHandlers, BadSendsFailWithTheirCodes) {
  Desc event, reply;
  selfEvent(kEcho, false, &event.d);
  // A timeout of -1 is passed throughout; a null event is refused first.
  EXPECT_EQ(AESend(nullptr, &reply.d, kAEWaitReply, 0, -1, nullptr, nullptr), paramErr);
  // 0 is no valid send mode.
  EXPECT_EQ(AESend(&event.d, &reply.d, 0, 0, -1, nullptr, nullptr), errAEUnknownSendMode);
  // kAEWaitReply needs somewhere to put the reply.
  EXPECT_EQ(AESend(&event.d, nullptr, kAEWaitReply, 0, -1, nullptr, nullptr), paramErr);
  Desc text;
  AECreateDesc(typeChar, "x", 1, &text.d);
  // A plain descriptor cannot be sent.
  EXPECT_EQ(AESend(&text.d, &reply.d, kAEWaitReply, 0, -1, nullptr, nullptr), errAENotAppleEvent);
  struct Address {
    DescType type;
    std::string data;
    OSErr err;
  };
  ProcessSerialNumber system = {0, kSystemProcess}, stale = {1, 1};
  SInt32 zero = 0, minus = -5;
  // "abc" is too short for a 4-byte pid, 0 and -5 are expected to name no process, and {1, 1} no
  // running serial number; the signature and null address kinds are not supported.
  const Address cases[] = {
      {typeKernelProcessID, "abc", errAEWrongDataType},
      {typeKernelProcessID, std::string(reinterpret_cast<char *>(&zero), 4), procNotFound},
      {typeKernelProcessID, std::string(reinterpret_cast<char *>(&minus), 4), procNotFound},
      {typeProcessSerialNumber, std::string(reinterpret_cast<char *>(&stale), 8), procNotFound},
      // Nothing listens for the system process: not found, and nothing shuts down.
      {typeProcessSerialNumber, std::string(reinterpret_cast<char *>(&system), 8), procNotFound},
      {typeApplSignature, "ttxt", errAEUnknownAddressType},
      {typeNull, "", errAEUnknownAddressType},
  };
  for (const Address &a : cases) {
    // Each case overwrites the address attribute of the same event before sending it.
    AEPutAttributePtr(&event.d, keyAddressAttr, a.type, a.data.data(), Size(a.data.size()));
    EXPECT_EQ(AESend(&event.d, &reply.d, kAEWaitReply, 0, -1, nullptr, nullptr), a.err) << a.type;
    // Every failed send leaves the reply as the null descriptor.
    EXPECT_EQ(reply.d.dataHandle, nullptr);
  }
}

// ---- Between processes ------------------------------------------------------------------

// Each test gets a runtime folder of its own, so that sockets never meet those of other runs.
class AERemote : public AEHandlers {
 protected:
  std::string runtime;
  void SetUp() override {
    // mkdtemp makes a fresh folder with mode 0700, and the peers started later find their socket
    // folder through XDG_RUNTIME_DIR.
    char tmpl[] = "/tmp/aeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime = tmpl;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    // Handlers go first, then the folder, and XDG_RUNTIME_DIR is cleared so later tests do not
    // point at a deleted folder.
    AEHandlers::TearDown();
    testsupport::removeTree(runtime);
    unsetenv("XDG_RUNTIME_DIR");
  }
  // Waits for the peer's "ready" line before returning, so no send is attempted before the peer
  // has started up.
  std::unique_ptr<testsupport::RunningProgram> peer(const char *mode) {
    auto p = std::make_unique<testsupport::RunningProgram>(std::vector<std::string>{AE_PEER_EXECUTABLE, mode});
    EXPECT_EQ(p->readLine(), "ready");
    return p;
  }
  static void eventTo(pid_t pid, OSType id, AppleEvent *event) {
    AEDesc target;
    SInt32 p = pid;
    AECreateDesc(typeKernelProcessID, &p, sizeof p, &target);
    AECreateAppleEvent(kTestClass, id, &target, kAutoGenerateReturnID, 0, event);
    AEDisposeDesc(&target);
  }
  // Builds, sends and disposes of a one-off event to pid; a non-empty direct becomes UTF-8 text
  // under keyDirectObject, and ticks is the AESend timeout. reply may be null with kAENoReply.
  static OSErr send(pid_t pid, OSType id, AESendMode mode, AppleEvent *reply, SInt32 ticks = kAEDefaultTimeout,
                    const std::string &direct = "") {
    AppleEvent event;
    eventTo(pid, id, &event);
    if (!direct.empty()) AEPutParamPtr(&event, keyDirectObject, typeUTF8Text, direct.data(), Size(direct.size()));
    OSErr err = AESend(&event, reply, mode, 0, ticks, nullptr, nullptr);
    AEDisposeDesc(&event);
    return err;
  }
};

// The serial number of a running process, made from /proc as the Process Manager makes it.
ProcessSerialNumber psnOf(pid_t pid) {
  std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
  // Skips past the last ')' because the command name in field 2 may itself hold spaces or
  // parentheses; + 2 lands on the start of field 3.
  const char *p = stat.c_str() + stat.rfind(')') + 2;
  // Each step moves past one space: 19 steps from field 3 reach field 22, the start time, which
  // becomes the high word beside the pid.
  for (int field = 3; field < 22; ++field) p = strchr(p, ' ') + 1;
  return ProcessSerialNumber{UInt32(strtoull(p, nullptr, 10)), UInt32(pid)};
}

TEST_F(AERemote, WaitReplyRoundTripsByProcessIDAndSerialNumber) {
  auto p = peer("serve");
  Desc reply;
  ASSERT_EQ(send(p->pid(), kEcho, kAEWaitReply, &reply.d, kAEDefaultTimeout, "hello"), noErr);
  EXPECT_EQ(p->readLine(), "handled echo");
  EXPECT_EQ(textParam(reply.d, keyDirectObject), "hello");
  SInt32 pid = 0;
  // The peer also returns its own pid under the keyword typeKernelProcessID.
  AEGetParamPtr(&reply.d, typeKernelProcessID, typeSInt32, nullptr, &pid, sizeof pid, nullptr);
  EXPECT_EQ(pid, p->pid());

  ProcessSerialNumber psn = psnOf(p->pid());
  Desc target, event;
  AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target.d);
  AECreateAppleEvent(kTestClass, kEcho, &target.d, kAutoGenerateReturnID, 0, &event.d);
  // The first reply is disposed of before reply.d is reused.
  AEDisposeDesc(&reply.d);
  ASSERT_EQ(AESend(&event.d, &reply.d, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
  EXPECT_EQ(p->readLine(), "handled echo");
  psn.highLongOfPSN ^= 1;  // a process of that ID started at another time is not this one
  AEPutAttributePtr(&event.d, keyAddressAttr, typeProcessSerialNumber, &psn, sizeof psn);
  EXPECT_EQ(AESend(&event.d, &reply.d, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), procNotFound);

  // A handler's failure travels in the reply; no handler at all is -1708.
  ASSERT_EQ(send(p->pid(), PS_FOURCC('f', 'a', 'i', 'l'), kAEWaitReply, &reply.d), noErr);
  SInt32 errn = 0;
  AEGetParamPtr(&reply.d, keyErrorNumber, typeSInt32, nullptr, &errn, sizeof errn, nullptr);
  // Both the peer's error number and its error string come back in the reply.
  EXPECT_EQ(errn, -1234);
  EXPECT_EQ(textParam(reply.d, keyErrorString), "it failed");
  Desc other;
  // Class 'nope' has no handler in the peer; target.d holds the serial-number address, so the pid
  // address is set over it.
  AECreateAppleEvent(PS_FOURCC('n', 'o', 'p', 'e'), kEcho, &target.d, kAutoGenerateReturnID, 0, &other.d);
  SInt32 ppid = p->pid();
  AEPutAttributePtr(&other.d, keyAddressAttr, typeKernelProcessID, &ppid, sizeof ppid);
  EXPECT_EQ(AESend(&other.d, &reply.d, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), errAEEventNotHandled);

  // 'quit' ends the peer, which must then exit with status 0.
  ASSERT_EQ(send(p->pid(), PS_FOURCC('q', 'u', 'i', 't'), kAENoReply, nullptr), noErr);
  EXPECT_EQ(p->wait(), 0);
}

OSErr answerHandler(const AppleEvent *event, AppleEvent *, SRefCon refcon) {
  *static_cast<std::string *>(refcon) = textParam(*event, keyDirectObject);
  return noErr;
}

TEST_F(AERemote, QueuedReplyArrivesThroughTheSendersEventLoop) {
  std::string answer = "<none>";
  // The queued reply arrives as a kCoreEventClass / kAEAnswer event and is handled here by
  // answerHandler.
  install(kCoreEventClass, kAEAnswer, answerHandler, &answer);
  auto p = peer("serve");
  Desc reply;
  ASSERT_EQ(send(p->pid(), kEcho, kAEQueueReply, &reply.d, kAEDefaultTimeout, "later"), noErr);
  EXPECT_EQ(reply.d.descriptorType, typeNull);  // nothing yet
  // Runs the event loop in 0.1-second slices, at most 50 of them, about 5 seconds, until the
  // answer is in.
  for (int i = 0; i < 50 && answer == "<none>"; ++i) RunCurrentEventLoop(0.1);
  EXPECT_EQ(answer, "later");
  EXPECT_EQ(AEProcessAppleEvent(nullptr), errAENotAppleEvent);  // nothing more waiting
}

TEST_F(AERemote, MissingSilentSlowAndDyingPeers) {
  // A process that has ended: not found.
  pid_t gone = fork();
  // The child exits at once and is reaped, leaving a pid that is expected to name no running
  // process.
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  Desc reply;
  EXPECT_EQ(send(gone, kEcho, kAEWaitReply, &reply.d), procNotFound);

  // A process that takes no events.
  auto silent = peer("nolisten");
  // Both send modes report connectionInvalid when the peer takes no events.
  EXPECT_EQ(send(silent->pid(), kEcho, kAEWaitReply, &reply.d), connectionInvalid);
  EXPECT_EQ(send(silent->pid(), kEcho, kAENoReply, nullptr), connectionInvalid);

  // A reply later than the time-out; the peer then finds the sender gone and carries on.
  auto p = peer("serve");
  auto start = std::chrono::steady_clock::now();
  // 15 ticks is a quarter second; the next check asks that AESend gives up well within 900 ms
  // instead of waiting for the slow reply.
  EXPECT_EQ(send(p->pid(), PS_FOURCC('s', 'l', 'o', 'w'), kAEWaitReply, &reply.d, 15), errAETimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(reply.d.dataHandle, nullptr);
  // The same peer still answers the next event correctly.
  ASSERT_EQ(send(p->pid(), kEcho, kAEWaitReply, &reply.d, kAEDefaultTimeout, "still here"), noErr);
  EXPECT_EQ(textParam(reply.d, keyDirectObject), "still here");
  AEDisposeDesc(&reply.d);

  // The peer dies while handling the event, before it replies.
  EXPECT_EQ(send(p->pid(), PS_FOURCC('d', 'i', 'e', ' '), kAEWaitReply, &reply.d), connectionInvalid);
  // The peer that died in its handler leaves with status 3.
  EXPECT_EQ(p->wait(), 3);
}

TEST_F(AERemote, AFloodFillsTheBoundedQueueAndSendersGetAnError) {
  auto p = peer("idle");  // listens but never runs its loop
  int accepted = 0;
  OSErr err = noErr;
  // Sends until the first refusal, capped at ten times kAEMaxPendingEvents so the loop always
  // ends; the refusal must be memFullErr after kAEMaxPendingEvents or one more were accepted.
  for (int i = 0; i < 10 * kAEMaxPendingEvents && err == noErr; ++i) {
    err = send(p->pid(), kEcho, kAENoReply, nullptr);
    if (err == noErr) ++accepted;
  }
  EXPECT_EQ(err, memFullErr);
  EXPECT_GE(accepted, kAEMaxPendingEvents);
  EXPECT_LE(accepted, kAEMaxPendingEvents + 1);
}

TEST_F(AERemote, SixteenMebibytesCrossAndComeBack) {
  auto p = peer("serve");
  std::string big(16 << 20, 'q');
  // One changed byte at the 1 MiB mark lets the comparison catch shifted or truncated data.
  big[1 << 20] = 'Q';
  Desc reply;
  ASSERT_EQ(send(p->pid(), kEcho, kAEWaitReply, &reply.d, kAEDefaultTimeout, big), noErr);
  Desc direct;
  ASSERT_EQ(AEGetParamDesc(&reply.d, keyDirectObject, typeWildCard, &direct.d), noErr);
  EXPECT_TRUE(dataOf(direct.d) == big);
}

TEST_F(AERemote, EventsFromAnotherUserAreRefused) {
  // Running a process as another user needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  struct passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  auto p = peer("serve");
  // Let the other user reach the peer's socket at all: only the peer check stands in its way.
  chmod(runtime.c_str(), 0777);
  // The peer's socket is named after its pid inside the runtime folder.
  std::string sock = runtime + "/ae-" + std::to_string(p->pid()) + ".sock";
  ASSERT_EQ(chmod(sock.c_str(), 0666), 0) << sock;
  pid_t child = fork();
  if (child == 0) {
    // The group changes before the user, since after setuid the process could no longer set its
    // group; exit 10 marks a failed switch.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
    AppleEvent reply;
    OSErr noReply = send(p->pid(), kEcho, kAENoReply, nullptr);
    OSErr waited = send(p->pid(), kEcho, kAEWaitReply, &reply, 120);
    // The peer closes the connection unread: a sender without a reply may even see that.
    bool refused = (noReply == noErr || noReply == connectionInvalid) && waited == connectionInvalid;
    _exit(refused ? 0 : 11);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Only a child that exits 0 saw both sends refused.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The peer handled nothing of the other user's: the first event it reports is ours.
  ASSERT_EQ(send(p->pid(), PS_FOURCC('q', 'u', 'i', 't'), kAENoReply, nullptr), noErr);
  EXPECT_EQ(p->readLine(), "handled quit");
  EXPECT_EQ(p->wait(), 0);
}

TEST(AERuntimeFolder, APrivateFolderUnderTMPDIRAndNeverALink) {
  testsupport::ScratchDir scratch;
  std::string tmp = testsupport::realPath(scratch.path());
  // With XDG_RUNTIME_DIR unset, the runtime folder is ps-runtime-<euid> under TMPDIR.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string folder = tmp + "/ps-runtime-" + std::to_string(geteuid());
  {
    testsupport::RunningProgram p({AE_PEER_EXECUTABLE, "serve"});
    ASSERT_EQ(p.readLine(), "ready");
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // lstat does not follow links, so this checks a real directory of mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    AppleEvent reply;
    AppleEvent event;
    SInt32 pid = p.pid();
    AEDesc target;
    AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
    AECreateAppleEvent(kTestClass, PS_FOURCC('q', 'u', 'i', 't'), &target, kAutoGenerateReturnID, 0, &event);
    EXPECT_EQ(AESend(&event, &reply, kAEWaitReply, 0, kAEDefaultTimeout, nullptr, nullptr), noErr);
    // The reply is disposed of before the peer's exit is awaited.
    AEDisposeDesc(&reply);
    EXPECT_EQ(p.wait(), 0);
    AEDisposeDesc(&event);
    AEDisposeDesc(&target);
  }
  // A link planted at the folder's name is not used: the peer cannot listen there.
  testsupport::removeTree(folder);
  testsupport::makeDirs(tmp + "/elsewhere");
  ASSERT_EQ(symlink((tmp + "/elsewhere").c_str(), folder.c_str()), 0);
  testsupport::RunningProgram p({AE_PEER_EXECUTABLE, "serve"});
  ASSERT_EQ(p.readLine(), "ready");
  AppleEvent event;
  SInt32 pid = p.pid();
  AEDesc target;
  AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
  AECreateAppleEvent(kTestClass, kEcho, &target, kAutoGenerateReturnID, 0, &event);
  // The peer still prints "ready" but cannot be reached, so the send fails with connectionInvalid.
  EXPECT_EQ(AESend(&event, nullptr, kAENoReply, 0, kAEDefaultTimeout, nullptr, nullptr), connectionInvalid);
  // Nothing was created through the link.
  EXPECT_TRUE(std::filesystem::is_empty(tmp + "/elsewhere"));
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
  unsetenv("TMPDIR");
}

}  // namespace
