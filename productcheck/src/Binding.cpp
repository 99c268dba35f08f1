// Binding.cpp: finding ProductLedger beside the host's executable and its entry points by name.
#include "CheckInternal.hpp"

#include <atomic>

namespace {

// The bound ProductLedger bundle: set at the first successful lookup, then kept (never
// released, never reset) for the life of the process. Atomic so that two threads making their
// first calls at once do not race; either one's lookup stays in use.
std::atomic<CFBundleRef> libBundle{nullptr};

// ProductLedger.bundle in the folder that holds the host's executable; NULL when there is none.
CFBundleRef findProductLedger() {
  CFBundleRef main = CFBundleGetMainBundle();
  if (!main) return nullptr;
  CFURLRef executable = CFBundleCopyExecutableURL(main);
  if (!executable) return nullptr;
  CFURLRef folder = CFURLCreateCopyDeletingLastPathComponent(nullptr, executable);
  CFURLRef bundleURL = nullptr;
  if (folder) {
    CFStringRef name = CFStringCreateWithCString(nullptr, "ProductLedger.bundle", kCFStringEncodingASCII);
    if (name) {
      bundleURL = CFURLCreateCopyAppendingPathComponent(nullptr, folder, name, true);
      CFRelease(name);
    }
  }
  CFBundleRef bundle = bundleURL ? CFBundleCreate(nullptr, bundleURL) : nullptr;
  if (bundleURL) CFRelease(bundleURL);
  if (folder) CFRelease(folder);
  CFRelease(executable);
  return bundle;
}

}  // namespace

extern "C" {

PC_EXPORT CFBundleRef GetProductLedger(void) {
  if (CFBundleRef bound = libBundle.load(std::memory_order_acquire)) return bound;
  CFBundleRef found = findProductLedger();
  if (!found) return nullptr;  // not bound: the next call looks again
  CFBundleRef expected = nullptr;
  if (!libBundle.compare_exchange_strong(expected, found, std::memory_order_acq_rel)) {
    // Another thread bound it first; both lookups name the same folder, keep the first.
    CFRelease(found);
    return expected;
  }
  return found;
}

PC_EXPORT void *GetProcAddress(CFBundleRef bundle, const char *name) {
  if (!bundle || !name) return nullptr;
  CFStringRef functionName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
  if (!functionName) return nullptr;
  void *fn = CFBundleGetFunctionPointerForName(bundle, functionName);
  CFRelease(functionName);
  return fn;
}

PC_EXPORT void FreeLibrary(CFBundleRef) {}

}  // extern "C"
