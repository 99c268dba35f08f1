// Records.cpp: reading, registering, removing and locating the product's own registry entry.
#include "CheckInternal.hpp"

#include <CoreFoundation/CFRuntime.hpp>

using namespace productcheck;

extern "C" {

PC_EXPORT SInt32 ReadProductInfo(const char *key, const char *name, product_info *info) {
  PS_GUARD_BEGIN
  if (!key || !name || !info) return 0;
  // The key lands in the 32-byte key field; a longer one is refused rather than cut.
  if (!fitsField(key, kFieldSize) || !fitsField(name, kFieldSize)) return 0;
  LedgerUse ledger;
  if (!ledger) return 0;
  auto readWithApp = lookup<ReadWithAppFn>(ledger.get(), "MCARecReadWithApp");
  if (!readWithApp) return 0;
  KeyedRecord entry{};
  SInt32 result = readWithApp(key, name, &entry);
  if (result != 0 && !recordToInfo(key, entry.rec, *info)) return 0;
  return result;
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 WriteProductInfo(const product_info *info, product_info *previous) {
  PS_GUARD_BEGIN
  if (!usableTarget(info) || !previous) return 0;
  // The record registered so far, for the caller; there may be none.
  (void)ReadProductInfo(info->key, info->name, previous);
  LedgerUse ledger;
  if (!ledger) return 0;
  auto write = lookup<WriteFn>(ledger.get(), "MCARecWrite");
  if (!write) return 0;
  MCARec record{};
  if (!infoToRecord(*info, record)) return 0;
  return write(info->key, &record);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 DeleteProductInfo(const char *key, const char *name) {
  PS_GUARD_BEGIN
  if (!key || !name || !fitsField(name, kFieldSize)) return 0;
  LedgerUse ledger;
  if (!ledger) return 0;
  auto remove = lookup<DeleteFn>(ledger.get(), "MCARecDelete");
  if (!remove) return 0;
  MCARec record{};
  std::strcpy(record.name, name);
  return remove(key, &record);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 WriteProductPath(const char *key, const char *name, const struct FSSpec *application,
                                  const OSType *creator) {
  PS_GUARD_BEGIN
  if (!key || !name || !application || !creator) return 0;
  LedgerUse ledger;
  if (!ledger) return 0;
  // The block holds the creator code most significant byte first, as the registry reads it,
  // whatever this host's byte order; then the file specification as it is.
  UInt8 block[kAppInfoSize];
  const OSType code = *creator;
  block[0] = static_cast<UInt8>(code >> 24);
  block[1] = static_cast<UInt8>(code >> 16);
  block[2] = static_cast<UInt8>(code >> 8);
  block[3] = static_cast<UInt8>(code);
  std::memcpy(block + 4, application, kFileSpecSize);
  auto writeAppInfo = lookup<WriteAppInfoFn>(ledger.get(), "MCARecWriteAppInfo");
  if (!writeAppInfo) return 0;
  return writeAppInfo(key, name, block) != 0 ? 1 : 0;
  PS_GUARD_END(0)
}

}  // extern "C"
