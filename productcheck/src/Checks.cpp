// Checks.cpp: the version and language checks an installer asks before it installs.
#include "CheckInternal.hpp"

#include <CoreFoundation/CFRuntime.hpp>

namespace productcheck {
namespace {

constexpr UInt32 kBit31 = kProductFlagNoCrossNameCheck;
constexpr UInt32 kBit27 = kProductFlagSkipRegion;
constexpr UInt32 kBit26 = kProductFlagSkipLanguage;

// Field comparisons. Keys and names are compared as C strings, bounded by their fields so that
// an unterminated field of a caller's list is never read past.
bool sameKey(const product_info &a, const product_info &b) { return std::strncmp(a.key, b.key, kFieldSize) == 0; }
bool sameName(const product_info &a, const product_info &b) {
  return std::strncmp(a.name, b.name, kFieldSize) == 0;
}

SInt32 versionCode(const product_info &target, const product_info &installed) {
  static constexpr SInt32 kInstalledNewer[3] = {kProductVersionOlderMajor, kProductVersionOlderMinor,
                                                kProductVersionOlderFix};
  static constexpr SInt32 kTargetNewer[3] = {kProductVersionNewerMajor, kProductVersionNewerMinor,
                                             kProductVersionNewerFix};
  for (int i = 0; i < 3; ++i) {
    auto t = static_cast<signed char>(target.version[i]);
    auto r = static_cast<signed char>(installed.version[i]);
    if (t < r) return kInstalledNewer[i];
    if (t > r) return kTargetNewer[i];
  }
  return kProductVersionSame;
}

SInt32 versionResult(SInt32 code) { return (code & kProductVersionDowngradeMask) ? 0 : 1; }
SInt32 languageResult(SInt32 code) { return (code == kProductLanguageNone || code == kProductLanguageCompared) ? 1 : 0; }

// The records the check compares, as product_info, read through ProductLedger: every record
// the count promises, or nothing (a read that returns fewer, a missing entry point or a failed
// allocation all fail).
enum class Gather { Failed, Empty, Read };

// The records of the target's own key.
Gather gatherRelated(CFBundleRef ledger, const product_info &target, CallocArray<product_info> &list, SInt32 &n) {
  auto getCount = lookup<GetCountFn>(ledger, "MCARecGetCount");
  if (!getCount) return Gather::Failed;
  n = getCount(target.key);
  if (n == 0) return Gather::Empty;
  if (n < 0) return Gather::Failed;
  auto arrayRead = lookup<ArrayReadFn>(ledger, "MCARecArrayRead");
  if (!arrayRead) return Gather::Failed;
  CallocArray<MCARec> records;
  if (!records.allocate(static_cast<std::size_t>(n))) return Gather::Failed;
  if (arrayRead(target.key, n, records.get()) != n) return Gather::Failed;
  if (!list.allocate(static_cast<std::size_t>(n))) return Gather::Failed;
  for (SInt32 i = 0; i < n; ++i)
    if (!recordToInfo(target.key, records.get()[i], list.get()[i])) return Gather::Failed;
  return Gather::Read;
}

// The records of every key, each with its own key.
Gather gatherOther(CFBundleRef ledger, CallocArray<product_info> &list, SInt32 &n) {
  auto getAllCount = lookup<GetAllCountFn>(ledger, "MCARecGetAllCount");
  if (!getAllCount) return Gather::Failed;
  n = getAllCount();
  if (n == 0) return Gather::Empty;
  if (n < 0) return Gather::Failed;
  auto allRead = lookup<AllReadFn>(ledger, "MCARecAllRead");
  if (!allRead) return Gather::Failed;
  CallocArray<KeyedRecord> entries;
  if (!entries.allocate(static_cast<std::size_t>(n))) return Gather::Failed;
  if (allRead(n, entries.get()) != n) return Gather::Failed;
  if (!list.allocate(static_cast<std::size_t>(n))) return Gather::Failed;
  for (SInt32 i = 0; i < n; ++i) {
    const KeyedRecord &e = entries.get()[i];
    if (!recordToInfo(e.key, e.rec, list.get()[i])) return Gather::Failed;
  }
  return Gather::Read;
}

enum class Scope { Related, Other };
enum class Kind { Version, Language };

// The four scoped checks differ only in how the records are read and which engine runs. The
// code is written only where a caller can rely on it: 0 up front for the version check of the
// other scope, 0 when nothing is registered, the engine's code once every record was read.
SInt32 scopedCheck(const product_info *target, product_info *out, SInt32 *code, Scope scope, Kind kind) {
  if (!usableTarget(target) || !out || !code) return 0;
  if (scope == Scope::Other && kind == Kind::Version) *code = 0;
  LedgerUse ledger;
  if (!ledger) return 0;
  CallocArray<product_info> list;
  SInt32 n = 0;
  Gather g = scope == Scope::Related ? gatherRelated(ledger.get(), *target, list, n)
                                     : gatherOther(ledger.get(), list, n);
  if (g == Gather::Failed) return 0;
  if (g == Gather::Empty) {
    *code = 0;
    return 1;
  }
  const UInt8 mode = scope == Scope::Related ? 0 : 1;
  if (kind == Kind::Version) {
    SInt32 c = Core_ChkVersionProduct(target, list.get(), n, mode, out);
    *code = c;
    return versionResult(c);
  }
  SInt32 c = Core_ChkLanguageProduct(target, list.get(), n, mode, out);
  *code = c;
  return languageResult(c);
}

}  // namespace
}  // namespace productcheck

using namespace productcheck;

extern "C" {

PC_EXPORT SInt32 Core_ChkVersionProduct(const product_info *target, const product_info *list, SInt32 count,
                                        UInt8 /*mode: not used*/, product_info *out) {
  if (!target || !list || !out || count <= 0) return 0;
  for (SInt32 i = 0; i < count; ++i) {
    const product_info &entry = list[i];
    if (!sameKey(*target, entry) || !sameName(*target, entry)) continue;
    SInt32 code = versionCode(*target, entry);
    std::memcpy(out, &entry, sizeof *out);
    return code;
  }
  return 0;
}

PC_EXPORT SInt32 Core_ChkLanguageProduct(const product_info *target, const product_info *list, SInt32 count,
                                         UInt8 mode, product_info *out) {
  if (!target || !list || !out || count <= 0) return 0;
  SInt32 code = 0;
  for (SInt32 i = 0; i < count; ++i) {
    const product_info &entry = list[i];
    code = 0;
    const bool namesDiffer = !sameName(*target, entry);
    const bool compared = (mode != 0 || sameKey(*target, entry)) &&
                          !((target->flags & kBit31) && (entry.flags & kBit31) && namesDiffer);
    if (!compared) continue;
    // Differently named products may opt out of the region or the language comparison.
    const bool skipRegion = namesDiffer && ((target->flags & kBit27) || (entry.flags & kBit27));
    const bool skipLanguage = namesDiffer && ((target->flags & kBit26) || (entry.flags & kBit26));
    if (!skipRegion && std::strncmp(target->region, entry.region, 3) != 0) code = kProductLanguageRegionDiffers;
    if (!skipLanguage && std::strncmp(target->language, entry.language, 2) != 0)
      code += kProductLanguageLanguageDiffers;
    if (code != 0) {
      std::memcpy(out, &entry, sizeof *out);
      return code;
    }
    code = kProductLanguageCompared;
  }
  // The running code of the last entry: 2 when it was compared, 0 when it was not.
  return code;
}

PC_EXPORT SInt32 ChkVersionRelatedProduct(const product_info *target, product_info *installed, SInt32 *code) {
  PS_GUARD_BEGIN
  return scopedCheck(target, installed, code, Scope::Related, Kind::Version);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 ChkVersionOtherProduct(const product_info *target, product_info *installed, SInt32 *code) {
  PS_GUARD_BEGIN
  return scopedCheck(target, installed, code, Scope::Other, Kind::Version);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 ChkLanguageRelatedProduct(const product_info *target, product_info *conflict, SInt32 *code) {
  PS_GUARD_BEGIN
  return scopedCheck(target, conflict, code, Scope::Related, Kind::Language);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 ChkLanguageOtherProduct(const product_info *target, product_info *conflict, SInt32 *code) {
  PS_GUARD_BEGIN
  return scopedCheck(target, conflict, code, Scope::Other, Kind::Language);
  PS_GUARD_END(0)
}

PC_EXPORT SInt32 ChkVersionProduct(const product_info *target, const char *minimum, product_info *installed,
                                   SInt32 *code) {
  PS_GUARD_BEGIN
  if (!usableTarget(target) || !installed || !code) return 0;
  *code = 0;
  LedgerUse ledger;
  if (!ledger) return 0;
  auto read = lookup<ReadFn>(ledger.get(), "MCARecRead");
  if (!read) return 0;
  MCARec record{};
  std::strcpy(record.name, target->name);
  if (read(target->key, &record) == 0) return 1;  // not registered: nothing to compare with
  product_info registered{};
  if (!recordToInfo(target->key, record, registered)) return 0;
  SInt32 c = Core_ChkVersionProduct(target, &registered, 1, 0, installed);
  *code = c;
  SInt32 result = versionResult(c);
  // The minimum is text in the version field's format, compared over at most 4 bytes.
  if (minimum && std::strncmp(registered.version, minimum, 4) < 0) result = 0;
  return result;
  PS_GUARD_END(0)
}

}  // extern "C"
