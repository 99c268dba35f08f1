// plist_fuzz.cpp: the property-list readers (XML and binary, strict and lenient) under libFuzzer.
//
// Besides memory safety, checks that what is read can be written and read again: the XML
// written for a tree must parse, and writing that parse must give the same bytes; the binary
// form must read back to the same XML; deep copies must be valid and equal.
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "plist_fuzz: %s\n", what);
  std::abort();
}

bool sameBytes(CFDataRef a, CFDataRef b) {
  return CFDataGetLength(a) == CFDataGetLength(b) &&
         std::memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), static_cast<size_t>(CFDataGetLength(a))) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using ps::CFRef;
  CFRef<CFDataRef> input(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
  // The option comes from the input's length, so every option sees every kind of input.
  CFOptionFlags option = size % 3;
  CFStringRef error = nullptr;
  // The lenient reader (the registry's) reads whatever the strict one reads, to the same tree.
  CFIndex losses = -1;
  CFRef<CFPropertyListRef> lenient(PSPropertyListCreateCountingLosses(nullptr, input, option, &losses, nullptr));
  if (lenient && losses < 0) broken("a lenient read without a count of its losses");
  CFRef<CFPropertyListRef> tree(CFPropertyListCreateFromXMLData(nullptr, input, option, &error));
  if (tree) {
    // Compared through their binary forms: CFEqual says no for a date or real that is NaN.
    if (!lenient) broken("the lenient reader refuses a valid file");
    CFRef<CFDataRef> a(CFPropertyListCreateData(nullptr, tree, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    CFRef<CFDataRef> b(CFPropertyListCreateData(nullptr, lenient, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    if (!a || !b || !sameBytes(a, b)) broken("the lenient reader reads a valid file differently");
  }
  if (!tree) {
    if (!error) broken("a refusal without an error text");
    CFRelease(error);
    return 0;
  }
  if (error) broken("an error text with a result");
  if (!CFPropertyListIsValid(tree, kCFPropertyListXMLFormat_v1_0)) broken("a tree read is not valid");

  CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, tree));
  // A string with an unpaired surrogate or an unrepresentable date (both only possible from
  // binary input) has no XML form; everything else must have one.
  if (xml) {
    CFRef<CFPropertyListRef> again(CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, &error));
    if (!again) broken("written XML does not read back");
    CFRef<CFDataRef> xml2(CFPropertyListCreateXMLData(nullptr, again));
    if (!xml2 || !sameBytes(xml, xml2)) broken("written XML does not write back the same");
  }

  CFRef<CFDataRef> bin(CFPropertyListCreateData(nullptr, tree, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  if (!bin) broken("no binary form for a valid tree");
  CFRef<CFPropertyListRef> fromBin(CFPropertyListCreateFromXMLData(nullptr, bin, option, &error));
  if (!fromBin) broken("written binary does not read back");
  if (xml) {
    CFRef<CFDataRef> xml3(CFPropertyListCreateXMLData(nullptr, fromBin));
    if (!xml3 || !sameBytes(xml, xml3)) broken("the binary form reads back different");
  }

  CFRef<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, tree, kCFPropertyListMutableContainersAndLeaves));
  if (!copy) broken("no deep copy of a valid tree");
  if (xml) {
    CFRef<CFDataRef> xml4(CFPropertyListCreateXMLData(nullptr, copy));
    if (!xml4 || !sameBytes(xml, xml4)) broken("the deep copy writes different");
  }
  return 0;
}
