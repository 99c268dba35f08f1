// conversion_test.cpp: ProductCheck's record conversions and its refusal of NULL arguments,
// through the loaded bundle (dlopen of build/bundles/ProductCheck.bundle, as a host does).
#include <ProductCheck/ProductCheck.h>
#include <ProductLedger/ProductLedger.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/support.h"

namespace {

using testsupport::Guarded;

class ProductCheckBundle : public ::testing::Test {
 protected:
  // The function-local static makes dlopen run once per process, on first use. A failed load
  // leaves a null handle that every later lookup sees, with no retry. RTLD_LOCAL keeps the
  // bundle's symbols out of the global namespace, so each export is reached only through dlsym on
  // this handle.
  static void *handle() {
    static void *h = dlopen(testsupport::bundleExecutable("ProductCheck").c_str(), RTLD_NOW | RTLD_LOCAL);
    return h;
  }
  // Resolves one export by name and casts it to Fn without any check, so Fn must match the
  // export's real signature. A missing bundle or symbol is only a non-fatal expectation failure
  // and yields null, so the test goes on and fails again only if it calls that pointer.
  template <class Fn>
  static Fn fn(const char *name) {
    EXPECT_NE(handle(), nullptr) << dlerror();
    auto f = reinterpret_cast<Fn>(handle() ? dlsym(handle(), name) : nullptr);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
};

// Byte preset into every output buffer: a region still all kFill after a call was never written.
constexpr unsigned char kFill = 0xEE;

// True when each of the n bytes equals kFill; n of zero gives true.
bool allFill(const unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != kFill) return false;
  return true;
}

// Each 4-byte text field is cut at its first zero and zero-filled after it, so "e\0nZ" comes out
// as "e" and three zeros. The version, which has no zero byte, keeps all four bytes, and the
// reserved bytes must keep the fill.
TEST_F(ProductCheckBundle, RecordToProductInfoCopiesFieldsUpToTheirFirstZero) {
  auto toInfo = fn<void (*)(const char *, const MCARec *, product_info *)>("MCARecToProductInfo");
  MCARec rec{};
  std::strcpy(rec.name, "Lumenfold");
  std::memcpy(rec.region, "US\0X", 4);
  std::memcpy(rec.language, "e\0nZ", 4);
  std::memcpy(rec.version, "421b", 4);
  rec.information = 0x08000000;  // zero bytes in the flag word are copied too
  // The record's reserved bytes differ from kFill, so any copy of them into the output would break
  // the allFill test below.
  std::memset(rec.reserved, 0x11, sizeof rec.reserved);
  Guarded out(sizeof(product_info), kFill);
  toInfo("Pixelwright", &rec, reinterpret_cast<product_info *>(out.data()));
  auto *p = reinterpret_cast<product_info *>(out.data());
  EXPECT_STREQ(p->key, "Pixelwright");
  EXPECT_STREQ(p->name, "Lumenfold");
  EXPECT_EQ(std::memcmp(p->region, "US\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(p->language, "e\0\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(p->version, "421b", 4), 0);
  EXPECT_EQ(p->flags, 0x08000000u);
  EXPECT_TRUE(allFill(p->reserved, sizeof p->reserved)) << "reserved bytes were written";
  EXPECT_TRUE(out.guardIntact());
}

// The same cut at the first zero in the other direction. "JP\0N" keeps only JP, while "ja" and
// "420", set without terminators into a zeroed product_info, come out zero-padded to four bytes.
TEST_F(ProductCheckBundle, ProductInfoToRecordLeavesTheRecordsReservedBytes) {
  auto toRec = fn<void (*)(const product_info *, MCARec *)>("ProductInfoToMCARec");
  product_info in{};
  std::strcpy(in.key, "Lumenfold");
  std::strcpy(in.name, "Lumenfold");
  std::memcpy(in.region, "JP\0N", 4);
  std::memcpy(in.language, "ja", 2);
  std::memcpy(in.version, "420", 3);
  // Only the top bit is set, so a truncated or byte-swapped copy of the flag word would not
  // compare equal.
  in.flags = 0x80000000u;
  Guarded out(sizeof(MCARec), kFill);
  toRec(&in, reinterpret_cast<MCARec *>(out.data()));
  auto *r = reinterpret_cast<MCARec *>(out.data());
  EXPECT_STREQ(r->name, "Lumenfold");
  EXPECT_EQ(std::memcmp(r->region, "JP\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(r->language, "ja\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(r->version, "420\0", 4), 0);
  EXPECT_EQ(r->information, 0x80000000u);
  EXPECT_TRUE(allFill(r->reserved, sizeof r->reserved));
  EXPECT_TRUE(out.guardIntact());
}

// A key or name without its terminator inside 32 bytes is refused rather than copied past the
// field; NULL arguments do nothing.
TEST_F(ProductCheckBundle, ConversionsRefuseWhatDoesNotFitAndNull) {
  auto toInfo = fn<void (*)(const char *, const MCARec *, product_info *)>("MCARecToProductInfo");
  auto toRec = fn<void (*)(const product_info *, MCARec *)>("ProductInfoToMCARec");
  MCARec rec{};
  std::strcpy(rec.name, "Lumenfold");
  // 32 characters plus the terminator need 33 bytes, one more than the key field, so this key must
  // be refused.
  const std::string longKey(32, 'k');
  Guarded out(sizeof(product_info), kFill);
  auto *p = reinterpret_cast<product_info *>(out.data());
  toInfo(longKey.c_str(), &rec, p);
  // With no zero byte anywhere in the name field, the length test fails before any byte is copied.
  std::memset(rec.name, 'n', sizeof rec.name);  // unterminated name
  toInfo("Lumenfold", &rec, p);
  toInfo(nullptr, &rec, p);
  toInfo("Lumenfold", nullptr, p);
  toInfo("Lumenfold", &rec, nullptr);
  // The check runs after all five calls, so a partial write by any one of them breaks it.
  EXPECT_TRUE(allFill(out.data(), out.size()));

  product_info in{};
  std::memset(in.name, 'n', sizeof in.name);
  Guarded recOut(sizeof(MCARec), kFill);
  toRec(&in, reinterpret_cast<MCARec *>(recOut.data()));
  toRec(nullptr, reinterpret_cast<MCARec *>(recOut.data()));
  toRec(&in, nullptr);
  EXPECT_TRUE(allFill(recOut.data(), recOut.size()));
  EXPECT_TRUE(out.guardIntact() && recOut.guardIntact());
}

// Every export tests its pointers before anything else: 0, and nothing written.
TEST_F(ProductCheckBundle, NullArgumentsFailWithoutWriting) {
  // Key and name fit their fields, so each failure below comes only from the null pointer in that
  // call.
  product_info t{};
  std::strcpy(t.key, "Lumenfold");
  std::strcpy(t.name, "Lumenfold");
  product_info out;
  std::memset(&out, kFill, sizeof out);
  // Sentinel for the code. Any write to it, even the zero ChkVersionOtherProduct stores before it
  // reads records, would change it, so the final check shows the pointer tests come first.
  SInt32 code = 0x5EA1C0DE;
  using Check = SInt32 (*)(const product_info *, product_info *, SInt32 *);
  for (const char *name : {"ChkVersionRelatedProduct", "ChkVersionOtherProduct", "ChkLanguageRelatedProduct",
                           "ChkLanguageOtherProduct"}) {
    auto check = fn<Check>(name);
    EXPECT_EQ(check(nullptr, &out, &code), 0) << name;
    EXPECT_EQ(check(&t, nullptr, &code), 0) << name;
    EXPECT_EQ(check(&t, &out, nullptr), 0) << name;
  }
  auto version = fn<SInt32 (*)(const product_info *, const char *, product_info *, SInt32 *)>("ChkVersionProduct");
  EXPECT_EQ(version(nullptr, "420", &out, &code), 0);
  EXPECT_EQ(version(&t, "420", nullptr, &code), 0);
  EXPECT_EQ(version(&t, "420", &out, nullptr), 0);
  auto read = fn<SInt32 (*)(const char *, const char *, product_info *)>("ReadProductInfo");
  EXPECT_EQ(read(nullptr, "Lumenfold", &out), 0);
  EXPECT_EQ(read("Lumenfold", nullptr, &out), 0);
  EXPECT_EQ(read("Lumenfold", "Lumenfold", nullptr), 0);
  auto write = fn<SInt32 (*)(const product_info *, product_info *)>("WriteProductInfo");
  EXPECT_EQ(write(nullptr, &out), 0);
  EXPECT_EQ(write(&t, nullptr), 0);
  auto del = fn<SInt32 (*)(const char *, const char *)>("DeleteProductInfo");
  EXPECT_EQ(del(nullptr, "Lumenfold"), 0);
  EXPECT_EQ(del("Lumenfold", nullptr), 0);
  auto path = fn<SInt32 (*)(const char *, const char *, const FSSpec *, const OSType *)>("WriteProductPath");
  FSSpec spec{};
  OSType creator = 0x54764C66;  // 'TvLf'
  EXPECT_EQ(path(nullptr, "Lumenfold", &spec, &creator), 0);
  EXPECT_EQ(path("Lumenfold", nullptr, &spec, &creator), 0);
  EXPECT_EQ(path("Lumenfold", "Lumenfold", nullptr, &creator), 0);
  EXPECT_EQ(path("Lumenfold", "Lumenfold", &spec, nullptr), 0);
  auto coreVersion = fn<SInt32 (*)(const product_info *, const product_info *, SInt32, UInt8, product_info *)>(
      "Core_ChkVersionProduct");
  auto coreLanguage = fn<SInt32 (*)(const product_info *, const product_info *, SInt32, UInt8, product_info *)>(
      "Core_ChkLanguageProduct");
  for (auto core : {coreVersion, coreLanguage}) {
    EXPECT_EQ(core(nullptr, &t, 1, 0, &out), 0);
    EXPECT_EQ(core(&t, nullptr, 1, 0, &out), 0);
    EXPECT_EQ(core(&t, &t, 1, 0, nullptr), 0);
    // Counts of 0 and -1 with every pointer valid reach only the count <= 0 guard.
    EXPECT_EQ(core(&t, &t, 0, 1, &out), 0);
    EXPECT_EQ(core(&t, &t, -1, 1, &out), 0);
  }
  // A null bundle must give a null address rather than a lookup.
  EXPECT_EQ(fn<void *(*)(CFBundleRef, const char *)>("GetProcAddress")(nullptr, "MCARecRead"), nullptr);
  // These two checks come last and cover every call above together.
  EXPECT_EQ(code, 0x5EA1C0DE);
  EXPECT_TRUE(allFill(reinterpret_cast<unsigned char *>(&out), sizeof out));
}

}  // namespace
