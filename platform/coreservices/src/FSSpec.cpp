// FSSpec.cpp: FSSpec for an item and the item for an FSSpec, names in MacRoman.
#include "FSSpec.hpp"

#include <cctype>
#include <cstdio>

namespace cs {

namespace {

constexpr size_t kMaxSpecName = 31;  // the toolbox's file name limit for FSSpec names

// UTF-8 to MacRoman through Core Foundation; false when some character has no MacRoman form.
bool toMacRoman(const std::string &utf8, std::string *out) {
  if (utf8.empty()) {
    out->clear();
    return true;
  }
  ps::CFRef<CFStringRef> s(CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8));
  if (!s) return false;
  std::vector<char> buf(utf8.size() + 1);  // MacRoman never takes more bytes than UTF-8
  if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingMacRoman)) return false;
  out->assign(buf.data());
  return true;
}

bool fromMacRoman(const std::string &macRoman, std::string *out) {
  if (macRoman.empty()) {
    out->clear();
    return true;
  }
  ps::CFRef<CFStringRef> s(CFStringCreateWithCString(nullptr, macRoman.c_str(), kCFStringEncodingMacRoman));
  if (!s) return false;
  auto text = ps::utf8(s);
  if (!text) return false;
  *out = std::move(*text);
  return true;
}

// The code points of a UTF-8 name, each as its own UTF-8 text.
std::vector<std::string> codePoints(const std::string &utf8) {
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    uint8_t b = uint8_t(utf8[i]);
    if (b >= 0xF0)
      len = 4;
    else if (b >= 0xE0)
      len = 3;
    else if (b >= 0xC0)
      len = 2;
    if (i + len > utf8.size()) len = utf8.size() - i;
    out.push_back(utf8.substr(i, len));
    i += len;
  }
  return out;
}

std::string mangledName(const std::string &carbonName, uint32_t nodeID) {
  char id[16];
  snprintf(id, sizeof id, "#%X", nodeID);
  std::string ext;
  size_t dot = carbonName.rfind('.');
  if (dot != std::string::npos && dot > 0 && carbonName.size() - dot <= 5) {
    std::string m;
    if (toMacRoman(carbonName.substr(dot), &m)) ext = m;
  }
  size_t room = kMaxSpecName - strlen(id) - ext.size();
  std::string prefix;
  std::string stem = dot != std::string::npos && !ext.empty() ? carbonName.substr(0, dot) : carbonName;
  for (const std::string &cp : codePoints(stem)) {
    std::string m;
    if (!toMacRoman(cp, &m) || prefix.size() + m.size() > room) break;
    prefix += m;
  }
  return prefix + id + ext;
}

std::string specNameOf(const std::string &carbonName, uint32_t nodeID) {
  std::string m;
  if (toMacRoman(carbonName, &m) && m.size() <= kMaxSpecName && m.find('\0') == std::string::npos) return m;
  return mangledName(carbonName, nodeID);
}

}  // namespace

OSErr specFor(const Item &item, FSSpec *spec) {
  std::string name = item.isVolumeRoot() ? volumeName(item) : swapColonSlash(leafName(item.path));
  uint32_t parID = item.parentDirID();
  if (parID == 0) return fnfErr;
  std::string pascal = specNameOf(name, item.nodeID());
  spec->vRefNum = item.vRefNum;
  spec->parID = SInt32(parID);
  memset(spec->name, 0, sizeof spec->name);
  spec->name[0] = uint8_t(pascal.size());
  memcpy(spec->name + 1, pascal.data(), pascal.size());
  return noErr;
}

OSErr itemForSpec(const FSSpec &spec, Item *item) {
  size_t len = spec.name[0];
  if (len > sizeof spec.name - 1) return bdNamErr;
  std::string pascal(reinterpret_cast<const char *>(spec.name + 1), len);
  if (pascal.find('\0') != std::string::npos) return bdNamErr;

  if (spec.parID == fsRtParID) {
    // The root's parent holds one item: the volume itself, named by its volume name.
    Item root;
    OSErr err = volumeRoot(spec.vRefNum, &root);
    if (err != noErr) return err;
    if (specNameOf(volumeName(root), root.nodeID()) != pascal) return fnfErr;
    *item = std::move(root);
    return noErr;
  }
  Item dir;
  OSErr err = directoryForID(spec.vRefNum, spec.parID, &dir);
  if (err != noErr) return err;
  if (pascal.empty()) {
    *item = std::move(dir);
    return noErr;
  }
  std::string carbon;
  if (!fromMacRoman(pascal, &carbon)) return bdNamErr;
  std::string posix = swapColonSlash(carbon);
  if (posix.find('/') != std::string::npos) return bdNamErr;  // ':' separates toolbox paths
  std::string path = joinPath(dir.path, posix);
  ItemStat st;
  err = statItem(path, &st);
  if (err == noErr) return itemAtPath(path, item, nullptr);
  if (err != fnfErr) return err;

  // A shortened name: look the node ID up and check that it names this very item.
  size_t hash = pascal.rfind('#');
  if (hash == std::string::npos) return fnfErr;
  size_t end = hash + 1;
  uint32_t id = 0;
  while (end < pascal.size() && isxdigit(uint8_t(pascal[end])) && end - hash <= 8) {
    char c = pascal[end++];
    id = id * 16 + uint32_t(isdigit(uint8_t(c)) ? c - '0' : (toupper(uint8_t(c)) - 'A' + 10));
  }
  if (end == hash + 1) return fnfErr;
  Item candidate;
  if (itemForNodeID(spec.vRefNum, id, &candidate) != noErr) return fnfErr;
  if (candidate.isVolumeRoot() || parentPath(candidate.path) != dir.path) return fnfErr;
  if (specNameOf(swapColonSlash(leafName(candidate.path)), candidate.nodeID()) != pascal) return fnfErr;
  *item = std::move(candidate);
  return noErr;
}

}  // namespace cs
