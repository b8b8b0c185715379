// Shared helpers of the fuzz targets: wide texts and exact-size heap buffers, so that AddressSanitizer
// sees any read or write one element past what a caller handed in; values of the six text forms;
// code pages; operand lists as the framework hands them to a provider; and a cache of started
// provider instances.
#ifndef ZEMA_FUZZ_FUZZ_SUPPORT_H
#define ZEMA_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/plugin.h"
#include "zema/types.h"

namespace zema_fuzz {

// Wide characters taken either one per byte (to reach the ASCII paths often) or four bytes each.
inline std::vector<ZEMA_WCHAR> WideText(FuzzedDataProvider &in, size_t maxChars) {
  const bool bytewise = in.ConsumeBool();
  const size_t chars = in.ConsumeIntegralInRange<size_t>(0, maxChars);
  std::vector<ZEMA_WCHAR> text;
  for (size_t i = 0; i < chars && in.remaining_bytes() > 0; ++i)
    text.push_back(bytewise ? in.ConsumeIntegral<uint8_t>() : in.ConsumeIntegral<uint32_t>());
  return text;
}

// A heap block of exactly n elements (at least one, so the pointer is never null).
template <class T>
std::unique_ptr<T[]> Exact(const T *data, size_t n) {
  std::unique_ptr<T[]> block(new T[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(block.get(), data, n * sizeof(T));
  return block;
}

// Code pages with the DBMS letter that selects them: the own UTF-8 engine (0 and the DBMS UTF-8
// pages), single- and multi-byte ICU pages, the Oracle numbering, and pairs without any converter.
struct CodePage {
  int32_t page;
  char dbms;
};
inline constexpr CodePage kCodePages[] = {
    {0, 0},      {1208, 'C'}, {65001, 'N'}, {819, 'N'}, {1252, 'N'}, {37, 'N'},  {932, 'N'},
    {936, 'N'},  {1, 'O'},    {31, 'O'},    {832, 'O'}, {871, 'O'},  {-1, 'N'},  {1208, 'O'},
    {4242, 'N'}, {190, 'S'},
};

inline CodePage PickCodePage(FuzzedDataProvider &in) {
  return kCodePages[in.ConsumeIntegralInRange<size_t>(0, std::size(kCodePages) - 1)];
}

template <class T, size_t N>
const T &Pick(FuzzedDataProvider &in, const T (&table)[N]) {
  return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Text forms, as the data-type codes 1 to 6 number them.
enum Form { kChar = 1, kVarchar, kVarcharSz, kWChar, kWVarchar, kWVarcharSz };

// One value of a text form in a heap block of exactly its size, with the source length a caller
// states for it: the byte length for the fixed forms, else 0 (computed) or the exact size.
struct Value {
  std::unique_ptr<uint8_t[]> block;
  size_t bytes = 0;
  int32_t stated = 0;
};

inline Value TextValue(FuzzedDataProvider &in, int form, size_t maxChars) {
  const bool wide = form >= kWChar;
  std::vector<uint8_t> data;
  size_t payload = 0;
  if (wide) {
    const std::vector<ZEMA_WCHAR> text = WideText(in, maxChars);
    payload = text.size() * 4;
    data.resize(payload);
    if (payload != 0) std::memcpy(data.data(), text.data(), payload);
  } else {
    data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, maxChars));
    payload = data.size();
  }
  Value v;
  const bool stateSize = in.ConsumeBool();
  if (form == kVarchar || form == kWVarchar) {
    // A 16-bit byte count in front; now and then one that lies (negative or short), never long.
    int16_t prefix = static_cast<int16_t>(payload > INT16_MAX ? INT16_MAX : payload);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) prefix = in.ConsumeIntegralInRange<int16_t>(INT16_MIN, prefix);
    data.insert(data.begin(), 2, 0);
    std::memcpy(data.data(), &prefix, 2);
    v.stated = stateSize ? static_cast<int32_t>(data.size()) : 0;
  } else if (form == kVarcharSz || form == kWVarcharSz) {
    data.resize(data.size() + (wide ? 4 : 1), 0);
    v.stated = stateSize ? static_cast<int32_t>(payload) : 0;
  } else {
    v.stated = static_cast<int32_t>(payload);
  }
  v.bytes = data.size();
  v.block = Exact(data.data(), data.size());
  return v;
}

// Operands of a service definition in the framework's internal form, linked through their next
// pointers or laid out as one array (both are lists by the list-walk rule).
class Operands {
 public:
  void Integer(uint16_t id, int32_t value) {
    MK_OPR_DEF_I &op = Add(id, PARM_VALUE_INTEGER);
    op.iIntValue = value;
  }
  // A wide text; a null text leaves the value out while the subtype still says wide.
  void Wide(uint16_t id, const std::vector<ZEMA_WCHAR> *text) {
    MK_OPR_DEF_I &op = Add(id, PARM_VALUE_WIDE);
    if (text == nullptr) return;
    std::vector<ZEMA_WCHAR> &t = texts_.emplace_back(*text);
    t.push_back(0);
    op.pwszValue = t.data();
    op.iWideValueBytes = static_cast<int32_t>(t.size() * 4);
  }
  void None(uint16_t id) { Add(id, PARM_VALUE_NONE); }

  // The list's first node; the array form when asked, else linked nodes.
  MK_OPR_DEF_I *Link(bool asArray) {
    if (nodes_.empty()) return nullptr;
    if (asArray) {
      array_.assign(nodes_.begin(), nodes_.end());
      for (MK_OPR_DEF_I &op : array_) op.pNext = nullptr;
      return array_.data();
    }
    for (size_t i = 1; i < nodes_.size(); ++i) nodes_[i - 1].pNext = &nodes_[i];
    return &nodes_.front();
  }
  int16_t Count() const { return static_cast<int16_t>(nodes_.size()); }

 private:
  MK_OPR_DEF_I &Add(uint16_t id, int32_t subtype) {
    MK_OPR_DEF_I &op = nodes_.emplace_back();
    op.usOprId = id;
    op.iValueSubtype = subtype;
    return op;
  }
  std::deque<MK_OPR_DEF_I> nodes_;
  std::vector<MK_OPR_DEF_I> array_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
};

// A provider's entry points besides Init, Service and Terminate, and the texts its details hold.
struct InfoEntries {
  ZEMAProviderGetInfo getInfo;
  ZEMAProviderGetDetails getDetails;
  ZEMAProviderGetErrorMsg getErrorMsg;
  const char32_t *name;
  const char32_t *description;
};

// A few calls of those entry points on an instance's control block, started or not: GetInfo with the
// requests a provider answers and any other, by the size protocol (no length, a length alone, or a
// buffer of exactly the length stated); GetDetails into buffers of exactly its texts' sizes, or none;
// GetErrorMsg with any id and language.
inline void CallInfoEntries(FuzzedDataProvider &in, MK_BLK_DEF_I &ctrl, const InfoEntries &entries) {
  static constexpr int16_t kRequests[] = {ZEMA_INFO_SRC_COLLIST, ZEMA_INFO_SRC_COLINDEX, ZEMA_INFO_DST_DATATYPE,
                                          ZEMA_INFO_DST_BUFSIZE, 0};
  const int calls = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < calls; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        int16_t request = Pick(in, kRequests);
        if (request == 0) request = in.ConsumeIntegral<int16_t>();
        const auto size = in.ConsumeIntegralInRange<uint32_t>(0, 8);
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        uint32_t length = size;
        const int form = in.ConsumeIntegralInRange<int>(0, 2);
        entries.getInfo(&ctrl, request, form == 2 ? buffer.get() : nullptr, form == 0 ? nullptr : &length);
        break;
      }
      case 1: {
        auto exact = [&](const char32_t *text) {
          return std::unique_ptr<ZEMA_WCHAR[]>(
              in.ConsumeBool() ? new ZEMA_WCHAR[std::char_traits<char32_t>::length(text) + 1] : nullptr);
        };
        const std::unique_ptr<ZEMA_WCHAR[]> name = exact(entries.name);
        const std::unique_ptr<ZEMA_WCHAR[]> description = exact(entries.description);
        ProviderDetails details{};
        details.pwszName = name.get();
        details.pwszDesc = description.get();
        entries.getDetails(in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &details);
        break;
      }
      default: {
        const std::unique_ptr<ZEMA_WCHAR[]> message(new ZEMA_WCHAR[0]);  // nothing is written
        const auto id = in.ConsumeIntegral<int32_t>();
        entries.getErrorMsg(id, in.ConsumeIntegral<int32_t>(), in.ConsumeBool() ? message.get() : nullptr);
      }
    }
  }
}

// The bytes that set-up decisions consumed: FuzzedDataProvider takes integers from the end of the
// input, so they are its last `size - remaining` bytes.
inline std::string SetupKey(const uint8_t *data, size_t size, FuzzedDataProvider &in) {
  const size_t used = size - in.remaining_bytes();
  return std::string(reinterpret_cast<const char *>(data) + size - used, used);
}

// The control block of one provider instance with its error list, as the framework keeps them;
// the provider is stopped with its Terminate when the instance goes.
template <int (*Terminate)(MK_BLK_DEF_I *)>
struct ProviderBlock {
  MK_BLK_DEF_I ctrl{};
  int started = -1;  // Init's result

  ProviderBlock() { ctrl.pErrorAnchor = NewAnchor(); }
  ProviderBlock(const ProviderBlock &) = delete;
  ProviderBlock &operator=(const ProviderBlock &) = delete;
  ~ProviderBlock() {
    if (ctrl.pProvBlk != nullptr) Terminate(&ctrl);
    TermErrors(ctrl.pErrorAnchor);
  }
  // Errors of one call are dropped before the next, so a long-lived instance keeps no backlog.
  void ClearErrors() {
    TermErrors(ctrl.pErrorAnchor);
    ctrl.pErrorAnchor = NewAnchor();
  }

 private:
  static ErrorAnchorBlock *NewAnchor() {
    return static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  }
};

// Started provider instances, kept across inputs whose set-up bytes are the same: starting and
// stopping a provider costs far more than masking one row set, so only the first input of a set-up
// pays for Init and later ones reach Service at once. The instances are stopped at exit before the
// OS layer's heaps go: the handler is registered after the first start, so it runs before the
// destructors of what that start created.
//
// An Instance reads its set-up from the input with Describe(in) and starts with Start().
template <class Instance>
class InstanceCache {
 public:
  // The started instance for the set-up at the input's end, started now when it is new.
  static Instance &Obtain(const uint8_t *data, size_t size, FuzzedDataProvider &in) {
    auto fresh = std::make_unique<Instance>();
    fresh->Describe(in);
    const std::string key = SetupKey(data, size, in);
    InstanceCache &cache = Get();
    auto it = cache.cache_.find(key);
    if (it != cache.cache_.end()) return *it->second;
    fresh->Start();
    static const bool registered = std::atexit([] { Get().cache_.clear(); }) == 0;
    (void)registered;
    if (cache.cache_.size() >= kMaxInstances) cache.cache_.clear();  // bounded memory over long runs
    return *cache.cache_.emplace(key, std::move(fresh)).first->second;
  }

 private:
  InstanceCache() = default;
  static InstanceCache &Get() {
    static InstanceCache *cache = new InstanceCache;  // lives to the end; emptied by the exit handler
    return *cache;
  }
  static constexpr size_t kMaxInstances = 256;
  std::map<std::string, std::unique_ptr<Instance>> cache_;
};

// One input of a provider's target: the instance its set-up names (started when it is new), rows
// served by `serve(in, instance)` when the instance started, then the provider's other entry points.
template <class Instance, typename Serve>
int ProviderInput(const uint8_t *data, size_t size, const InfoEntries &entries, Serve &&serve) {
  FuzzedDataProvider in(data, size);
  Instance &inst = InstanceCache<Instance>::Obtain(data, size, in);
  if (inst.started == 0) serve(in, inst);
  CallInfoEntries(in, inst.ctrl, entries);
  inst.ClearErrors();
  return 0;
}

}  // namespace zema_fuzz

// Every target starts the code-page machinery once, as a host process does before its first call.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ZEMAInitDataConversion();
  return 0;
}

#endif
