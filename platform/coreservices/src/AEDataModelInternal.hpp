// AEDataModelInternal.hpp: the storage behind a descriptor's dataHandle (private to the
// library). The storage is a Memory Manager handle, so the Apple Event Manager can grow list
// and record data in place with SetHandleSize and read it through the master pointer.
#pragma once

#include <CoreServices/AEDataModel.h>
#include <CoreServices/MacMemory.h>

namespace cs::ae {

inline Handle handleOf(AEDataStorage storage) { return reinterpret_cast<Handle>(storage); }
inline AEDataStorage storageOf(Handle h) { return reinterpret_cast<AEDataStorage>(h); }

// New storage holding a copy of size bytes; nullptr when memory runs out.
AEDataStorage newStorage(const void *bytes, Size size);

}  // namespace cs::ae
