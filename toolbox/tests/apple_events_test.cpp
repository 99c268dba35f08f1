// apple_events_test.cpp: AppToolbox's Apple event functions through the loaded bundle: events
// to handlers in this process, to a peer process (ae_peer) with the reply coming back through
// the event loop, parameters in and out, and the failure line on the diagnostic log.
#include "ToolboxTest.hpp"

#include <stddef.h>

#include <memory>
#include <regex>

#include "testsupport/child.h"

using namespace tbtest;

namespace {

constexpr OSType kTestClass = PS_FOURCC('t', 'e', 's', 't');
constexpr OSType kEcho = PS_FOURCC('e', 'c', 'h', 'o');
constexpr OSType kText = typeUTF8Text;

static_assert(sizeof(AppleEventParam) == 24, "key, type, pointer, size with natural alignment");
static_assert(offsetof(AppleEventParam, data) == 8 && offsetof(AppleEventParam, size) == 16, "field order");

std::string dataOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  if (!s.empty()) AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

// What the handler saw of the last event: its parameters in order and the kind of reply.
struct Seen {
  int count = 0;
  std::vector<std::pair<AEKeyword, std::string>> params;
  DescType replyType = 0;
};

OSErr seeingHandler(const AppleEvent *event, AppleEvent *reply, SRefCon refcon) {
  auto *seen = static_cast<Seen *>(refcon);
  ++seen->count;
  seen->params.clear();
  long n = 0;
  AECountItems(event, &n);
  for (long i = 1; i <= n; ++i) {
    AEKeyword key = 0;
    AEDesc item;
    AEGetNthDesc(event, i, typeWildCard, &key, &item);
    seen->params.push_back({key, dataOf(item)});
    AEDisposeDesc(&item);
  }
  seen->replyType = reply->descriptorType;
  if (reply->descriptorType == typeAppleEvent) AEPutParamPtr(reply, keyDirectObject, kText, "pong", 4);
  return noErr;
}

class AppleEventsTest : public ::testing::Test {
 protected:
  SInt32 self = getpid();
  Seen seen;
  void SetUp() override {
    setenv("PLATFORM_SYSTEM_VERSION", "1049", 1);  // the log goes to standard error
    ASSERT_TRUE(TB(AppleEventInstallHandler)(kTestClass, kEcho, seeingHandler, &seen));
  }
  void TearDown() override { TB(AppleEventUninstallHandler)(kTestClass, kEcho, seeingHandler); }
};

TEST_F(AppleEventsTest, NullDescriptorConstant) {
  const AEDesc &null = TB(kAEDescNull);
  EXPECT_EQ(null.descriptorType, typeNull);
  EXPECT_EQ(null.dataHandle, nullptr);
}

TEST_F(AppleEventsTest, SendModesFollowTheOutReply) {
  // Without an out reply: no reply wanted (mode 1), the handler gets the null descriptor.
  ASSERT_TRUE(TB(AppleEventSend)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr));
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.replyType, typeNull);
  // With one: queue reply (mode 2); in this process AESend leaves the handler's reply, which
  // is handed over.
  AppleEvent reply = {PS_FOURCC('j', 'u', 'n', 'k'), reinterpret_cast<AEDataStorage>(0x1)};
  ASSERT_TRUE(TB(AppleEventSend)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, &reply));
  EXPECT_EQ(seen.replyType, typeAppleEvent);
  EXPECT_EQ(reply.descriptorType, typeAppleEvent);
  AEDesc direct;
  ASSERT_EQ(AEGetParamDesc(&reply, keyDirectObject, kText, &direct), noErr);
  EXPECT_EQ(dataOf(direct), "pong");
  AEDisposeDesc(&direct);
  AEDisposeDesc(&reply);
}

TEST_F(AppleEventsTest, ParametersInArrayOrderAndTheUnputtableSkipped) {
  const AppleEventParam params[] = {
      {PS_FOURCC('p', 'r', 'm', '2'), kText, "two", 3},
      {PS_FOURCC('s', 'k', 'p', '1'), kText, "zero", 0},   // size 0: no parameter
      {keyDirectObject, kText, "direct", 6},
      {PS_FOURCC('s', 'k', 'p', '2'), kText, nullptr, 4},  // no data
      {PS_FOURCC('s', 'k', 'p', '3'), kText, "neg", -3},   // negative size
      {PS_FOURCC('p', 'r', 'm', '1'), kText, "one", 3},
  };
  ASSERT_TRUE(TB(AppleEventSendDataArray)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr,
                                          params, 6));
  using P = std::pair<AEKeyword, std::string>;
  EXPECT_EQ(seen.params, (std::vector<P>{{PS_FOURCC('p', 'r', 'm', '2'), "two"},
                                         {keyDirectObject, "direct"},
                                         {PS_FOURCC('p', 'r', 'm', '1'), "one"}}));
  // A count with no array, and no count with an array, send an event without parameters.
  ASSERT_TRUE(TB(AppleEventSendDataArray)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr,
                                          nullptr, 3));
  EXPECT_TRUE(seen.params.empty());
  ASSERT_TRUE(TB(AppleEventSendDataArray)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr,
                                          params, 0));
  EXPECT_TRUE(seen.params.empty());

  // The direct object of AppleEventSendData, and none when its size is 0.
  ASSERT_TRUE(TB(AppleEventSendData)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr, kText,
                                     "obj", 3));
  EXPECT_EQ(seen.params, (std::vector<P>{{keyDirectObject, "obj"}}));
  ASSERT_TRUE(TB(AppleEventSendData)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr, kText,
                                     "obj", 0));
  EXPECT_TRUE(seen.params.empty());
  EXPECT_EQ(seen.count, 5);
}

TEST_F(AppleEventsTest, BadAddressesFailWithoutSendingAndClearTheOutReply) {
  AppleEvent reply = {PS_FOURCC('j', 'u', 'n', 'k'), reinterpret_cast<AEDataStorage>(0x1)};
  EXPECT_FALSE(TB(AppleEventSend)(typeKernelProcessID, nullptr, 4, kTestClass, kEcho, &reply));
  EXPECT_EQ(reply.descriptorType, typeNull);
  EXPECT_EQ(reply.dataHandle, nullptr);
  EXPECT_FALSE(TB(AppleEventSend)(typeKernelProcessID, &self, 0, kTestClass, kEcho, nullptr));
  EXPECT_FALSE(TB(AppleEventSend)(typeKernelProcessID, &self, -4, kTestClass, kEcho, nullptr));
  EXPECT_EQ(seen.count, 0);
}

TEST_F(AppleEventsTest, AFailedSendIsLoggedWithTheFunctionsNameAndLine) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  SInt32 pid = gone;
  AppleEvent reply = {typeNull, nullptr};
  Boolean ok = 1;
  std::string err = testsupport::captureStderr([&] {
    ok = TB(AppleEventSend)(typeKernelProcessID, &pid, sizeof pid, kTestClass, kEcho, &reply);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply.dataHandle, nullptr);
  EXPECT_TRUE(std::regex_match(err, std::regex("AppleEventSendDataArray\\([0-9]+\\) AESend failed \\(result=-600\\)\n")))
      << err;

  // No handler in this process: -1708, and the reply that says so is not leaked.
  err = testsupport::captureStderr([&] {
    ok = TB(AppleEventSend)(typeKernelProcessID, &self, sizeof self, kTestClass, PS_FOURCC('n', 'o', 'n', 'e'), &reply);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply.dataHandle, nullptr);
  EXPECT_TRUE(std::regex_search(err, std::regex("\\(result=-1708\\)\n$"))) << err;

  // The system process: nothing listens, so nothing shuts down; the failure is logged.
  err = testsupport::captureStderr([&] { ok = TB(AppleEventSendToSystemProcess)(kAEShutDown); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::regex_search(err, std::regex("\\(result=-600\\)\n$"))) << err;
}

TEST_F(AppleEventsTest, UninstallAndNullHandlers) {
  EXPECT_FALSE(TB(AppleEventInstallHandler)(kTestClass, kEcho, nullptr, nullptr));
  EXPECT_FALSE(TB(AppleEventUninstallHandler)(kTestClass, kEcho, nullptr));  // removes nothing
  EXPECT_TRUE(TB(AppleEventUninstallHandler)(kTestClass, kEcho, seeingHandler));
  EXPECT_FALSE(TB(AppleEventUninstallHandler)(kTestClass, kEcho, seeingHandler));
  std::string err = testsupport::captureStderr([&] {
    EXPECT_FALSE(TB(AppleEventSend)(typeKernelProcessID, &self, sizeof self, kTestClass, kEcho, nullptr));
  });
  EXPECT_EQ(seen.count, 0);
}

TEST(AppleEventsData, PutParamAndGetParamDescDataAtTheBufferEdge) {
  AppleEvent event;
  ASSERT_EQ(AECreateAppleEvent(kTestClass, kEcho, nullptr, 1, 0, &event), noErr);
  AppleEventParam p = {PS_FOURCC('d', 'a', 't', 'a'), kText, "abcd", 4};
  EXPECT_TRUE(TB(AppleEventPutAppleEventParam)(&event, &p));
  EXPECT_FALSE(TB(AppleEventPutAppleEventParam)(nullptr, &p));
  EXPECT_FALSE(TB(AppleEventPutAppleEventParam)(&event, nullptr));
  for (SInt32 size : {0, -1}) {
    AppleEventParam bad = {PS_FOURCC('b', 'a', 'd', ' '), kText, "x", size};
    EXPECT_FALSE(TB(AppleEventPutAppleEventParam)(&event, &bad));
  }
  AppleEventParam noData = {PS_FOURCC('b', 'a', 'd', ' '), kText, nullptr, 1};
  EXPECT_FALSE(TB(AppleEventPutAppleEventParam)(&event, &noData));
  AEDescList list;
  AECreateList(nullptr, 0, false, &list);
  EXPECT_FALSE(TB(AppleEventPutAppleEventParam)(&list, &p));  // not an event

  auto get = TB(AppleEventGetParamDescData);
  char buf[8];
  memset(buf, 0xEE, sizeof buf);
  EXPECT_FALSE(get(&event, p.key, kText, buf, 3));  // one byte larger than the buffer
  EXPECT_EQ(buf[0], char(0xEE));
  EXPECT_TRUE(get(&event, p.key, kText, buf, 4));
  EXPECT_TRUE(get(&event, p.key, kText, buf, 5));
  EXPECT_EQ(std::string(buf, 5), "abcd\xEE");
  // Coerced to the type asked for.
  AEPutParamPtr(&event, keyDirectObject, kText, "42", 2);
  SInt32 n = 0;
  EXPECT_TRUE(get(&event, keyDirectObject, typeSInt32, &n, sizeof n));
  EXPECT_EQ(n, 42);
  EXPECT_FALSE(get(&event, keyDirectObject, typeFSRef, buf, sizeof buf));
  EXPECT_FALSE(get(&event, PS_FOURCC('m', 'i', 's', 's'), kText, buf, sizeof buf));
  EXPECT_FALSE(get(nullptr, p.key, kText, buf, sizeof buf));
  EXPECT_FALSE(get(&event, p.key, kText, nullptr, 8));
  EXPECT_FALSE(get(&event, p.key, kText, buf, 0));
  AEDisposeDesc(&list);
  AEDisposeDesc(&event);
}

// A list of the given items: strings are 'TEXT' items, sub-lists are put as they are.
struct Item {
  DescType type;
  std::string text;
  std::vector<Item> children;
};
Item txt(const char *s) { return Item{typeChar, s, {}}; }
Item utf(const char *s) { return Item{typeUTF8Text, s, {}}; }
AEDescList makeList(const std::vector<Item> &items) {
  AEDescList list;
  AECreateList(nullptr, 0, false, &list);
  for (const Item &it : items) {
    if (it.type == typeAEList) {
      AEDescList sub = makeList(it.children);
      AEPutDesc(&list, 0, &sub);
      AEDisposeDesc(&sub);
    } else {
      AEPutPtr(&list, 0, it.type, it.text.data(), Size(it.text.size()));
    }
  }
  return list;
}
Item sub(std::vector<Item> children) { return Item{typeAEList, "", std::move(children)}; }

std::string copied(const AEDescList &list, DescType type) {
  CFMutableDataRef data = TB(AppleEventCopyData)(&list, type);
  if (!data) return "<NULL>";
  std::string s(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
  CFRelease(data);
  return s;
}

TEST(AppleEventsData, CopyDataConcatenatesDepthFirst) {
  struct Case {
    std::vector<Item> items;
    std::string expect;
  };
  const Case cases[] = {
      {{sub({txt("ab")}), sub({txt("cd")})}, "abcd"},  // a list of two lists
      {{txt("a"), sub({txt("b"), sub({txt("c")}), utf("x")}), txt("d")}, "abcd"},
      {{utf("x"), sub({})}, "<NULL>"},
      {{}, "<NULL>"},
      {{txt("")}, "<NULL>"},  // an empty item collects nothing
  };
  for (const Case &c : cases) {
    AEDescList list = makeList(c.items);
    EXPECT_EQ(copied(list, typeChar), c.expect);
    AEDisposeDesc(&list);
  }
  EXPECT_EQ(TB(AppleEventCopyData)(nullptr, typeChar), nullptr);

  // Core appends to what is there and answers the total; a non-list adds nothing.
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CFDataAppendBytes(data, reinterpret_cast<const UInt8 *>(">>"), 2);
  AEDescList list = makeList({txt("ab")});
  EXPECT_EQ(TB(AppleEventCopyDataCore)(&list, typeChar, data), 4);
  AEDesc text;
  AECreateDesc(typeChar, "zz", 2, &text);
  EXPECT_EQ(TB(AppleEventCopyDataCore)(&text, typeChar, data), 4);
  EXPECT_EQ(TB(AppleEventCopyDataCore)(nullptr, typeChar, data), 4);
  EXPECT_EQ(TB(AppleEventCopyDataCore)(&list, typeChar, nullptr), 0);
  // A list put into itself holds a copy: walking it ends.
  AEPutDesc(&list, 0, &list);
  EXPECT_EQ(copied(list, typeChar), "abab");
  AEDisposeDesc(&text);
  AEDisposeDesc(&list);
  CFRelease(data);
}

// Raw list data (the layout of docs/apple-events.md) holding "x" as 'TEXT' inside the given
// number of lists.
std::string nestedListData(int levels) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const std::string innermost = be32(0) + be32(1) + be32(0) + "TEXT" + be32(1) + "x";
  std::string data;
  for (int i = levels - 1; i >= 1; --i)  // outermost first: each wraps i lists of 20 bytes more
    data += be32(0) + be32(1) + be32(0) + "list" + be32(uint32_t(innermost.size() + 20 * size_t(i - 1)));
  return data + innermost;
}

TEST(AppleEventsData, CopyDataOverDeepRawNestingEnds) {
  for (auto [levels, expect] : {std::pair{100, "x"}, std::pair{20000, "<NULL>"}}) {
    std::string data = nestedListData(levels);
    AEDescList list;
    ASSERT_EQ(AECreateDesc(typeAEList, data.data(), Size(data.size()), &list), noErr);
    EXPECT_EQ(copied(list, typeChar), expect) << levels;  // too deep to walk: no crash, nothing
    AEDisposeDesc(&list);
  }
}

// ---- With a peer process ------------------------------------------------------------------

OSErr answerHandler(const AppleEvent *event, AppleEvent *, SRefCon refcon) {
  AEDesc d;
  if (AEGetParamDesc(event, keyDirectObject, kText, &d) == noErr) {
    *static_cast<std::string *>(refcon) = dataOf(d);
    AEDisposeDesc(&d);
  }
  return noErr;
}

TEST(AppleEventsPeer, EventAndQueuedReplyBetweenTwoProcesses) {
  char tmpl[] = "/tmp/aetbXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  std::string answer;
  // The reply comes back on the connection and is handed to the answer handler by the loop.
  ASSERT_TRUE(TB(AppleEventInstallHandler)(kCoreEventClass, kAEAnswer, answerHandler, &answer));
  {
    testsupport::RunningProgram peer({AE_PEER_EXECUTABLE, "serve"});
    ASSERT_EQ(peer.readLine(), "ready");
    SInt32 pid = peer.pid();
    AppleEvent reply = {typeNull, nullptr};
    ASSERT_TRUE(TB(AppleEventSendData)(typeKernelProcessID, &pid, sizeof pid, kTestClass, kEcho, &reply, kText,
                                       "over there", 10));
    EXPECT_EQ(peer.readLine(), "handled echo");
    EXPECT_EQ(reply.descriptorType, typeNull);  // what AESend left: the reply is still on its way
    for (int i = 0; i < 50 && answer.empty(); ++i) RunCurrentEventLoop(0.1);
    EXPECT_EQ(answer, "over there");
    ASSERT_TRUE(TB(AppleEventSend)(typeKernelProcessID, &pid, sizeof pid, kTestClass, PS_FOURCC('q', 'u', 'i', 't'),
                                   nullptr));
    EXPECT_EQ(peer.wait(), 0);
  }
  TB(AppleEventUninstallHandler)(kCoreEventClass, kAEAnswer, answerHandler);
  testsupport::removeTree(tmpl);
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
