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
// Every function but Make() and Ends() is called with DefinitionsLock held, which each asks for.
#ifndef ZEMA_JNI_HAND_OUT_H
#define ZEMA_JNI_HAND_OUT_H

#include <cstdint>
#include <vector>

#include "claims.h"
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

class ParseRecord {
 public:
  enum class State : uint8_t { kParsed, kHandingOut, kWhole, kInPart };

  // A record of the chains that parsing has just made in `def` (walking them is safe only now);
  // null when there is no memory for it.
  static ParseRecord *Make(const MK_SVC_DEF &def);

  // The definition that made the record is freed: the nodes that it still owns go with it, and the
  // record too, unless a hand-out that it began still runs or stands in part.
  static void Release(ParseRecord *record, const DefinitionsGuard &held);

  // A handed-out node is freed by its Java object: it is no longer the parse's.
  static void Forget(const void *node, const DefinitionsGuard &held);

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

  // Links the chain of `parsed`, one of this record's lists whose nodes no Java object holds, from the
  // record: the parse's nodes in the parse's order, whatever another link left in their next pointers.
  template <typename Node>
  static void LinkParsed(const ParsedNodes<Node> &parsed, Node *&head) {
    if (parsed.count == 0) return;
    head = parsed.nodes[0];
    for (int32_t i = 0; i + 1 < parsed.count; ++i) parsed.nodes[i]->pNext = parsed.nodes[i + 1];
    parsed.nodes[parsed.count - 1]->pNext = nullptr;
  }

  // The number of hand-outs that have ended so far, in all definitions.
  static uint64_t Ends();

  State state() const { return state_; }
  ParsedNodes<MK_INIT_OP_DEF> &operands() { return operands_; }
  ParsedNodes<MK_FIELD_DEF> &fields() { return fields_; }

  // A toJava takes the record, and gives it back when it returns; `completed` when it handed out
  // every node it was to.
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

 private:
  ParseRecord() = default;
  static bool IsFieldList(const ParsedNodes<MK_INIT_OP_DEF> &) { return false; }
  static bool IsFieldList(const ParsedNodes<MK_FIELD_DEF> &) { return true; }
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

}  // namespace zema::jni

#endif
