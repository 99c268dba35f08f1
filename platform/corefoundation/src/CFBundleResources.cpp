// CFBundleResources.cpp: resource lookup in Resources/ and the .lproj folders, the order of
// preferred localizations, and strings tables.
#include "CFBundleInternal.hpp"

#include <CoreFoundation/CFPropertyList.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Traditional folder names of the first localizations and their language codes.
const struct {
  const char *code;
  const char *name;
} kLanguageNames[] = {{"en", "English"},  {"fr", "French"},     {"de", "German"},  {"ja", "Japanese"},
                      {"es", "Spanish"},  {"it", "Italian"},    {"nl", "Dutch"},   {"sv", "Swedish"},
                      {"da", "Danish"},   {"no", "Norwegian"},  {"fi", "Finnish"}, {"pt", "Portuguese"},
                      {"ko", "Korean"},   {"zh", "Chinese"},    {"ru", "Russian"}, {"pl", "Polish"}};

// Finds a language code's traditional folder name by a linear scan of kLanguageNames. An unknown
// code gives an empty string, which the add lambda in addLanguage ignores.
std::string traditionalName(const std::string &code) {
  for (const auto &l : kLanguageNames)
    if (code == l.code) return l.name;
  return {};
}

// The reverse of traditionalName: "German" gives "de", and any name not in the table gives an
// empty string.
std::string codeForName(const std::string &name) {
  for (const auto &l : kLanguageNames)
    if (name == l.name) return l.code;
  return {};
}

// Appends lang and its variants to out, keeping first-seen order and skipping duplicates and empty
// strings. For example, "German" adds "German", then the code "de"; "German" comes up again as the
// traditional name and is skipped.
void addLanguage(std::vector<std::string> &out, const std::string &lang) {
  auto add = [&](const std::string &s) {
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  add(lang);
  std::string code = lang;
  if (std::string c = codeForName(lang); !c.empty()) code = c;
  // fr_CA: also fr-CA, fr and French.
  size_t sep = code.find_first_of("_-");
  // Only the first separator is replaced, and only the part before it is kept as the base code.
  // "fr_CA" adds "fr_CA", "fr-CA", "fr" and "French"; "zh_Hant_TW" adds its dashed form
  // "zh-Hant_TW", then "zh" and "Chinese".
  if (sep != std::string::npos) {
    std::string dashed = code;
    dashed[sep] = '-';
    add(code);
    add(dashed);
    code.resize(sep);
  }
  add(code);
  add(traditionalName(code));
}

// The user's languages from the POSIX locale variables, most preferred first.
std::vector<std::string> userLanguages() {
  std::vector<std::string> out;
  // Strips the codeset and modifier before adding, so "de_DE.UTF-8@euro" becomes "de_DE". Empty
  // values, "C" and "POSIX" add nothing.
  auto fromLocale = [&](const char *value) {
    if (!value || !*value) return;
    std::string v = value;
    size_t cut = v.find_first_of(".@");
    if (cut != std::string::npos) v.resize(cut);
    if (v.empty() || v == "C" || v == "POSIX") return;
    addLanguage(out, v);
  };
  // LANGUAGE is a colon-separated list read in order. The loop runs while start <= size, so a
  // trailing colon yields one final empty item, which fromLocale skips. For example, "fr:de:" adds
  // fr, then de, then nothing.
  if (const char *list = getenv("LANGUAGE")) {
    std::string l = list;
    size_t start = 0;
    while (start <= l.size()) {
      size_t colon = l.find(':', start);
      fromLocale(l.substr(start, colon == std::string::npos ? std::string::npos : colon - start).c_str());
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  // Only the first of these variables that is set and non-empty is used. Its languages come after
  // everything taken from LANGUAGE.
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *v = getenv(var);
    if (v && *v) {
      fromLocale(v);
      break;
    }
  }
  return out;
}

// An empty sub returns dir unchanged, so a search with subdirectory "" yields the folders
// themselves, with no trailing '/'.
std::string appendPath(const std::string &dir, const std::string &sub) {
  if (sub.empty()) return dir;
  return dir + "/" + sub;
}

// Lets resource types be given as "png" or ".png"; both become "png".
std::string withoutLeadingDot(std::string type) {
  if (!type.empty() && type[0] == '.') type.erase(0, 1);
  return type;
}

// ---- Strings files ----------------------------------------------------------------------------

class StringsParser {
 public:
  // Holds a reference to text, so the string must outlive the parser; parseStrings builds it from
  // a temporary that lives until parse() returns.
  explicit StringsParser(const std::string &text) : s_(text) {}

  // Reads entries of the form key = value; in order, and a later duplicate key overwrites the
  // earlier one. The first malformed entry stops parsing, and the entries read so far are
  // returned.
  PSStringsTable parse() {
    PSStringsTable table;
    for (;;) {
      skipSpace();
      if (i_ >= s_.size()) break;
      std::string key, value;
      if (!token(key)) break;
      skipSpace();
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        skipSpace();
        if (!token(value)) break;
        skipSpace();
      } else {
        value = key;  // `"key";` stands for `"key" = "key";`
      }
      if (i_ >= s_.size() || s_[i_] != ';') break;  // a malformed entry ends the table
      ++i_;
      table[key] = value;
    }
    return table;
  }

 private:
  void skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        size_t nl = s_.find('\n', i_);
        i_ = nl == std::string::npos ? s_.size() : nl + 1;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string::npos ? s_.size() : end + 2;
      } else {
        break;
      }
    }
  }

  // Characters allowed in an unquoted token, so bare keys such as menu.title or a/b need no
  // quotes.
  static bool unquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("_$+/:.-", c);
  }

  // Reads exactly four hex digits at i_. i_ is advanced only on success, which lets the
  // surrogate-pair code rewind to a saved position.
  bool hex4(unsigned long &out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      out = out * 16 + static_cast<unsigned long>(d);
    }
    i_ += 4;
    return true;
  }

  // A token is either a bare run of unquotedChar characters that stops before a comment start, or
  // a quoted string with C-style escapes. Returning false makes parse() stop.
  bool token(std::string &out) {
    out.clear();
    if (i_ >= s_.size()) return false;
    if (s_[i_] != '"') {
      while (i_ < s_.size() && unquotedChar(s_[i_]) && s_.compare(i_, 2, "//") != 0 && s_.compare(i_, 2, "/*") != 0)
        out.push_back(s_[i_++]);
      return !out.empty();
    }
    ++i_;
    // If no closing quote is found, the loop reaches the end of the text and the token fails
    // below, which drops the entry and ends the table.
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'v': out.push_back('\v'); break;
        case 'U':
        case 'u': {
          unsigned long cp;
          if (!hex4(cp)) return false;
          // A surrogate pair written as two escapes makes one character.
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\U") == 0) {
            // A high surrogate followed by "\U" and a low surrogate combines into one character:
            // "\UD83D\UDE00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise i_ is
            // rewound so the next escape is read on its own.
            size_t save = i_;
            i_ += 2;
            unsigned long low;
            if (hex4(low) && low >= 0xDC00 && low < 0xE000)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else
              i_ = save;
          }
          // Any surrogate left unpaired becomes U+FFFD, since a surrogate code point has no valid
          // UTF-8 form.
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
          ps::appendUTF8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          // Takes up to three octal digits, masks the value to a byte and appends it as a code
          // point. "\101" gives 65 ('A'), "\351" gives 233 as two UTF-8 bytes, and "\777" gives
          // 511 & 0xFF = 255.
          if (e >= '0' && e <= '7') {
            unsigned long v = static_cast<unsigned long>(e - '0');
            for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
              v = v * 8 + static_cast<unsigned long>(s_[i_++] - '0');
            ps::appendUTF8(out, static_cast<char32_t>(v & 0xFF));
          } else {
            out.push_back(e);  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;  // closing quote
    return true;
  }

  const std::string &s_;
  size_t i_ = 0;
};

// The file's text as UTF-8: UTF-16 by byte-order mark (or by its zero bytes), else UTF-8.
std::optional<std::string> stringsText(const std::string &bytes) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  CFStringEncoding enc = 0;
  size_t skip = 0;
  // A UTF-16 byte-order mark sets the byte order and is skipped before conversion. A UTF-8 mark is
  // simply stripped.
  if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    enc = kCFStringEncodingUTF16BE;
    skip = 2;
  } else if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    enc = kCFStringEncodingUTF16LE;
    skip = 2;
  } else if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    return bytes.substr(3);
  } else if (bytes.size() >= 2 && bytes.size() % 2 == 0 && b(0) == 0 && b(1) != 0) {
    enc = kCFStringEncodingUTF16BE;
  } else if (bytes.size() >= 2 && bytes.size() % 2 == 0 && b(0) != 0 && b(1) == 0) {
    enc = kCFStringEncodingUTF16LE;
  } else {
    return bytes;
  }
  ps::CFRef<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data() + skip),
                                                   static_cast<CFIndex>(bytes.size() - skip), enc, false));
  return ps::utf8(s.get());
}

}  // namespace

PSStringsTable ps::bundle::parseStrings(const std::string &bytes) {
  // Text that starts like an XML or binary property list is read as a dictionary. Only pairs whose
  // key and value are both strings are kept, and any other root type gives an empty table.
  if (bytes.compare(0, 5, "<?xml") == 0 || bytes.compare(0, 6, "<plist") == 0 || bytes.compare(0, 6, "bplist") == 0) {
    PSStringsTable table;
    ps::CFRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
    ps::CFRef<CFPropertyListRef> plist(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return table;
    auto dict = static_cast<CFDictionaryRef>(plist.get());
    CFIndex n = CFDictionaryGetCount(dict);
    std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex k = 0; k < n; ++k) {
      if (CFGetTypeID(keys[k]) != CFStringGetTypeID() || CFGetTypeID(values[k]) != CFStringGetTypeID()) continue;
      auto key = ps::utf8(static_cast<CFStringRef>(keys[k]));
      auto value = ps::utf8(static_cast<CFStringRef>(values[k]));
      if (key && value) table[*key] = *value;
    }
    return table;
  }
  // Otherwise the bytes are converted to UTF-8 text; if conversion fails, the table is empty.
  auto text = stringsText(bytes);
  if (!text) return {};
  return StringsParser(*text).parse();
}

// ---- Localizations and search order -------------------------------------------------------------

const std::vector<std::string> &__CFBundle::localizations() const {
  // The .lproj list is read from disk once per bundle, under lock_, and cached; folders added
  // later are not seen. The returned reference stays valid because the vector is never changed
  // after the first read.
  std::lock_guard<std::mutex> g(lock_);
  if (!localizationsRead_) {
    localizationsRead_ = true;
    if (DIR *d = opendir(resourcesDir().c_str())) {
      while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Only directory entries with at least one character before the .lproj suffix count, so
        // "en.lproj" yields "en".
        if (n.size() > 6 && n.compare(n.size() - 6, 6, ".lproj") == 0 &&
            ps::bundle::isDirectory(resourcesDir() + "/" + n))
          localizations_.push_back(n.substr(0, n.size() - 6));
      }
      closedir(d);
    }
    // Sorting makes the list independent of readdir order.
    std::sort(localizations_.begin(), localizations_.end());
  }
  return localizations_;
}

// Builds a wanted list: user languages, then the development region and its variants, then "en"
// and its variants, then "Base". It keeps only names with a .lproj folder, each once. With
// LANG=fr_FR and folders Base, en and fr, the result is fr, en, Base.
std::vector<std::string> __CFBundle::searchLocalizations() const {
  std::vector<std::string> wanted = userLanguages();
  if (auto dev = ps::utf8(stringForKey(kCFBundleDevelopmentRegionKey))) addLanguage(wanted, *dev);
  addLanguage(wanted, "en");
  // Pushed directly rather than through addLanguage, so Base gets no variants and is always wanted
  // last.
  wanted.push_back("Base");
  const std::vector<std::string> &have = localizations();
  std::vector<std::string> out;
  for (const std::string &w : wanted)
    if (std::find(have.begin(), have.end(), w) != have.end() && std::find(out.begin(), out.end(), w) == out.end())
      out.push_back(w);
  return out;
}

std::vector<std::string> __CFBundle::searchDirs(const std::string &subDir, const std::string *onlyLocalization) const {
  // The unlocalized folder always comes first, so a resource in Resources/ wins over any localized
  // copy.
  std::vector<std::string> dirs{appendPath(resourcesDir(), subDir)};
  // With an explicit localization, only the first of its variants that exists is searched. Asking
  // for "fr_CA" when only fr.lproj exists searches Resources/, then fr.lproj.
  if (onlyLocalization) {
    std::vector<std::string> names;
    addLanguage(names, *onlyLocalization);
    const std::vector<std::string> &have = localizations();
    for (const std::string &n : names)
      if (std::find(have.begin(), have.end(), n) != have.end()) {
        dirs.push_back(appendPath(resourcesDir() + "/" + n + ".lproj", subDir));
        break;
      }
    return dirs;
  }
  for (const std::string &l : searchLocalizations()) dirs.push_back(appendPath(resourcesDir() + "/" + l + ".lproj", subDir));
  return dirs;
}

// Tables are cached by file path for the bundle's lifetime. The file is read and parsed outside
// the lock; if two threads race, emplace keeps the first stored table and both callers get that
// one.
std::shared_ptr<const PSStringsTable> __CFBundle::table(const std::string &file) const {
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = tables_.find(file);
    if (it != tables_.end()) return it->second;
  }
  std::string bytes;
  // A file that cannot be read caches an empty table, so later lookups do not read it again.
  auto t = std::make_shared<const PSStringsTable>(ps::readFile(file, bytes) == 0 ? ps::bundle::parseStrings(bytes)
                                                                                      : PSStringsTable());
  std::lock_guard<std::mutex> g(lock_);
  return tables_.emplace(file, t).first->second;
}

// Localized Info.plist values come from the first InfoPlist.strings found in localization order.
// The result, which may be null, is computed once and then kept.
CFDictionaryRef __CFBundle::localInfo() const {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (localInfoRead_) return localInfo_;
  }
  CFMutableDictionaryRef d = nullptr;
  for (const std::string &dir : searchDirs("", nullptr)) {
    if (dir == resourcesDir()) continue;  // InfoPlist.strings is localized
    std::string file = dir + "/InfoPlist.strings";
    if (!ps::bundle::exists(file)) continue;
    std::shared_ptr<const PSStringsTable> t = table(file);
    // Only the first file found is used, even if a later localization has keys that this one
    // lacks.
    d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto &[k, v] : *t) {
      ps::CFRef<CFStringRef> key(ps::io::makeString(k)), value(ps::io::makeString(v));
      if (key && value) CFDictionarySetValue(d, key.get(), value.get());
    }
    break;
  }
  // Another thread may have stored a result first. In that case this thread's dictionary is
  // released, so exactly one is cached and every caller gets the same pointer.
  std::lock_guard<std::mutex> g(lock_);
  if (localInfoRead_) {
    if (d) CFRelease(d);
  } else {
    localInfoRead_ = true;
    localInfo_ = d;
  }
  return localInfo_;
}

// ---- C exports ---------------------------------------------------------------------------------

namespace {

// A null argument means "none" and becomes an empty string. Only a failed conversion gives
// nullopt, which makes the callers return null.
std::optional<std::string> optionalUTF8(CFStringRef s) {
  if (!s) return std::string();
  return ps::utf8(s);
}

// Builds "name.type" and returns a file URL for the first search folder that holds it; a directory
// matches too. For name "icon", type ".png" and subdirectory "img", it checks
// Resources/img/icon.png, then img/icon.png inside each chosen .lproj.
CFURLRef findResource(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType, CFStringRef subDirName,
                      CFStringRef localizationName, bool onlyLocalization) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b || !resourceName) return nullptr;
  auto name = ps::utf8(resourceName);
  auto type = optionalUTF8(resourceType);
  auto sub = optionalUTF8(subDirName);
  if (!name || !type || !sub || name->empty()) return nullptr;
  std::string file = *name;
  if (std::string t = withoutLeadingDot(*type); !t.empty()) file += "." + t;
  std::optional<std::string> loc;
  // Here a localization name that cannot be converted fails the lookup, instead of falling back to
  // a search of all localizations.
  if (onlyLocalization) {
    loc = ps::utf8(localizationName);
    if (!loc) return nullptr;
  }
  for (const std::string &dir : b->searchDirs(*sub, loc ? &*loc : nullptr)) {
    std::string path = dir + "/" + file;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return ps::io::createFileURL(path, S_ISDIR(st.st_mode));
  }
  return nullptr;
}

}  // namespace

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  PS_GUARD_BEGIN
  return findResource(bundle, resourceName, resourceType, subDirName, nullptr, false);
  PS_GUARD_END(nullptr)
}

CFURLRef CFBundleCopyResourceURLForLocalization(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                                CFStringRef subDirName, CFStringRef localizationName) {
  // Unlike the type and subdirectory arguments, a null localization is not read as "none".
  if (!localizationName) return nullptr;
  PS_GUARD_BEGIN
  return findResource(bundle, resourceName, resourceType, subDirName, localizationName, true);
  PS_GUARD_END(nullptr)
}

// Lists matches from every search folder, sorted by name within each folder. A name already found
// in an earlier folder is skipped, so unlocalized files shadow localized copies.
CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef resourceType, CFStringRef subDirName) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return nullptr;
  PS_GUARD_BEGIN
  auto type = optionalUTF8(resourceType);
  auto sub = optionalUTF8(subDirName);
  if (!type || !sub) return nullptr;
  std::string suffix = withoutLeadingDot(*type);
  if (!suffix.empty()) suffix = "." + suffix;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  std::set<std::string> seen;
  for (const std::string &dir : b->searchDirs(*sub, nullptr)) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
      while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || ps::io::isSidecarName(n)) continue;
        // With a suffix, the name must be longer than the suffix, so an entry named exactly ".png"
        // is not listed.
        if (!suffix.empty() && (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0))
          continue;
        // Without a type, every entry is listed except the .lproj folders themselves.
        if (suffix.empty() && n.size() > 6 && n.compare(n.size() - 6, 6, ".lproj") == 0) continue;
        names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      if (!seen.insert(n).second) continue;
      std::string path = dir + "/" + n;
      ps::CFRef<CFURLRef> u(ps::io::createFileURL(path, ps::bundle::isDirectory(path)));
      if (u) CFArrayAppendValue(out, u.get());
    }
  }
  return out;
  PS_GUARD_END(nullptr)
}

CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle) {
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b) return nullptr;
  PS_GUARD_BEGIN
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  // Names come in sorted order from localizations(), not in order of preference.
  for (const std::string &l : b->localizations()) {
    ps::CFRef<CFStringRef> s(ps::io::makeString(l));
    if (s) CFArrayAppendValue(out, s.get());
  }
  return out;
  PS_GUARD_END(nullptr)
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
  // Always returns a new reference: a non-empty value, else the key, else an empty string.
  auto fallback = [&]() -> CFStringRef {
    if (value && CFStringGetLength(value) > 0) return static_cast<CFStringRef>(CFRetain(value));
    if (key) return static_cast<CFStringRef>(CFRetain(key));
    return CFStringCreateWithCString(nullptr, "", kCFStringEncodingASCII);
  };
  __CFBundle *b = ps::bundle::asBundle(bundle);
  if (!b || !key) return fallback();
  PS_GUARD_BEGIN
  auto k = ps::utf8(key);
  std::string table = "Localizable";
  // An empty table name, or one that cannot be converted, keeps "Localizable".
  if (tableName && CFStringGetLength(tableName) > 0) table = ps::utf8(tableName).value_or(table);
  if (!k) return fallback();
  // The first table, in resource search order, that has the key wins; a table missing one
  // translation falls through to the next localization.
  for (const std::string &dir : b->searchDirs("", nullptr)) {
    std::string file = dir + "/" + table + ".strings";
    if (!ps::bundle::exists(file)) continue;
    std::shared_ptr<const PSStringsTable> t = b->table(file);
    auto it = t->find(*k);
    if (it != t->end()) {
      // If the value cannot be made into a string, the search moves on to the next folder.
      if (CFStringRef s = ps::io::makeString(it->second)) return s;
    }
  }
  return fallback();
  PS_GUARD_END(fallback())
}
