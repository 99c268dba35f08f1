// Doctor.hpp: every problem of the stored registry, and its repair: the records that block
// saves or that no read can reach are set aside, in a copy of the whole file kept beside it.
#pragma once

#include "Bundles.hpp"

#include <string>
#include <vector>

namespace mcareg {

// One problem. A record's problem names its key and name (as far as they are text); a
// problem of the file itself names neither.
struct Finding {
  std::string key, name;
  std::string problem;
  bool setAside = false;  // a repair moves the record out of the registry (into the copy)
};

struct Examination {
  std::string file;
  bool exists = false;
  std::string unreadable;  // why the file cannot be read at all; then nothing else is known
  std::vector<Finding> findings;
  bool repairable = false;  // a repair would change the file (records, losses or its mode)
  bool folderUnsafe = false;  // the folder lets others swap names: nothing is written there
  bool savesBlocked = false;  // the file holds what no save can keep: ProductLedger refuses saves
  long long records = 0;      // records a repair keeps
};

// Looks at the registry file at path as it is now: its mode and folder, what a load of it
// loses, and each product key and record.
Examination examine(const Bundles &b, const std::string &path);

struct Repair {
  enum class Failure { kNone, kUnreadable, kLocked, kUnwritable };
  bool done = false;
  Failure failure = Failure::kNone;
  std::string error;  // why nothing was written
  std::string copy;   // the copy of the file as it was
  Examination before;
};

// Under the registry's lock: examines the file again, keeps a copy of it aside (mode 0600,
// never over an earlier copy), and writes the registry without the records set aside, mode 0644.
Repair repair(const Bundles &b, const std::string &path);

}  // namespace mcareg
