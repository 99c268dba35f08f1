// method_types_fuzz.cpp: arbitrary text as method type encodings, the format that
// class_addMethod takes from C hosts and that every typed send is checked against.
//
// The input is split at the first newline into the encoding a method is registered with and
// the encoding a send arrives with. Besides memory safety, checks that the parser and the
// send check agree: an encoding fits itself exactly when it is well formed, text that is not
// well formed fits nothing, and the C face registers exactly the well-formed encodings and
// reads them back unchanged. Registration is append-only (methods live as long as the
// process), so only one input in 256 goes through it, to keep a long run's memory bounded.
#include <Foundation/Foundation.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "method_types_fuzz: %s\n", what);
  std::abort();
}

void neverCalled() { broken("a send reached the implementation"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t cut = input.find('\n');
  std::string method = input.substr(0, cut);
  std::string sender = cut == std::string::npos ? method : input.substr(cut + 1);
  if (method.find('\0') != std::string::npos || sender.find('\0') != std::string::npos) return 0;

  bool methodOK = ps::rt::validTypes(method.c_str());
  bool senderOK = ps::rt::validTypes(sender.c_str());
  int fixed = -7;
  if (ps::rt::typesFit(method.c_str(), method.c_str(), &fixed) != methodOK) broken("self-fit differs from validity");
  bool fits = ps::rt::typesFit(sender.c_str(), method.c_str(), &fixed);
  if (fits && (!methodOK || !senderOK)) broken("a malformed encoding fits");
  if (fits && fixed < -1) broken("a fit without its argument count");

  static unsigned long serial = 0;
  if (++serial % 256 != 0) return 0;
  static Class cls = objc_allocateClassPair(NSObject::class_(), "FuzzTypes", 0);
  if (!cls) broken("no class");
  SEL sel = sel_registerName(("probe" + std::to_string(serial)).c_str());
  BOOL added = class_addMethod(cls, sel, reinterpret_cast<IMP>(&neverCalled), method.c_str());
  Method m = class_getInstanceMethod(cls, sel);
  if (bool(added) != methodOK) broken("class_addMethod disagrees with the parser");
  if (!added) {
    if (m) broken("a refused encoding was registered");
    return 0;
  }
  if (!m || method != method_getTypeEncoding(m)) broken("an accepted encoding does not read back");
  // The check a send makes before calling: it passes or raises, and never calls anything.
  id obj = ps::send<id>(cls, "new");
  try {
    IMP imp = ps::rt::resolve(obj, nullptr, sel, ps::rt::internTypes(sender), &fixed);
    if (imp != reinterpret_cast<IMP>(&neverCalled)) broken("resolve answered another implementation");
    if (!fits) broken("resolve let through what does not fit");
  } catch (const NSException &) {
    if (fits) broken("resolve refused what fits");
  }
  obj->release();
  return 0;
}
