// The six entry points of a provider library that a test loads itself, as the framework does.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "zema/plugin.h"

namespace zema_testing {

struct ProviderExports {
  ZEMAProviderInit Init = nullptr;
  ZEMAProviderService Service = nullptr;
  ZEMAProviderTerminate Terminate = nullptr;
  ZEMAProviderGetDetails GetDetails = nullptr;
  ZEMAProviderGetInfo GetInfo = nullptr;
  ZEMAProviderGetErrorMsg GetErrorMsg = nullptr;
};

// Binds the entry points of a loaded library by name, through the contract's own binder; a library
// that is missing or lacks an entry point is a broken test set-up.
inline ProviderExports BindProviderExports(void *library, const char *what) {
  if (library == nullptr) throw std::runtime_error(std::string(what) + ": " + dlerror());
  ProviderEntryPoints entry{};
  const char *missing = nullptr;
  zema::plugin::BindEntryPoints(entry, [&](const char *name, void *&address) {
    address = dlsym(library, name);
    if (address != nullptr) return 0;
    missing = name;
    return -1;
  });
  if (missing != nullptr) throw std::runtime_error(std::string(what) + " has no " + missing);
  return ProviderExports{entry.pfnInit,       entry.pfnService, entry.pfnTerminate,
                         entry.pfnGetDetails, entry.pfnGetInfo, entry.pfnGetErrorMsg};
}

}  // namespace zema_testing
