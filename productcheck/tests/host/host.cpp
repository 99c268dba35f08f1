// host.cpp: an installer-like host for the end-to-end tests of ProductCheck.
//
// It loads ProductCheck (the bundle executable named by argv[1]) with dlopen, as any host does,
// and answers one line on stdout for each command line read from stdin, so a test can change the
// file system between two calls of the same process. Arguments are "-" for NULL or "x:<hex>" for
// bytes (a product_info is 88 bytes; a C string gets its terminator added). Out-parameters are
// preset with sentinels and followed by guard areas, and the reply says what was written:
//
//   ChkVersionProduct x:<target> x:<minimum>|-   ->  ret=1 out=<hex>|untouched code=16384|untouched guard=ok
//   ReadProductInfo x:<key> x:<name>            ->  ret=0 out=untouched guard=ok
//   WriteProductPath x:<key> x:<name> x:<path> <creator as 8 hex digits>
//
// The host's main bundle is the Host.app it is copied into, so ProductCheck looks for
// ProductLedger.bundle in Host.app/Contents/MacOS.
#include <ProductCheck/ProductCheck.h>

#include <CoreServices/CoreServices.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

constexpr unsigned char kOutFill = 0xEE;
constexpr SInt32 kCodeSentinel = 0x5EA1C0DE;

void *handle = nullptr;

template <class Fn>
Fn sym(const char *name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

std::string hex(const unsigned char *p, std::size_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// "-" is NULL; "x:<hex>" is the bytes.
std::optional<std::string> bytesArg(const std::string &tok) {
  if (tok == "-") return std::nullopt;
  std::string out;
  for (std::size_t i = 2; i + 1 < tok.size(); i += 2) out += static_cast<char>(std::stoi(tok.substr(i, 2), nullptr, 16));
  return out;
}

// A C string argument: NULL, or the bytes kept alive in store with a terminator.
const char *cstr(const std::string &tok, std::string &store) {
  auto b = bytesArg(tok);
  if (!b) return nullptr;
  store = *b;
  return store.c_str();
}

// A product_info argument, in a guarded buffer of its own.
const product_info *info(const std::string &tok, testsupport::Guarded &store) {
  auto b = bytesArg(tok);
  if (!b) return nullptr;
  std::memcpy(store.data(), b->data(), std::min(b->size(), sizeof(product_info)));
  return reinterpret_cast<const product_info *>(store.data());
}

struct Outs {
  testsupport::Guarded out{sizeof(product_info), kOutFill};
  SInt32 code = kCodeSentinel;
  bool usesCode = false;
  bool usesOut = false;
  product_info *info() {
    usesOut = true;
    return reinterpret_cast<product_info *>(out.data());
  }
  SInt32 *codePtr() {
    usesCode = true;
    return &code;
  }
  std::string reply(SInt32 ret) {
    std::ostringstream s;
    s << "ret=" << ret;
    if (usesOut) {
      bool untouched = true;
      for (std::size_t i = 0; i < out.size(); ++i) untouched = untouched && out.data()[i] == kOutFill;
      s << " out=" << (untouched ? std::string("untouched") : hex(out.data(), out.size()));
    }
    if (usesCode) s << " code=" << (code == kCodeSentinel ? std::string("untouched") : std::to_string(code));
    s << " guard=" << (out.guardIntact() ? "ok" : "broken");
    return s.str();
  }
};

using CheckFn = SInt32 (*)(const product_info *, product_info *, SInt32 *);

std::string run(const std::vector<std::string> &a) {
  if (a.empty()) return "error=empty";
  const std::string &cmd = a[0];
  auto need = [&](std::size_t n) { return a.size() == n + 1; };
  Outs o;
  testsupport::Guarded in(sizeof(product_info));
  std::string s1, s2, s3;
  if (cmd == "ChkVersionProduct" && need(2)) {
    auto fn = sym<SInt32 (*)(const product_info *, const char *, product_info *, SInt32 *)>(cmd.c_str());
    return o.reply(fn(info(a[1], in), cstr(a[2], s1), o.info(), o.codePtr()));
  }
  if ((cmd == "ChkVersionRelatedProduct" || cmd == "ChkVersionOtherProduct" || cmd == "ChkLanguageRelatedProduct" ||
       cmd == "ChkLanguageOtherProduct") &&
      need(1)) {
    auto fn = sym<CheckFn>(cmd.c_str());
    return o.reply(fn(info(a[1], in), o.info(), o.codePtr()));
  }
  if (cmd == "ReadProductInfo" && need(2)) {
    auto fn = sym<SInt32 (*)(const char *, const char *, product_info *)>(cmd.c_str());
    return o.reply(fn(cstr(a[1], s1), cstr(a[2], s2), o.info()));
  }
  if (cmd == "WriteProductInfo" && need(1)) {
    auto fn = sym<SInt32 (*)(const product_info *, product_info *)>(cmd.c_str());
    return o.reply(fn(info(a[1], in), o.info()));
  }
  if (cmd == "DeleteProductInfo" && need(2)) {
    auto fn = sym<SInt32 (*)(const char *, const char *)>(cmd.c_str());
    return o.reply(fn(cstr(a[1], s1), cstr(a[2], s2)));
  }
  if (cmd == "WriteProductPath" && need(4)) {
    // The file specification is made in this process: its directory ID belongs to this
    // process's tables, as an installer's would.
    const char *path = cstr(a[3], s3);
    FSSpec spec{};
    FSRef ref;
    if (!path || FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &ref, nullptr) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
      return "error=nospec";
    OSType creator = static_cast<OSType>(std::stoul(a[4], nullptr, 16));
    auto fn = sym<SInt32 (*)(const char *, const char *, const FSSpec *, const OSType *)>(cmd.c_str());
    return o.reply(fn(cstr(a[1], s1), cstr(a[2], s2), &spec, &creator));
  }
  return "error=unknown command " + cmd;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host <ProductCheck executable>\n");
    return 2;
  }
  handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string t; in >> t;) args.push_back(t);
    std::cout << run(args) << std::endl;
  }
  return 0;
}
