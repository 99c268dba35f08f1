// FSCatalog.hpp: catalog information over stat and the sidecar (private to the library).
#pragma once

#include "AppleDouble.hpp"
#include "FSNodes.hpp"

namespace cs {

// The sidecar path of an item.
inline std::string sidecarOf(const Item &item) { return appledouble::sidecarPath(item.path, item.isVolumeRoot()); }

// Finder information of an item in host order (FileInfo / FolderInfo and the extended
// record), from its sidecar; all zero without one.
void finderInfoOf(const Item &item, const appledouble::Sidecar &sidecar, uint8_t info[16], uint8_t extInfo[16]);
// The finder flags of an item (0 without a sidecar).
UInt16 finderFlagsOf(const Item &item);

OSErr getCatalogInfo(const Item &item, FSCatalogInfoBitmap which, FSCatalogInfo *info);
OSErr setCatalogInfo(const Item &item, FSCatalogInfoBitmap which, const FSCatalogInfo &info);

// Seconds-and-nanoseconds to the toolbox's time and back.
UTCDateTime utcFromTimespec(const struct timespec &ts);
struct timespec timespecFromUTC(const UTCDateTime &t);

// Removes a sidecar left by an item that no longer exists, before a new item takes the name
// (a file that is not a sidecar is left alone).
void removeStaleSidecar(const std::string &sidecarPath);

}  // namespace cs
