#include "library_heap.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

namespace lds_testing {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<int> gCount{0};
std::atomic<int> gFailAt{0};
std::atomic<bool> gOnward{false};
std::atomic<long> gLive{0};
std::vector<std::string> gUnredirected;

// Numbers each armed call from 1 and decides whether it fails, setting errno to ENOMEM as the C
// heap does. With at = 3 in one-shot mode, calls 1, 2 and 4 pass and call 3 fails; in from-on
// mode, call 3 and every later one fail; at = 0 fails none.
bool FailThis() {
  if (!gArmed.load()) return false;
  const int number = gCount.fetch_add(1) + 1;
  const int at = gFailAt.load();
  if (at == 0 || (gOnward.load() ? number < at : number != at)) return false;
  errno = ENOMEM;
  return true;
}

// Counts a block as live only when the allocation returned one, so failed or null results leave
// the tally unchanged.
void *Took(void *p) {
  if (p != nullptr) ++gLive;
  return p;
}

void Gave(void *p) {
  if (p != nullptr) --gLive;
}

// The stand-ins forward to the heap that the test program itself calls (the C library's, or the
// sanitizer's, which so still sees every block and finds leaks).
void *Malloc(size_t bytes) { return FailThis() ? nullptr : Took(std::malloc(bytes)); }
void *Calloc(size_t count, size_t size) { return FailThis() ? nullptr : Took(std::calloc(count, size)); }
// A failed realloc returns null and leaves the old block as it was, so the tally stays. A move
// from one block to another is still one block: only a null start adds one, and a zero-size
// request that frees the block and returns null takes one away.
void *Realloc(void *p, size_t bytes) {
  if (FailThis()) return nullptr;
  void *moved = std::realloc(p, bytes);
  if (p == nullptr) Took(moved);
  if (p != nullptr && bytes == 0 && moved == nullptr) Gave(p);  // the block was freed
  return moved;
}
void Free(void *p) {
  Gave(p);
  std::free(p);
}

// The throwing forms raise std::bad_alloc on the chosen call, while the nothrow forms below return
// null instead.
template <bool kArray>
void *New(size_t bytes) {
  if (FailThis()) throw std::bad_alloc();
  return Took(kArray ? ::operator new[](bytes) : ::operator new(bytes));
}
template <bool kArray>
void *NewNothrow(size_t bytes, const std::nothrow_t &) noexcept {
  if (FailThis()) return nullptr;
  return Took(kArray ? ::operator new[](bytes, std::nothrow) : ::operator new(bytes, std::nothrow));
}
template <bool kArray>
void Delete(void *p) noexcept {
  Gave(p);
  if (kArray) {
    ::operator delete[](p);
  } else {
    ::operator delete(p);
  }
}
// The sized and nothrow delete forms drop their extra argument and release the block like plain
// delete.
template <bool kArray>
void DeleteSized(void *p, size_t) noexcept {
  Delete<kArray>(p);
}
template <bool kArray>
void DeleteNothrow(void *p, const std::nothrow_t &) noexcept {
  Delete<kArray>(p);
}

struct StandIn {
  const char *name;
  void *function;
};

template <typename Fn>
void *Address(Fn *fn) {
  return reinterpret_cast<void *>(fn);
}

// Looked up by exact import name; these are the Itanium ABI names of the plain, array and nothrow
// forms of operator new and delete, with a 64-bit size. Aligned forms have no entry, so
// IsAllocator reports them as unredirected.
const StandIn kStandIns[] = {
    {"malloc", Address(Malloc)},
    {"calloc", Address(Calloc)},
    {"realloc", Address(Realloc)},
    {"free", Address(Free)},
    {"_Znwm", Address(New<false>)},
    {"_Znam", Address(New<true>)},
    {"_ZnwmRKSt9nothrow_t", Address(NewNothrow<false>)},
    {"_ZnamRKSt9nothrow_t", Address(NewNothrow<true>)},
    {"_ZdlPv", Address(Delete<false>)},
    {"_ZdaPv", Address(Delete<true>)},
    {"_ZdlPvm", Address(DeleteSized<false>)},
    {"_ZdaPvm", Address(DeleteSized<true>)},
    {"_ZdlPvRKSt9nothrow_t", Address(DeleteNothrow<false>)},
    {"_ZdaPvRKSt9nothrow_t", Address(DeleteNothrow<true>)},
};

// Imports that allocate or free general-heap blocks besides the ones above.
const char *const kOtherAllocators[] = {"strdup",   "strndup",      "wcsdup",  "aligned_alloc", "posix_memalign",
                                        "memalign", "valloc",       "pvalloc", "reallocarray",  "malloc_usable_size",
                                        "__strdup", "__libc_malloc"};

// Reached only for names StandInFor did not match, so the prefix tests catch just the operator new
// and delete forms absent from kStandIns, such as the aligned ones.
bool IsAllocator(const char *name) {
  for (const char *other : kOtherAllocators) {
    if (std::strcmp(name, other) == 0) return true;
  }
  // Every form of operator new and delete: aligned ones among them.
  return std::strncmp(name, "_Znw", 4) == 0 || std::strncmp(name, "_Zna", 4) == 0 ||
         std::strncmp(name, "_Zdl", 4) == 0 || std::strncmp(name, "_Zda", 4) == 0;
}

const StandIn *StandInFor(const char *name) {
  for (const StandIn &s : kStandIns) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

#if defined(__x86_64__)
// The two relocation types that fill import slots: jump slots for calls through the procedure
// linkage table, global-data slots for addresses held in the global offset table.
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT, kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT, kGlobDat = R_AARCH64_GLOB_DAT;
#else
#error "the import slots of this machine are not known here"
#endif

// The loaded object that holds an address: its load base, dynamic section and read-only-after-start
// range.
struct Object {
  const void *address = nullptr;
  ElfW(Addr) base = 0;
  const ElfW(Dyn) *dynamic = nullptr;
  uintptr_t relroStart = 0, relroEnd = 0;
  bool found = false;
};

// Callback for dl_iterate_phdr. An object holds the address when one of its PT_LOAD segments
// covers it; returning 1 stops the walk at that object and 0 moves on. The dynamic section and
// relro bounds are stored as addresses, shifted by the object's load base.
int FindObject(dl_phdr_info *info, size_t, void *data) {
  auto *object = static_cast<Object *>(data);
  const auto at = reinterpret_cast<ElfW(Addr)>(object->address);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    const ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && at >= start && at < start + ph.p_memsz) holds = true;
  }
  if (!holds) return 0;
  object->base = info->dlpi_addr;
  object->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) object->dynamic = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) {
      object->relroStart = info->dlpi_addr + ph.p_vaddr;
      object->relroEnd = object->relroStart + ph.p_memsz;
    }
  }
  return 1;
}

// The loader leaves the relro range read-only after relocation, so the page holding the slot is
// made writable for the write and then set back to read-only; slots elsewhere are writable
// already. A pointer-aligned slot never straddles a page, so one page is enough: with 4096-byte
// pages, slot 0x7f001238 gives page 0x7f001000.
bool WriteSlot(const Object &object, void **slot, void *value, std::string *error) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
  void *first = reinterpret_cast<void *>(at & ~(page - 1));
  const bool relro = at >= object.relroStart && at < object.relroEnd;
  if (relro && mprotect(first, page, PROT_READ | PROT_WRITE) != 0) {
    *error = std::string("mprotect: ") + std::strerror(errno);
    return false;
  }
  *slot = value;
  if (relro) mprotect(first, page, PROT_READ);
  return true;
}

}  // namespace

// Returns true at once for a library already attached, keyed by its load base, so its slots are
// not rewritten and its unredirected names are not added twice.
bool AttachLibraryHeap(const void *anySymbol, std::string *error) {
  static std::set<ElfW(Addr)> attached;
  Object object;
  object.address = anySymbol;
  dl_iterate_phdr(FindObject, &object);
  if (!object.found || object.dynamic == nullptr) {
    *error = "no loaded library holds the symbol";
    return false;
  }
  if (attached.count(object.base) != 0) return true;

  // The loader rewrites the dynamic section's addresses in place on most machines; elsewhere they are
  // still offsets from the load base.
  auto absolute = [&](ElfW(Addr) p) { return p < object.base ? p + object.base : p; };
  // Tags at or above DT_NUM, such as the GNU extensions, are skipped; an absent tag stays 0, which
  // the checks below treat as missing.
  ElfW(Xword) entry[DT_NUM] = {};
  for (const ElfW(Dyn) *d = object.dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag >= 0 && d->d_tag < DT_NUM) entry[d->d_tag] = d->d_un.d_val;
  }
  if (entry[DT_JMPREL] != 0 && entry[DT_PLTREL] != DT_RELA) {
    *error = "the library's import relocations are not of the RELA kind";
    return false;
  }
  if (entry[DT_SYMTAB] == 0 || entry[DT_STRTAB] == 0) {
    *error = "the library has no dynamic symbol table";
    return false;
  }
  const auto *symbols = reinterpret_cast<const ElfW(Sym) *>(absolute(entry[DT_SYMTAB]));
  const auto *names = reinterpret_cast<const char *>(absolute(entry[DT_STRTAB]));
  struct Table {
    ElfW(Xword) at, bytes;
  };
  // Both the general relocation table and the procedure-linkage one are walked, since an import's
  // slot can sit in either; an absent table has address 0 and yields no entries.
  const Table tables[] = {{entry[DT_RELA], entry[DT_RELASZ]}, {entry[DT_JMPREL], entry[DT_PLTRELSZ]}};
  std::set<std::string> unredirected;
  for (const Table &table : tables) {
    const auto *relocations = reinterpret_cast<const ElfW(Rela) *>(absolute(table.at));
    for (size_t i = 0; table.at != 0 && i < table.bytes / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela) &r = relocations[i];
      const uint32_t type = ELF64_R_TYPE(r.r_info);
      const ElfW(Sym) &symbol = symbols[ELF64_R_SYM(r.r_info)];
      // Only relocations of undefined symbols with one of the two slot types are import slots; all
      // others, and defined symbols, are left alone.
      if ((type != kJumpSlot && type != kGlobDat) || symbol.st_shndx != SHN_UNDEF) continue;
      const char *name = names + symbol.st_name;
      const StandIn *standIn = StandInFor(name);
      if (standIn == nullptr) {
        if (IsAllocator(name)) unredirected.insert(name);
        continue;
      }
      // On a failed write the function returns at once: slots already redirected stay as they are,
      // and the library is not marked attached.
      if (!WriteSlot(object, reinterpret_cast<void **>(object.base + r.r_offset), standIn->function, error))
        return false;
    }
  }
  // Names are added only after the whole walk has succeeded.
  gUnredirected.insert(gUnredirected.end(), unredirected.begin(), unredirected.end());
  attached.insert(object.base);
  return true;
}

std::vector<std::string> UnredirectedAllocators() { return gUnredirected; }

// Resets the counter before arming, so allocation numbers start at 1 for this call. The result is
// how many library allocations the call made, failed ones included. The flag is cleared only after
// the call returns, which is why the call must not throw.
int WithFailingLibraryAllocation(int number, const std::function<void()> &call, zema_testing::Failing how) {
  gCount.store(0);
  gFailAt.store(number);
  gOnward.store(how == zema_testing::Failing::kFromOn);
  gArmed.store(true);
  call();
  gArmed.store(false);
  return gCount.load();
}

long LiveLibraryBlocks() { return gLive.load(); }

}  // namespace lds_testing
