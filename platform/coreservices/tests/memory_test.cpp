// memory_test.cpp: Memory Manager handles and pointers, and the refusal of handles the
// Memory Manager did not make.
#include <CoreServices/MacMemory.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Memory, HandlesGrowShrinkAndKeepTheirBytes) {
  Handle h = NewHandleClear(4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 4);
  EXPECT_EQ(std::string(*h, 4), std::string(4, '\0'));
  memcpy(*h, "abcd", 4);
  SetHandleSize(h, 1000);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 1000);
  EXPECT_EQ(std::string(*h, 4), "abcd");
  SetHandleSize(h, 2);
  EXPECT_EQ(GetHandleSize(h), 2);
  ASSERT_EQ(PtrAndHand("xy", h, 2), noErr);
  EXPECT_EQ(std::string(*h, 4), "abxy");
  // A negative size is refused with memSCErr, and the size stays at 4, the length left by
  // PtrAndHand appending two bytes to the two that were kept.
  SetHandleSize(h, -1);
  EXPECT_EQ(MemError(), memSCErr);
  EXPECT_EQ(GetHandleSize(h), 4);
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);

  // Even a zero-byte handle gets a non-null master pointer, unlike the NewEmptyHandle case in the
  // refusal test, whose master pointer is null.
  Handle zero = NewHandle(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_NE(*zero, nullptr);
  EXPECT_EQ(GetHandleSize(zero), 0);
  DisposeHandle(zero);
}

TEST(Memory, LockedBlocksNeverMove) {
  Handle h = NewHandle(16);
  HLock(h);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, kHandleLockedMask);
  char *before = *h;
  // 1 << 20 (1 MiB) cannot fit in place, so a locked handle must refuse it with memLockedErr and
  // keep both its master pointer and its 16-byte size; once HUnlock clears the lock, the same
  // growth succeeds.
  SetHandleSize(h, 8);  // shrinking keeps the block where it is
  EXPECT_EQ(MemError(), noErr);
  SetHandleSize(h, 16);
  EXPECT_EQ(MemError(), noErr);
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), memLockedErr);
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 16);
  HUnlock(h);
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), noErr);
  DisposeHandle(h);
}

TEST(Memory, CopiesAreIndependent) {
  Handle h = nullptr;
  ASSERT_EQ(PtrToHand("hello", &h, 5), noErr);
  Handle copy = h;
  ASSERT_EQ(HandToHand(&copy), noErr);
  ASSERT_NE(copy, h);
  (*copy)[0] = 'j';
  EXPECT_EQ(std::string(*h, 5), "hello");
  ASSERT_EQ(HandAndHand(h, copy), noErr);
  EXPECT_EQ(std::string(*copy, size_t(GetHandleSize(copy))), "jellohello");
  EXPECT_EQ(PtrToHand(nullptr, &h, 3), paramErr);
  EXPECT_EQ(PtrToHand("x", nullptr, 1), paramErr);
  DisposeHandle(h);
  DisposeHandle(copy);
}

TEST(Memory, ForeignAndStaleHandlesAreRefused) {
  char *block = nullptr;
  // A handle made from a local pointer was never allocated by the Memory Manager, so each call on
  // it reports memWZErr and SetHandleSize leaves the pointed-to block null.
  Handle foreign = &block;
  EXPECT_EQ(GetHandleSize(foreign), 0);
  EXPECT_EQ(MemError(), memWZErr);
  SetHandleSize(foreign, 10);
  EXPECT_EQ(MemError(), memWZErr);
  EXPECT_EQ(block, nullptr);
  DisposeHandle(foreign);
  EXPECT_EQ(MemError(), memWZErr);
  DisposeHandle(nullptr);
  EXPECT_EQ(MemError(), nilHandleErr);

  Handle h = NewHandle(8);
  DisposeHandle(h);
  DisposeHandle(h);  // a second dispose is refused, not a double free
  EXPECT_EQ(MemError(), memWZErr);

  // An empty handle has a null master pointer, so asking its size gives 0 with nilHandleErr, yet
  // SetHandleSize still gives it a 3-byte block.
  Handle e = NewEmptyHandle();
  EXPECT_EQ(*e, nullptr);
  EXPECT_EQ(GetHandleSize(e), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  SetHandleSize(e, 3);
  EXPECT_EQ(GetHandleSize(e), 3);
  DisposeHandle(e);
}

TEST(Memory, Pointers) {
  Ptr p = NewPtrClear(6);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPtrSize(p), 6);
  // "abc" goes to offsets 1 to 3 and is then moved down one byte over itself, so the expected
  // "abcc" keeps the old 'c' at offset 3.
  BlockMoveData("abc", p + 1, 3);
  BlockMove(p + 1, p, 3);  // overlapping
  EXPECT_EQ(std::string(p, 4), "abcc");
  DisposePtr(p);
  EXPECT_EQ(MemError(), noErr);
  DisposePtr(p);
  EXPECT_EQ(MemError(), memWZErr);
}

}  // namespace
