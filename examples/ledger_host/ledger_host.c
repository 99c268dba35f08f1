/* ledger_host: a C host that loads the ProductLedger bundle at run time, registers a
 * product, reads it back and counts the records of its product key.
 *
 *   ledger_host [BUNDLE-DIR]
 *
 * BUNDLE-DIR is the folder holding ProductLedger.bundle; without it, the folder the build
 * was configured with (LEDGER_BUNDLE_DIR). The registry is the machine-wide one, in
 * $PLATFORM_LOCAL_DOMAIN/Library/Preferences: point that at a scratch folder to try it. */
#include <ProductLedger/ProductLedger.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#ifndef LEDGER_BUNDLE_DIR
#define LEDGER_BUNDLE_DIR "."
#endif

int main(int argc, char **argv) {
  const char *dir = argc > 1 ? argv[1] : LEDGER_BUNDLE_DIR;
  char path[4096];
  if (snprintf(path, sizeof path, "%s/ProductLedger.bundle/Contents/MacOS/ProductLedger", dir) >= (int)sizeof path) {
    fprintf(stderr, "ledger_host: bundle folder too long\n");
    return 2;
  }
  void *bundle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!bundle) {
    fprintf(stderr, "ledger_host: %s\n", dlerror());
    return 2;
  }
  /* The header's <Function>Fn types are the exported functions' own types. */
  MCARecWriteFn write = (MCARecWriteFn)dlsym(bundle, "MCARecWrite");
  MCARecReadFn read = (MCARecReadFn)dlsym(bundle, "MCARecRead");
  MCARecGetCountFn count = (MCARecGetCountFn)dlsym(bundle, "MCARecGetCount");
  if (!write || !read || !count) {
    fprintf(stderr, "ledger_host: ProductLedger lacks an entry point\n");
    return 2;
  }

  MCARec record;
  memset(&record, 0, sizeof record);
  strcpy(record.name, "Example Viewer");
  memcpy(record.region, "USA", 3);
  memcpy(record.language, "en", 2);
  memcpy(record.version, "120", 3); /* 1.2.0 */
  if (write("Example", &record) != 1) {
    fprintf(stderr, "ledger_host: the record could not be written\n");
    return 1;
  }

  MCARec back;
  memset(&back, 0, sizeof back);
  strcpy(back.name, "Example Viewer");
  if (read("Example", &back) != 1) {
    fprintf(stderr, "ledger_host: the record could not be read back\n");
    return 1;
  }
  printf("Example \"%s\" version %c.%c.%c, language %.4s; %d record(s) under Example\n", back.name, back.version[0],
         back.version[1], back.version[2], back.language, (int)count("Example"));
  return 0;
}
