// The record of a parse's nodes and its hand-out to Java objects (hand_out.h).
#include "hand_out.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "holders.h"

namespace zema::jni {

namespace {

std::atomic<uint64_t> gEnds{0};

// Where a node handed out by a hand-out that runs or stands in part has its slot.
struct HandedSlot {
  ParseRecord *record;
  int32_t index;
  bool field;  // in the record's field-definition list, else in its operand list
};

// Every such node, by address.
UnderDefinitionsLock<std::unordered_map<const void *, HandedSlot>> gHanded;

template <typename Node>
bool RecordChain(const Node *first, ParsedNodes<Node> &parsed) {
  int32_t count = 0;
  for (const Node *node = first; node != nullptr && count < INT16_MAX; node = node->pNext) ++count;
  if (count == 0) return true;
  parsed.nodes = static_cast<Node **>(std::calloc(static_cast<size_t>(count), sizeof(Node *)));
  if (parsed.nodes == nullptr) return false;
  Node *node = const_cast<Node *>(first);
  for (int32_t i = 0; i < count; ++i, node = node->pNext) parsed.nodes[i] = node;
  parsed.count = count;
  return true;
}

// Frees the nodes that the definition still owns, those that no toJava handed out.
template <typename Node>
void FreeUnhanded(ParsedNodes<Node> &parsed) {
  for (int32_t i = std::max(parsed.handed, 0); i < parsed.count; ++i) {
    if (parsed.nodes[i] != nullptr) FreeNode(parsed.nodes[i]);
    parsed.nodes[i] = nullptr;
  }
}

template <typename Node>
bool Holds(const ParsedNodes<Node> &parsed) {
  for (int32_t i = parsed.first; i < parsed.count; ++i) {
    if (parsed.nodes[i] != nullptr) return true;
  }
  return false;
}

// The nodes of a hand-out that a link has to find in the lists: those handed out since the last
// toJava that completed, and those still to be.
template <typename Node>
int32_t Expected(const ParsedNodes<Node> &parsed) {
  return parsed.count - parsed.first;
}

template <typename Node>
int32_t HandedSinceWhole(const ParsedNodes<Node> &parsed) {
  return parsed.handed - parsed.first;
}

constexpr const char *kFilling =
    "a toJava on the ServiceDefinition was filling its lists while this call read them; call it again once that "
    "toJava has returned";
constexpr const char *kToJavaAgain =
    "its lists hold only part of the operands or column definitions of its parse, as a toJava that raised left "
    "them; call toJava again to complete them";
constexpr const char *kEmptyTheList =
    "its lists hold only part of the operands or column definitions of its parse, and toJava fills a list that "
    "holds objects of the caller's own (or a null list) no further; set an empty list in place of that list (holding, "
    "in their order, the objects of the parse that it held, if any), run toJava to complete the lists, then add the "
    "caller's own objects";
constexpr const char *kParseAgain =
    "its lists lack an operand or column definition of its parse that a toJava which did not complete handed out "
    "(removed, replaced or freed since), which toJava cannot bring back; parse the masking definition again into a "
    "new ServiceDefinition";

}  // namespace

ParseRecord *ParseRecord::Make(const MK_SVC_DEF &def) {
  auto *record = new (std::nothrow) ParseRecord;
  if (record == nullptr) return nullptr;
  // Walked by their next pointers: the adapter leaves nodes beyond the counts, which still need an
  // owner to free them.
  if (RecordChain(def.pOprList, record->operands_) && RecordChain(def.pFieldList, record->fields_)) return record;
  // The nodes stay with the chains, for the adapter to release.
  record->FreeLists();
  delete record;
  return nullptr;
}

void ParseRecord::Release(ParseRecord *record, const DefinitionsGuard &held) {
  if (record == nullptr) return;
  FreeUnhanded(record->operands_);
  FreeUnhanded(record->fields_);
  record->released_ = true;
  record->Settle(held);
}

void ParseRecord::Forget(const void *node, const DefinitionsGuard &held) {
  auto &handed = gHanded(held);
  const auto at = handed.find(node);
  if (at == handed.end()) return;
  const HandedSlot slot = at->second;
  if (slot.field) {
    slot.record->Drop(slot.record->fields_, slot.index, held);
  } else {
    slot.record->Drop(slot.record->operands_, slot.index, held);
  }
}

void ParseRecord::FreeOwned(MK_INIT_OP_DEF *node, const DefinitionsGuard &held) {
  Forget(node, held);
  FreeNode(node);
}

void ParseRecord::FreeOwned(MK_FIELD_DEF *node, const DefinitionsGuard &held) {
  Forget(node, held);
  FreeNode(node);
}

uint64_t ParseRecord::Ends() { return gEnds.load(); }

const char *ParseRecord::FrameworkRefusal(const std::vector<MK_INIT_OP_DEF *> &operands,
                                          const DefinitionsGuard &held) {
  auto &handed = gHanded(held);
  if (handed.empty()) return nullptr;
  for (const void *node : operands) {
    const auto at = handed.find(node);
    if (at != handed.end() && at->second.record->state_ == State::kHandingOut) return kFilling;
  }
  return nullptr;
}

const char *ParseRecord::Refusal(const ParseRecord *own, const ListedNodes &listed, uint64_t since,
                                 const DefinitionsGuard &held) {
  if (own != nullptr && (own->state_ == State::kHandingOut || own->handOutEnd_ > since)) return kFilling;
  // The hand-outs that the lists hold nodes of, once for each node found, and the definition's own
  // while its hand-out stands in part.
  auto &handed = gHanded(held);
  std::vector<const ParseRecord *> found;
  auto find = [&](const auto &nodes) {
    for (const void *node : nodes) {
      if (const auto at = handed.find(node); at != handed.end()) found.push_back(at->second.record);
    }
  };
  if (!handed.empty()) {
    find(listed.operands);
    find(listed.fields);
  }
  const bool ownInPart = own != nullptr && own->state_ == State::kInPart;
  if (found.empty() && !ownInPart) return nullptr;
  std::sort(found.begin(), found.end());
  auto refusal = [&](const ParseRecord *r, int32_t inLists) -> const char * {
    if (r->state_ == State::kHandingOut || r->handOutEnd_ > since) return kFilling;
    if (inLists == Expected(r->operands_) + Expected(r->fields_)) return nullptr;
    // Every node handed out is in the lists, and the definition holds the rest: toJava completes
    // them, if it fills the lists that lack them.
    if (r == own && inLists == HandedSinceWhole(r->operands_) + HandedSinceWhole(r->fields_)) {
      return r->NextToJavaCompletes(listed) ? kToJavaAgain : kEmptyTheList;
    }
    return kParseAgain;
  };
  bool ownSeen = false;
  for (auto run = found.begin(); run != found.end();) {
    const auto end = std::upper_bound(run, found.end(), *run);
    ownSeen = ownSeen || *run == own;
    if (const char *why = refusal(*run, static_cast<int32_t>(end - run))) return why;
    run = end;
  }
  return ownInPart && !ownSeen ? refusal(own, 0) : nullptr;
}

bool ParseRecord::NextToJavaCompletes(const ListedNodes &listed) const {
  // toJava hands out the operands left into any list, and the column definitions left only into a
  // list that holds what it put there and nothing else (empty, when it has put none there yet). The
  // caller's lists hold every node handed out so far: a column list as long as that holds them alone.
  const bool operandsDone = operands_.handed == operands_.count || listed.operandList;
  const bool fieldsDone =
      fields_.handed == fields_.count ||
      (listed.fieldList && listed.fields.size() == static_cast<size_t>(fields_.handed - fields_.first));
  return operandsDone && fieldsDone;
}

void ParseRecord::BeginHandOut(const DefinitionsGuard &) {
  before_ = state_;
  state_ = State::kHandingOut;
}

void ParseRecord::EndHandOut(bool completed, const DefinitionsGuard &held) {
  handOutEnd_ = gEnds.fetch_add(1) + 1;
  const bool anyOut = operands_.handed > operands_.first || fields_.handed > fields_.first;
  if (before_ != State::kInPart && (completed || !anyOut)) {
    state_ = completed ? State::kWhole : before_;
    if (completed) {
      // The lists are the caller's from here on: none of their nodes is followed any more.
      UnindexHanded(held);
      operands_.first = operands_.handed;
      fields_.first = fields_.handed;
    }
  } else {
    state_ = State::kInPart;
  }
  Settle(held);
}

bool ParseRecord::Index(const void *node, int32_t index, bool field, const DefinitionsGuard &held) {
  try {
    gHanded(held).insert_or_assign(node, HandedSlot{this, index, field});
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

void ParseRecord::Unindex(const void *node, const DefinitionsGuard &held) {
  if (node != nullptr) gHanded(held).erase(node);
}

void ParseRecord::UnindexHanded(const DefinitionsGuard &held) {
  for (int32_t i = operands_.first; i < operands_.handed; ++i) Unindex(operands_.nodes[i], held);
  for (int32_t i = fields_.first; i < fields_.handed; ++i) Unindex(fields_.nodes[i], held);
}

bool ParseRecord::HoldsNodes() const { return Holds(operands_) || Holds(fields_); }

void ParseRecord::Settle(const DefinitionsGuard &held) {
  if (!released_ || state_ == State::kHandingOut) return;
  if (state_ == State::kInPart && HoldsNodes()) return;
  UnindexHanded(held);
  FreeLists();
  delete this;
}

void ParseRecord::FreeLists() {
  std::free(operands_.nodes);
  std::free(fields_.nodes);
  operands_ = {};
  fields_ = {};
}

}  // namespace zema::jni
