/* plist_reader: a C program linked with the platform's Core Foundation that reads a property
 * list (XML, binary or the old text form) and prints its root's type and size.
 *
 *   plist_reader FILE */
#include <CoreFoundation/CoreFoundation.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plist_reader FILE\n");
    return 2;
  }
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(NULL, (const UInt8 *)argv[1], (CFIndex)strlen(argv[1]), 0);
  CFDataRef data = NULL;
  SInt32 error = 0;
  if (!url || !CFURLCreateDataAndPropertiesFromResource(NULL, url, &data, NULL, NULL, &error)) {
    fprintf(stderr, "plist_reader: cannot read %s (error %d)\n", argv[1], (int)error);
    if (url) CFRelease(url);
    return 1;
  }
  CFPropertyListFormat format = 0;
  CFPropertyListRef plist = CFPropertyListCreateWithData(NULL, data, kCFPropertyListImmutable, &format, NULL);
  CFRelease(data);
  CFRelease(url);
  if (!plist) {
    fprintf(stderr, "plist_reader: %s is not a property list\n", argv[1]);
    return 1;
  }
  const CFTypeID type = CFGetTypeID(plist);
  if (type == CFDictionaryGetTypeID())
    printf("a dictionary of %ld entries\n", (long)CFDictionaryGetCount((CFDictionaryRef)plist));
  else if (type == CFArrayGetTypeID())
    printf("an array of %ld elements\n", (long)CFArrayGetCount((CFArrayRef)plist));
  else
    printf("a single value\n");
  CFRelease(plist);
  return 0;
}
