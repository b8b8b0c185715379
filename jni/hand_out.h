// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// A parse's nodes and who owns them: how ServiceDefinition.toJava hands the nodes that parsing made
// to Java objects, and the one rule that the calls which link a definition's lists ask about them.
//
// Who owns a node. The definition owns every node that parsing made until toJava hands it to a Java
// object. toJava counts a node as handed out before the object holds it, so that a definition freed
// by the list's add meanwhile does not free it as well; from then on the object owns it and releases
// it. A node that no object kept goes back to the record, as it was before the call took it, while
// the definition is the same and the node is the last that it handed out: the same call hands it out
// again. Else the call that took it releases it.
//
// The states of a parse's hand-out:
//   kParsed      nothing handed out: every node is the definition's, and its chains stand for it
//                while its lists are empty, linked from the record (never by next pointers, which a
//                link of a node while a toJava handed it out could have rewritten). Lists that are not
//                empty are the caller's, linked as they stand in place of the chains.
//   kHandingOut  a toJava holds the definition and hands nodes out; nothing links its lists meanwhile,
//                nor a node that it hands out into any other definition, a framework's included.
//   kWhole       one toJava handed out every node that its lists took and returned: the lists are the
//                caller's, linked as they stand, whatever the caller put in or took out.
//   kInPart      no single toJava completed the hand-out: one raised part way, or the definition was
//                freed under it. Whatever the caller did since (lists kept, replaced, emptied, an
//                element removed, the definition freed and converted anew), a list that holds a node
//                of this parse, and the definition that made it, are linked only when the lists hold
//                every node of the parse, each once. The record outlives its definition while Java
//                objects hold nodes of it.
//
// A node is the parse's while its slot names it: the free of a handed-out node clears its slot, so a
// new block that lands at the same address is not taken for it. The nodes handed out by a hand-out
// that runs or stands in part are indexed by address, so that a free or a link finds the record of
// a node without looking at any other record.
//
// The protocol, as the natives follow it, each step with DefinitionsLock held:
//   - toJava holds the record in a HandOut for the whole call (refused while another one does: Busy);
//     while nodes of a list are Left, it takes the Next one for a new object, which keeps it, or gives
//     it up (Undo); Complete once every node it was to hand out is out. The hold ends with the call.
//   - A Java object's free of its node: FreeOwned.
//   - A link asks before it links: Refusal for a service's lists, FrameworkRefusal for a framework's
//     operands; a service's empty list whose chain is still wholly the parse's is LinkParsed.
//   - The definition's free: Release.
// No caller keeps a record past these calls: the record may be gone after any of them but Make.
// Every function but Make() and Ends() is called with DefinitionsLock held, which each asks for.
#ifndef ZEMA_JNI_HAND_OUT_H
#define ZEMA_JNI_HAND_OUT_H

#include <cstdint>
#include <optional>
#include <vector>

#include "claims.h"
#include "holders.h"
#include "zema/structs.h"

namespace zema::jni {

// The nodes of one of a parse's lists, in chain order. Slots below `first` were handed out by a
// toJava that completed: the caller's, no longer followed. Slots from `handed` on are the
// definition's. A slot is null once its node is gone.
template <typename Node>
struct ParsedNodes {
  Node **nodes = nullptr;
  int32_t count = 0;
  int32_t first = 0;
  int32_t handed = 0;
};

// The nodes that a link would take: the structures of the definition's two Java lists, and whether
// each list is there at all (a null list is never filled by toJava).
struct ListedNodes {
  const std::vector<MK_INIT_OP_DEF *> &operands;
  const std::vector<MK_FIELD_DEF *> &fields;
  bool operandList;
  bool fieldList;
};

template <typename Node>
class HandedNode;
class HandOut;

class ParseRecord {
 public:
  enum class State : uint8_t { kParsed, kHandingOut, kWhole, kInPart };

  // A record of the chains that parsing has just made in `def` (walking them is safe only now);
  // null when there is no memory for it.
  static ParseRecord *Make(const MK_SVC_DEF &def);

  // The definition that made the record is freed: the nodes that it still owns go with it, and the
  // record too, unless a hand-out that it began still runs or stands in part.
  static void Release(ParseRecord *record, const DefinitionsGuard &held);

  // A Java object frees its node: a node that a hand-out gave it is no longer the parse's (the record
  // may go with it), and the node is released.
  static void FreeOwned(MK_INIT_OP_DEF *node, const DefinitionsGuard &held);
  static void FreeOwned(MK_FIELD_DEF *node, const DefinitionsGuard &held);

  // Why the lists may not be linked into the definition whose record is `own` (null for a
  // definition that parsing did not make): a text to refuse with, naming a remedy that works, or
  // null to link them. `since` is Ends() as it was before the lists were taken. Throws
  // std::bad_alloc.
  static const char *Refusal(const ParseRecord *own, const ListedNodes &listed, uint64_t since,
                             const DefinitionsGuard &held);

  // Why a framework definition's operands may not be linked: the text that a service's own link
  // gives when one of them is being handed out by a toJava, else null. A node of a hand-out that
  // stands in part is linked: the framework takes no column or method of a service from it, and no
  // link follows the next pointers that it rewrites.
  static const char *FrameworkRefusal(const std::vector<MK_INIT_OP_DEF *> &operands, const DefinitionsGuard &held);

  // The number of hand-outs that have ended so far, in all definitions.
  static uint64_t Ends();

  // Links the chain of one of the parse's lists (its operands or its column definitions, by `head`'s
  // type) from the record, while no Java object holds a node of it: the parse's nodes in the parse's
  // order, whatever another link left in their next pointers.
  template <typename Node>
  void LinkParsed(Node *&head, const DefinitionsGuard &) {
    const ParsedNodes<Node> &parsed = ListOf(head);
    if (parsed.count == 0) return;
    head = parsed.nodes[0];
    for (int32_t i = 0; i + 1 < parsed.count; ++i) parsed.nodes[i]->pNext = parsed.nodes[i + 1];
    parsed.nodes[parsed.count - 1]->pNext = nullptr;
  }

 private:
  friend class HandOut;
  template <typename Node>
  friend class HandedNode;

  ParseRecord() = default;
  ParsedNodes<MK_INIT_OP_DEF> &ListOf(const MK_INIT_OP_DEF *) { return operands_; }
  ParsedNodes<MK_FIELD_DEF> &ListOf(const MK_FIELD_DEF *) { return fields_; }
  static bool IsFieldList(const ParsedNodes<MK_INIT_OP_DEF> &) { return false; }
  static bool IsFieldList(const ParsedNodes<MK_FIELD_DEF> &) { return true; }

  // A handed-out node is freed by its Java object: it is no longer the parse's.
  static void Forget(const void *node, const DefinitionsGuard &held);

  // A toJava takes the record, and gives it back when it returns; `completed` when it handed out
  // every node it was to. The record may be gone after EndHandOut.
  void BeginHandOut(const DefinitionsGuard &held);
  void EndHandOut(bool completed, const DefinitionsGuard &held);

  // Counts the next node of `parsed`, one of this record's lists, as handed out, and returns its
  // slot; -1, with nothing changed, when there is no room to index it.
  template <typename Node>
  int32_t HandNext(ParsedNodes<Node> &parsed, const DefinitionsGuard &held) {
    const int32_t index = parsed.handed;
    if (!Index(parsed.nodes[index], index, IsFieldList(parsed), held)) return -1;
    parsed.handed = index + 1;
    return index;
  }

  // The node of the slot `index`, the last handed out, is the definition's again.
  template <typename Node>
  void TakeBack(ParsedNodes<Node> &parsed, int32_t index, const DefinitionsGuard &held) {
    Unindex(parsed.nodes[index], held);
    parsed.handed = index;
  }

  // The node of the slot `index` of `parsed`, one of this record's lists, has been freed. The record
  // may be gone after.
  template <typename Node>
  void Drop(ParsedNodes<Node> &parsed, int32_t index, const DefinitionsGuard &held) {
    Unindex(parsed.nodes[index], held);
    parsed.nodes[index] = nullptr;
    Settle(held);
  }

  bool Index(const void *node, int32_t index, bool field, const DefinitionsGuard &held);
  static void Unindex(const void *node, const DefinitionsGuard &held);
  // Takes the nodes of slots [first, handed) out of the index.
  void UnindexHanded(const DefinitionsGuard &held);
  // Frees the record once nothing of it is left to follow: its definition freed and no toJava or
  // hand-out in part holding it, or no node of the hand-out left.
  void Settle(const DefinitionsGuard &held);
  bool HoldsNodes() const;
  // Whether a toJava called now, on lists as `listed` finds them, would hand out every node left.
  bool NextToJavaCompletes(const ListedNodes &listed) const;
  void FreeLists();

  ParsedNodes<MK_INIT_OP_DEF> operands_;
  ParsedNodes<MK_FIELD_DEF> fields_;
  State state_ = State::kParsed;
  State before_ = State::kParsed;  // the state that the running hand-out began in
  bool released_ = false;          // its definition is freed
  uint64_t handOutEnd_ = 0;        // Ends() as the last hand-out ended
};

// A node that a toJava has taken from the parse for a new Java object, until that object keeps it or
// gives it up. With the guard held.
template <typename Node>
class HandedNode {
 public:
  Node *get() const { return node_; }

  // Whether the node is still the parse's: a free of its object clears its slot.
  bool StillParsed() const { return parsed_.nodes[index_] == node_; }

  // The object did not keep the node. It goes back to the definition, as it was before the call took
  // it, while the definition is the same (`sameDefinition`: Java code that ran since may have freed it)
  // and the node is the last that the call handed out: the same call hands it out again. Else the call
  // releases it.
  void Undo(bool sameDefinition, const DefinitionsGuard &held) {
    if (sameDefinition && parsed_.handed == index_ + 1) {
      record_.TakeBack(parsed_, index_, held);
      owned_ = wasOwned_;
      return;
    }
    FreeNode(node_);
    record_.Drop(parsed_, index_, held);
  }

 private:
  friend class HandOut;
  HandedNode(ParseRecord &record, ParsedNodes<Node> &parsed, int32_t index, bool &owned)
      : record_(record), parsed_(parsed), index_(index), node_(parsed.nodes[index]), owned_(owned),
        wasOwned_(owned) {
    owned_ = true;
  }

  ParseRecord &record_;  // held by the hand-out for as long as it runs
  ParsedNodes<Node> &parsed_;
  int32_t index_;
  Node *node_;
  bool &owned_;  // the flag of the definition's chain that holds Java objects' nodes
  bool wasOwned_;
};

// A toJava's hold of its definition's parse, from its start to its return: the lists are filled by
// one call at a time and in the parse's order; another toJava on the definition meanwhile (on another
// thread, or made by the lists' own code on this one) is refused, and so is a link of its lists or of
// a node that it hands out. The record outlives a definition that the lists' code frees meanwhile,
// and may go when the hold ends, which forgets it: no caller keeps it. Made and ended with the guard
// held.
class HandOut {
 public:
  // Takes the parse's record (null for a definition that parsing did not make: nothing to hand out),
  // unless another toJava holds it: then Busy(), and this hold holds nothing.
  HandOut(ParseRecord *record, const DefinitionsGuard &held) : held_(held) {
    if (record == nullptr) return;
    if (record->state_ == ParseRecord::State::kHandingOut) {
      busy_ = true;
      return;
    }
    record_ = record;
    record_->BeginHandOut(held_);
  }
  // Ends the hand-out: completed when Complete() was called.
  ~HandOut() {
    if (record_ != nullptr) record_->EndHandOut(completed_, held_);
  }
  HandOut(const HandOut &) = delete;
  HandOut &operator=(const HandOut &) = delete;

  bool Busy() const { return busy_; }

  // Whether nodes of `Node`'s list (operands, or column definitions) are left to hand out.
  template <typename Node>
  bool Left() const {
    if (record_ == nullptr) return false;
    const ParsedNodes<Node> &parsed = record_->ListOf(static_cast<const Node *>(nullptr));
    return parsed.handed < parsed.count;
  }

  // Whether the column definitions go into a column list of `size` objects: toJava fills a list that
  // holds what it put there and nothing else (empty, when it has put none there yet). A list that
  // holds objects of the caller's own is filled no further, which would put them among the parse's.
  bool FillsColumns(int32_t size) const {
    return record_ != nullptr && size == record_->fields_.handed - record_->fields_.first;
  }

  // The next node of `Node`'s list, counted as handed out; `owned` is the flag of the definition's
  // chain that holds it. Empty, with nothing changed, when there is no room to note it.
  template <typename Node>
  std::optional<HandedNode<Node>> Next(bool &owned) {
    ParsedNodes<Node> &parsed = record_->ListOf(static_cast<const Node *>(nullptr));
    const int32_t index = record_->HandNext(parsed, held_);
    if (index < 0) return std::nullopt;
    return HandedNode<Node>(*record_, parsed, index, owned);
  }

  // Every node that the call was to hand out is handed out.
  void Complete() { completed_ = true; }

 private:
  ParseRecord *record_ = nullptr;
  const DefinitionsGuard &held_;
  bool busy_ = false;
  bool completed_ = false;
};

}  // namespace zema::jni

#endif
