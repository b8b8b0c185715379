// The record of a parse's nodes and its hand-out to Java objects (hand_out.h).
#include "hand_out.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "holders.h"

namespace zema::jni {

namespace {

std::atomic<uint64_t> gEnds{0};

// The records whose hand-out runs or stands in part.
ParseRecord *gEnlisted = nullptr;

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

// How the nodes of one list of a hand-out stand against the lists that a link would take.
struct Tally {
  int32_t expected = 0;  // the nodes of the hand-out: handed out or still to be
  int32_t handed = 0;    // of which handed out
  int32_t found = 0;     // of which in the lists
};

template <typename Node>
void Count(const ParsedNodes<Node> &parsed, const std::vector<const void *> &sorted, Tally &tally) {
  tally.expected += parsed.count - parsed.first;
  tally.handed += parsed.handed - parsed.first;
  for (int32_t i = parsed.first; i < parsed.handed; ++i) {
    if (parsed.nodes[i] != nullptr && std::binary_search(sorted.begin(), sorted.end(), parsed.nodes[i])) {
      ++tally.found;
    }
  }
}

template <typename Node>
bool ForgetIn(ParseRecord &record, ParsedNodes<Node> &parsed, const void *node) {
  for (int32_t i = parsed.first; i < parsed.handed; ++i) {
    if (parsed.nodes[i] == node) {
      record.Drop(parsed, i);
      return true;
    }
  }
  return false;
}

template <typename Node>
bool Holds(const ParsedNodes<Node> &parsed) {
  for (int32_t i = parsed.first; i < parsed.count; ++i) {
    if (parsed.nodes[i] != nullptr) return true;
  }
  return false;
}

constexpr const char *kFilling =
    "a toJava on the ServiceDefinition was filling its lists while this call read them; call it again once that "
    "toJava has returned";
constexpr const char *kToJavaAgain =
    "its lists hold only part of the operands or column definitions of its parse, as a toJava that raised left "
    "them; call toJava again to complete them";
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

void ParseRecord::Release(ParseRecord *record) {
  if (record == nullptr) return;
  FreeUnhanded(record->operands_);
  FreeUnhanded(record->fields_);
  record->released_ = true;
  record->Settle();
}

void ParseRecord::Forget(const void *node) {
  for (ParseRecord *r = gEnlisted; r != nullptr; r = r->next_) {
    if (ForgetIn(*r, r->operands_, node) || ForgetIn(*r, r->fields_, node)) return;
  }
}

uint64_t ParseRecord::Ends() { return gEnds.load(); }

const char *ParseRecord::Refusal(const ParseRecord *own, const ListedNodes &listed, uint64_t since) {
  if (own != nullptr && (own->state_ == State::kHandingOut || own->handOutEnd_ > since)) return kFilling;
  if (gEnlisted == nullptr) return nullptr;
  std::vector<const void *> sorted;
  sorted.reserve(listed.operands.size() + listed.fields.size());
  sorted.insert(sorted.end(), listed.operands.begin(), listed.operands.end());
  sorted.insert(sorted.end(), listed.fields.begin(), listed.fields.end());
  std::sort(sorted.begin(), sorted.end());
  for (const ParseRecord *r = gEnlisted; r != nullptr; r = r->next_) {
    Tally tally;
    Count(r->operands_, sorted, tally);
    Count(r->fields_, sorted, tally);
    if (r != own && tally.found == 0) continue;
    if (r->state_ == State::kHandingOut || r->handOutEnd_ > since) return kFilling;
    if (tally.found == tally.expected) continue;
    // Every node handed out is in the lists, and the definition holds the rest: toJava completes them.
    return r == own && tally.found == tally.handed ? kToJavaAgain : kParseAgain;
  }
  return nullptr;
}

void ParseRecord::BeginHandOut() {
  before_ = state_;
  state_ = State::kHandingOut;
  Enlist();
}

void ParseRecord::EndHandOut(bool completed) {
  handOutEnd_ = gEnds.fetch_add(1) + 1;
  const bool anyOut = operands_.handed > operands_.first || fields_.handed > fields_.first;
  if (before_ != State::kInPart && (completed || !anyOut)) {
    state_ = completed ? State::kWhole : before_;
    if (completed) {
      operands_.first = operands_.handed;
      fields_.first = fields_.handed;
    }
    Delist();
  } else {
    state_ = State::kInPart;
  }
  Settle();
}

void ParseRecord::Enlist() {
  if (enlisted_) return;
  next_ = gEnlisted;
  if (next_ != nullptr) next_->prev_ = this;
  prev_ = nullptr;
  gEnlisted = this;
  enlisted_ = true;
}

void ParseRecord::Delist() {
  if (!enlisted_) return;
  (prev_ != nullptr ? prev_->next_ : gEnlisted) = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  enlisted_ = false;
}

bool ParseRecord::HoldsNodes() const { return Holds(operands_) || Holds(fields_); }

void ParseRecord::Settle() {
  if (!released_ || state_ == State::kHandingOut) return;
  if (state_ == State::kInPart && HoldsNodes()) return;
  Delist();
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
