// text_operations_fuzz.cpp: AppToolbox's text operations on arbitrary text, sent by message
// to the loaded bundle. The input is three fields separated by NUL bytes: the text, a search
// string and a replacement (or fill). Each field is taken as UTF-8 when it is valid, else as
// UTF-16 units, so unpaired surrogates reach the operations too.
#include <AppToolbox/NSStringAdditions.h>
#include <dlfcn.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void loadToolbox() {
  static void *handle = dlopen(TOOLBOX_BUNDLE_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "cannot load AppToolbox: %s\n", dlerror());
    abort();
  }
}

NSString *field(const std::string &bytes) {
  if (NSString *s = NSString::stringWithUTF8String_(bytes.c_str())) return s;
  std::vector<UniChar> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = UniChar(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  return NSString::stringWithCharacters_length_(units.data(), units.size());
}

int hexTest(int c) { return c >= 0 && c <= UCHAR_MAX && isxdigit(c); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  loadToolbox();
  std::string parts[3];
  size_t k = 0;
  for (size_t i = 0; i < size && k < 3; ++i) {
    if (data[i] == 0) {
      ++k;
      continue;
    }
    parts[k].push_back(char(data[i]));
  }
  uintptr_t pool = PSAutoreleasePoolPush();
  using namespace FoundationsAdditions;
  NSString *text = field(parts[0]), *find = field(parts[1]), *other = field(parts[2]);

  (void)lines(text);
  (void)intNumber(text);
  (void)dataFromHexadecimalString(text);
  (void)FoundationsAdditions::size(text);
  (void)allChracterIs_(text, hexTest);
  (void)chractersFilteredString_(text, hexTest);
  (void)contains_(text, find);
  NSUInteger at = offsetAfterString_options_(text, find, NSCaseInsensitiveSearch);
  (void)substringAfterString_options_(text, find, NSBackwardsSearch);
  NSString *front = nil, *back = nil;
  devideAtIndex_front_back_(text, at == NSNotFound ? text->length() / 2 : at, &front, &back);

  NSMutableString *edited = NSMutableString::stringWithString_(text);
  NSUInteger count = find_andReplaceAll_(edited, find, other);
  if (count == 0 && !edited->isEqualToString_(text)) abort();  // nothing replaced, nothing changed
  (void)deleteToSubstring_(edited, find);
  (void)deleteIfStartWith_(edited, other);
  (void)deleteIfEndWith_(edited, other);
  setLength_withFillString_(edited, other->length() * 3 % 4096, find);
  if (edited->length() != other->length() * 3 % 4096) abort();
  setUTF8String_(edited, parts[1].c_str());
  appendPathComponent_(edited, other);
  int n = 0;
  (void)sscanf_(text, "%d", &n);
  PSAutoreleasePoolPop(pool);
  return 0;
}
