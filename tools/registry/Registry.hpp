// Registry.hpp: the whole registry as it is stored, for listing and explaining it.
#pragma once

#include "Bundles.hpp"

#include <optional>
#include <string>
#include <vector>

namespace mcareg {

// One record dictionary of the file, with what reads make of it.
struct StoredRecord {
  std::string key;   // product key (UTF-8)
  std::string name;  // the "name" string (UTF-8); empty when it has none
  MCARec rec{};      // the record as decoded
  bool decoded = false;
  std::optional<std::string> appPath, appCreator;  // from "appinfo"
  bool hasAppInfo = false;
  bool readable = false;  // what record reads return
  std::string note;       // why reads skip or fail on it
};

struct Snapshot {
  std::string file;         // the registry file's path ("" when its folder cannot be found)
  bool fileExists = false;
  bool loaded = false;      // the file exists and holds a dictionary
  std::vector<std::string> keys;  // product keys, sorted
  std::vector<StoredRecord> records;  // by key, then in the order stored
  int ignored = 0;          // array elements that are not record dictionaries

  bool hasKey(const std::string &key) const;
  const StoredRecord *find(const std::string &key, const std::string &name) const;
};

// Loads the registry once through ProductLedger (read-only; nothing is created).
Snapshot loadSnapshot(const Bundles &b);

// The registry file's path, in the local domain's preferences folder, or where the first save
// will put it when that folder does not exist yet; nothing is created. "" when the domain's
// setting names no absolute folder.
std::string registryFile(const Bundles &b);

// Why the registry file at path does not load, for an administrator: a link or not a regular
// file, over the size limit, permission denied (naming the user), or the parser's own message
// with its line. "" when none of these explains it.
std::string unreadableReason(const std::string &path);

}  // namespace mcareg
