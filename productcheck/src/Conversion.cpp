// Conversion.cpp: product_info to and from ProductLedger's MCARec.
#include "CheckInternal.hpp"

namespace productcheck {
namespace {

// Copies a 4-byte character field up to its first zero byte and zero-fills the rest, so a
// byte after a zero never survives the copy.
void copyCharField(char (&dst)[4], const char (&src)[4]) { std::strncpy(dst, src, sizeof dst); }

}  // namespace

bool recordToInfo(const char *key, const MCARec &record, product_info &info) {
  if (!fitsField(key, sizeof info.key) || !fitsField(record.name, sizeof record.name)) return false;
  std::strcpy(info.key, key);
  std::strcpy(info.name, record.name);
  copyCharField(info.language, record.language);
  copyCharField(info.region, record.region);
  copyCharField(info.version, record.version);
  // The flag word is a number: all four bytes, zeros included.
  std::memcpy(&info.flags, &record.information, sizeof info.flags);
  return true;
}

bool infoToRecord(const product_info &info, MCARec &record) {
  if (!fitsField(info.name, sizeof info.name)) return false;
  std::strcpy(record.name, info.name);
  copyCharField(record.language, info.language);
  copyCharField(record.region, info.region);
  copyCharField(record.version, info.version);
  std::memcpy(&record.information, &info.flags, sizeof record.information);
  return true;
}

}  // namespace productcheck

extern "C" {

PC_EXPORT void MCARecToProductInfo(const char *key, const MCARec *record, product_info *info) {
  if (!key || !record || !info) return;
  productcheck::recordToInfo(key, *record, *info);
}

PC_EXPORT void ProductInfoToMCARec(const product_info *info, MCARec *record) {
  if (!info || !record) return;
  productcheck::infoToRecord(*info, *record);
}

}  // extern "C"
