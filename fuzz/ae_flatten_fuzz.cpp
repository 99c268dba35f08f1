// ae_flatten_fuzz.cpp: arbitrary bytes as a flattened descriptor, and as the data of a list,
// record and Apple event, read through the public calls.
//
// Besides memory safety, checks that a flattened descriptor the reader accepts flattens back
// to exactly the same bytes, that a refused one leaves the null descriptor, and that every
// item of an accepted list, record or event can be fetched, sized and coerced without a
// failure other than the documented codes.
#include <CoreServices/CoreServices.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "ae_flatten_fuzz: %s\n", what);
  std::abort();
}

// Fetches, sizes and coerces every item, descending into the items that are lists, records or
// events themselves. A checked descriptor (one the reader accepted) nests no deeper than the
// cap; raw data is walked only that far.
void walk(const AEDesc &desc, int depth, bool checked) {
  if (!checked && depth > kAEMaxFlattenedDepth) return;
  long count = 0;
  OSErr err = AECountItems(&desc, &count);
  if (err != noErr) {
    if (err != errAECorruptData && err != errAEWrongDataType) broken("an unexpected count failure");
    return;
  }
  if (depth > kAEMaxFlattenedDepth) broken("nesting deeper than the reader admits");
  for (long i = 1; i <= count; ++i) {
    AEKeyword key = 0;
    AEDesc item;
    if (AEGetNthDesc(&desc, i, typeWildCard, &key, &item) != noErr) broken("a counted item cannot be fetched");
    DescType type = 0;
    Size size = -1;
    if (AESizeOfNthItem(&desc, i, &type, &size) != noErr || type != item.descriptorType ||
        size != AEGetDescDataSize(&item))
      broken("an item's size disagrees with the item");
    for (DescType to : {typeChar, typeSInt32, typeBoolean, typeAEList}) {
      AEDesc coerced;
      OSErr c = AECoerceDesc(&item, to, &coerced);
      if (c != noErr && c != errAECoercionFail && c != errAECorruptData) broken("an unexpected coercion failure");
      AEDisposeDesc(&coerced);
    }
    walk(item, depth + 1, checked);
    AEDisposeDesc(&item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x100000) return 0;
  AEDesc desc;
  OSStatus err = AEUnflattenDescFromBuffer(data, Size(size), &desc);
  if (err != noErr) {
    if (err != errAECorruptData) broken("an unexpected unflatten failure");
    if (desc.descriptorType != typeNull || desc.dataHandle) broken("a refused input left a descriptor");
  } else {
    if (AESizeOfFlattenedDesc(&desc) != Size(size)) broken("an accepted descriptor flattens to another size");
    std::string again(size, '\0');
    Size actual = 0;
    if (AEFlattenDesc(&desc, again.data(), Size(size), &actual) != noErr || actual != Size(size) ||
        std::memcmp(again.data(), data, size) != 0)
      broken("an accepted descriptor does not flatten back to its bytes");
    walk(desc, 1, true);
    AEDisposeDesc(&desc);
  }
  // The same bytes as the data of each kind of composite: read, never trusted.
  for (DescType kind : {typeAEList, typeAERecord, typeAppleEvent}) {
    AEDesc raw;
    if (AECreateDesc(kind, data, Size(size), &raw) != noErr) broken("no descriptor for the input");
    walk(raw, 1, false);
    AEDisposeDesc(&raw);
  }
  return 0;
}
