// Run-time library loading. Only absolute paths are loaded: a bare name would send the dynamic
// loader through its search path, which outside settings control.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "zema/os.h"

namespace {

struct FreeDeleter {
  void operator()(char *p) const { std::free(p); }
};

}  // namespace

ZEMA_EXPORT int ZEMAGetLibPath(char *pszBuffer, int32_t iBufferBytes, int32_t *piLength) {
  if (pszBuffer == nullptr || iBufferBytes <= 0) return ZEMA_OS_LIB_PATH_FAILED;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&ZEMAGetLibPath), &info) == 0 || info.dli_fname == nullptr) {
    return ZEMA_OS_LIB_PATH_FAILED;
  }
  // The loader reports the name it found the library under, which is relative when a relative
  // search-path entry found it; callers build absolute paths from this folder, and only absolute
  // paths load.
  std::unique_ptr<char, FreeDeleter> resolved;
  const char *path = info.dli_fname;
  if (path[0] != '/') {
    resolved.reset(realpath(path, nullptr));
    if (resolved == nullptr) return ZEMA_OS_LIB_PATH_FAILED;
    path = resolved.get();
  }
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ZEMA_OS_LIB_PATH_FAILED;
  const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length + 1 > static_cast<size_t>(iBufferBytes)) return ZEMA_OS_LIB_PATH_FAILED;
  std::memcpy(pszBuffer, path, length);
  pszBuffer[length] = '\0';
  if (piLength != nullptr) *piLength = static_cast<int32_t>(length);
  return 0;
}

ZEMA_EXPORT int ZEMALoadLibrary(const char *pszPath, void **ppHandle) {
  if (ppHandle != nullptr) *ppHandle = nullptr;
  if (pszPath == nullptr || ppHandle == nullptr || pszPath[0] != '/') return ZEMA_OS_LOAD_LIBRARY_FAILED;
  void *handle = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return ZEMA_OS_LOAD_LIBRARY_FAILED;
  *ppHandle = handle;
  return 0;
}

ZEMA_EXPORT int ZEMAGetProcAddress(void *pHandle, const char *pszName, void **ppEntry) {
  if (ppEntry != nullptr) *ppEntry = nullptr;
  if (pHandle == nullptr || pszName == nullptr || ppEntry == nullptr) return ZEMA_OS_PROC_NOT_FOUND;
  void *entry = dlsym(pHandle, pszName);
  if (entry == nullptr) return ZEMA_OS_PROC_NOT_FOUND;
  *ppEntry = entry;
  return 0;
}

ZEMA_EXPORT int ZEMAUnloadLibrary(void *pHandle) {
  if (pHandle == nullptr) return ZEMA_OS_UNLOAD_LIBRARY_FAILED;
  return dlclose(pHandle) == 0 ? 0 : ZEMA_OS_UNLOAD_LIBRARY_FAILED;
}
