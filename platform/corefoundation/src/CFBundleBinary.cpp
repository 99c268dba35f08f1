// CFBundleBinary.cpp: loading a bundle's code and looking names up in it.
//
// Code is loaded once, with dlopen(RTLD_NOW | RTLD_LOCAL), and never unloaded: pointers
// handed out stay valid for the life of the process. Names are looked up with dlsym on the
// bundle's own handle, so that the same name in two bundles resolves to each one's own.
#include "CFBundleInternal.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>

void *ps::bundle::openProgram() { return dlopen(nullptr, RTLD_NOW); }

bool __CFBundle::loadCode() {
  if (codeLoaded()) return true;
  std::lock_guard<std::mutex> g(lock_);
  if (handle_.load(std::memory_order_acquire)) return true;
  std::string exe = executablePath();
  struct stat st;
  if (exe.empty() || stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a bundle without code
  void *h = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (!loadFailed_) {
      loadFailed_ = true;
      const char *why = dlerror();
      fprintf(stderr, "CFBundle: cannot load the code of %s: %s\n", path().c_str(), why ? why : "unknown error");
    }
    return false;
  }
  handle_.store(h, std::memory_order_release);
  return true;
}

void *__CFBundle::symbol(CFStringRef name) {
  auto n = ps::utf8(name);
  if (!n || n->empty() || !loadCode()) return nullptr;
  return dlsym(handle_.load(std::memory_order_acquire), n->c_str());
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return false;
  PS_GUARD_BEGIN
  return b->loadCode();
  PS_GUARD_END(false)
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  return b && b->codeLoaded();
}

void CFBundleUnloadExecutable(CFBundleRef) {}

void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b || !functionName) return nullptr;
  PS_GUARD_BEGIN
  return b->symbol(functionName);
  PS_GUARD_END(nullptr)
}

void *CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName) {
  return CFBundleGetFunctionPointerForName(bundle, symbolName);
}

namespace {

void lookUpAll(CFBundleRef bundle, CFArrayRef names, void *table[]) {
  if (!names || !table) return;
  CFIndex n = CFArrayGetCount(names);
  __CFBundle *b = ps::bundle::asBundle(bundle);
  for (CFIndex i = 0; i < n; ++i) {
    CFTypeRef name = CFArrayGetValueAtIndex(names, i);
    table[i] = b && name && CFGetTypeID(name) == CFStringGetTypeID() ? b->symbol(static_cast<CFStringRef>(name)) : nullptr;
  }
}

}  // namespace

void CFBundleGetFunctionPointersForNames(CFBundleRef bundle, CFArrayRef functionNames, void *ftbl[]) {
  PS_GUARD_BEGIN
  lookUpAll(bundle, functionNames, ftbl);
  PS_GUARD_END_VOID
}

void CFBundleGetDataPointersForNames(CFBundleRef bundle, CFArrayRef symbolNames, void *stbl[]) {
  PS_GUARD_BEGIN
  lookUpAll(bundle, symbolNames, stbl);
  PS_GUARD_END_VOID
}
