// Bundles.cpp: loading ProductCheck and ProductLedger from beside the tool.
#include "Bundles.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace mcareg {
namespace {

// The folder of the running executable (symbolic links resolved, as the platform's main bundle
// sees it: ProductCheck looks for ProductLedger.bundle in the same folder).
std::string executableFolder() {
  // readlink does not end the buffer with a NUL, so one byte is held back and the returned count
  // sets the length.
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // If the link cannot be read, the current folder is used.
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  // "/opt/x/tool" gives "/opt/x", a file directly under the root gives "/", and a path with no
  // slash gives ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void *open(const std::string &folder, const std::string &name, std::string &err) {
  // The loaded file is the executable inside the bundle's Contents/MacOS folder, and it has the
  // same name as the bundle.
  std::string exe = folder + "/" + name + ".bundle/Contents/MacOS/" + name;
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here and not at the
  // first call. RTLD_LOCAL keeps the bundle's symbols out of the global namespace.
  void *h = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char *why = dlerror();
    err = "cannot load " + name + ".bundle from " + folder + " (" + (why ? why : "unknown error") +
          "); the tool must sit beside ProductCheck.bundle and ProductLedger.bundle";
  }
  return h;
}

template <class Fn>
bool bind(void *h, const char *bundle, const char *name, Fn &fn, std::string &err) {
  // Fn may be any function pointer type, and on failure fn is set to null.
  fn = reinterpret_cast<Fn>(dlsym(h, name));
  if (!fn) err = std::string(bundle) + ".bundle has no entry point \"" + name + "\"";
  return fn != nullptr;
}

}  // namespace

// On failure err holds the message of the first step that failed, and false is returned.
bool loadBundles(Bundles &b, std::string &err) {
  b.folder = executableFolder();
  void *check = open(b.folder, "ProductCheck", err);
  if (!check) return false;
  void *ledger = open(b.folder, "ProductLedger", err);
  if (!ledger) return false;
  ProductCheck &c = b.check;
  ProductLedger &l = b.ledger;
  const char *pc = "ProductCheck", *pl = "ProductLedger";
  // The && chain stops at the first missing entry point, so only that name is reported and the
  // pointers after it are never assigned.
  return bind(check, pc, "ChkVersionProduct", c.versionProduct, err) &&
         bind(check, pc, "ChkVersionRelatedProduct", c.versionRelated, err) &&
         bind(check, pc, "ChkVersionOtherProduct", c.versionOther, err) &&
         bind(check, pc, "ChkLanguageRelatedProduct", c.languageRelated, err) &&
         bind(check, pc, "ChkLanguageOtherProduct", c.languageOther, err) &&
         bind(check, pc, "ReadProductInfo", c.read, err) && bind(check, pc, "WriteProductInfo", c.write, err) &&
         bind(check, pc, "DeleteProductInfo", c.remove, err) && bind(check, pc, "WriteProductPath", c.writePath, err) &&
         bind(ledger, pl, "MCARootCopyFromFile", l.rootCopyFromFile, err) &&
         bind(ledger, pl, "MCARootSaveToFile", l.rootSave, err) &&
         bind(ledger, pl, "MCARecSetValueFromDictionary", l.recordFromDictionary, err) &&
         bind(ledger, pl, "MCADictionaryIsValid", l.isValid, err) &&
         bind(ledger, pl, "MCADictionaryIsValidAppInfo", l.isValidAppInfo, err) &&
         bind(ledger, pl, "MCARecAllDelete", l.deleteKey, err) &&
         bind(ledger, pl, "CFStringCopyHFSCreator", l.copyCreator, err) &&
         bind(ledger, pl, "CFURLCreateFromFindFolder", l.findFolder, err);
}

}  // namespace mcareg
