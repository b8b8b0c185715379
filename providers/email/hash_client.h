// The hash-library client's loading step with the directory open to choice, so that it can be
// exercised on directories other than the OS layer's. ZEMALoadHashLibrary (zema/hash.h) is this
// step with the OS layer's directory.
#pragma once

#include "zema/hash.h"

namespace zema::hashclient {

// The file name of the hash library inside its directory.
inline constexpr char kLibraryFile[] = "libzema_hash.so.11.3";

// Loads the hash library from `directory` (null: the OS layer's directory) and binds its five entry
// points into the table.
// Failures are captured on the control block with their tokens; a failed bind unloads the library
// and leaves the table clear.
int LoadHashLibraryFrom(MK_BLK_DEF_I *pCtrlBlk, HashLibApi *pHashLibApi, const char *directory);

}  // namespace zema::hashclient
