// Gestalt.cpp: the system-version selectors, answered from $PLATFORM_SYSTEM_VERSION or the
// platform's default.
#include <CoreServices/Gestalt.h>
#include <CoreServices/MacErrors.h>

#include <cstdlib>
#include <cstring>

namespace {

// The BCD system version, or false when the version is pinned to "none".
bool systemVersion(SInt32 *out) {
  SInt32 v = PS_GESTALT_DEFAULT_SYSTEM_VERSION;
  if (const char *env = getenv("PLATFORM_SYSTEM_VERSION"); env && *env) {
    if (strcmp(env, "none") == 0) return false;
    const char *p = env;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    char *end = nullptr;
    unsigned long parsed = (*p && strlen(p) <= 8) ? strtoul(p, &end, 16) : 0;
    if (end && *end == '\0' && end != p && parsed <= 0x7FFFFFFFul) v = SInt32(parsed);
  }
  *out = v;
  return true;
}

// The value of a run of BCD digits.
SInt32 fromBCD(UInt32 bcd) {
  SInt32 v = 0, scale = 1;
  for (; bcd; bcd >>= 4, scale *= 10) v += SInt32(bcd & 0xF) * scale;
  return v;
}

}  // namespace

extern "C" OSErr Gestalt(OSType selector, SInt32 *response) {
  if (!response) return paramErr;
  SInt32 v;
  switch (selector) {
    case gestaltSystemVersion:
    case gestaltSystemVersionMajor:
    case gestaltSystemVersionMinor:
    case gestaltSystemVersionBugFix:
      if (!systemVersion(&v)) return gestaltUndefSelectorErr;
      break;
    default:
      return gestaltUndefSelectorErr;
  }
  switch (selector) {
    case gestaltSystemVersionMajor: *response = fromBCD(UInt32(v) >> 8); break;
    case gestaltSystemVersionMinor: *response = fromBCD((UInt32(v) >> 4) & 0xF); break;
    case gestaltSystemVersionBugFix: *response = fromBCD(UInt32(v) & 0xF); break;
    default: *response = v; break;
  }
  return noErr;
}
