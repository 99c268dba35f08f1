// alias_record_fuzz.cpp: arbitrary bytes as an alias record, resolved through the public calls.
//
// The bytes go into a Memory Manager handle (PtrToHand) and through
// FSResolveAliasWithMountFlags, the low two bits of the first byte (the caller's type, which
// the record leaves free) choosing the mount flags. A record may well resolve to some item.
// Besides memory safety, checks that resolution answers only noErr, paramErr or fnfErr, never
// changes the record's bytes, writes the reference only on success, that an accepted record's
// size is its handle's, and that an item found can be named again by an alias of its own.
#include <CoreServices/Aliases.h>
#include <CoreServices/CoreServices.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "alias_record_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x10000) return 0;
  Handle h = nullptr;
  if (PtrToHand(data, &h, long(size)) != noErr || !h) broken("no handle for the input");
  AliasHandle alias = reinterpret_cast<AliasHandle>(h);
  const unsigned long flags = size > 0 ? (data[0] & 3u) : 0;

  FSRef target;
  std::memset(&target, 0xA5, sizeof target);
  Boolean changed = 2;
  OSErr err = FSResolveAliasWithMountFlags(nullptr, alias, &target, &changed, flags);
  if (err != noErr && err != paramErr && err != fnfErr) broken("an unexpected result");
  if (GetHandleSize(h) != Size(size) || (size && std::memcmp(*h, data, size) != 0))
    broken("resolution changed the record");
  if (err != paramErr && GetAliasSize(alias) != Size(size)) broken("an accepted record's size is not its handle's");

  if (err != noErr) {
    for (UInt8 b : target.hidden)
      if (b != 0xA5) broken("a failed resolution wrote the reference");
    if (changed != 2) broken("a failed resolution set wasChanged");
  } else {
    if (changed > 1) broken("wasChanged is no Boolean");
    UInt8 path[4096];
    if (FSRefMakePath(&target, path, sizeof path) != noErr) broken("the item found has no path");
    // What was found can be recorded and found again, unchanged.
    AliasHandle again = nullptr;
    if (FSNewAlias(nullptr, &target, &again) != noErr) broken("no alias of the item found");
    FSRef second;
    Boolean changedAgain = 2;
    OSErr err2 = FSResolveAlias(nullptr, again, &second, &changedAgain);
    // The item may be replaced between the calls by something else on the machine; only a
    // result for the same item must say it is unchanged.
    if (err2 == noErr && FSCompareFSRefs(&target, &second) == noErr && changedAgain)
      broken("a fresh alias of the item found reports a change");
    DisposeHandle(reinterpret_cast<Handle>(again));
  }
  DisposeHandle(h);
  return 0;
}
