// The natives of the definition objects but ServiceDefinition (natives_service_definition.cpp):
// FrameworkDefinition, InitializationOperand and FieldDefinition, each mirroring its framework
// structure. A native that changes, relinks or frees a structure that a start reads waits for the
// start to end (starts.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "blocks.h"
#include "cache.h"
#include "claims.h"
#include "definitions.h"
#include "hand_out.h"
#include "holders.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "lists.h"
#include "reporting.h"
#include "starts.h"
#include "zema/export.h"
#include "zema/msgids.h"

using namespace zema::jni;

// ==== FrameworkDefinition ====

namespace zema::jni {

// Pulls the object's Java list of operands into the element array that read works from. INT16_MAX
// is the count limit handed on, the same one CollectNodes gets, so that sOprCount, an int16_t, can
// hold the count in LinkFrameworkOperands.
bool FrameworkOperands::take(jobject fd, const char *who) {
  LocalRef<> list(env_, env_->GetObjectField(fd, jFrameworkDefinitionInitializationOperandsFID));
  return elements_.take(who, list.get(), jInitializationOperandClass, INT16_MAX);
}

// Collects the operands' structures and the definition's block under the definitions lock, and
// retries until no start is reading either of them. True means the caller may relink. False means
// a Java exception is raised or a refusal was thrown, and nothing was changed. `block` may come
// back null when the definition has no structure yet.
bool FrameworkOperands::read(jobject fd, const char *who, DefinitionsGuard &guard, MK_FRMW_PARAMS_DEF *&block,
                             std::vector<MK_INIT_OP_DEF *> &operands) {
  // Each pass collects again from the start, because the list's objects and their pointers may
  // change while AwaitEnd waits.
  for (;;) {
    // The same array and the same INT16_MAX limit as take; `operands` is filled with one structure
    // per element.
    if (!CollectNodes(env_, who, elements_.array(), true, jInitializationOperandClass,
                      jInitializationOperandPointerFID, INT16_MAX, operands)) {
      return false;
    }
    // Read only now: the list's code may have freed the definition (which then gets a new block).
    block = StructOf<MK_FRMW_PARAMS_DEF>(env_, fd, jFrameworkDefinitionPointerFID);
    // Linking rewrites the operands' next pointers, which a start may be walking.
    if (!AnyRead(guard, block, operands)) break;
    // Waits on the guard for the running start to end, then loops to collect and check again.
    StartReads::AwaitEnd(guard);
  }
  // An operand that a toJava is handing out may yet go back to its parse.
  const char *why = ParseRecord::FrameworkRefusal(operands, guard);
  // A null reason means no operand is held back, and the caller may link.
  if (why == nullptr) return true;
  char text[384];
  // The refusal reads "<who>: <reason>". snprintf cuts anything past 383 characters and always
  // ends the text within the buffer.
  std::snprintf(text, sizeof text, "%s: %s", who, why);
  // -1 is the code passed with every refusal from here.
  throwZEMAException(env_, text, -1);
  return false;
}

// Makes `operands`, in their order, the block's list and count. The caller holds the definitions
// lock and has checked through read that no start is walking these nodes.
void LinkFrameworkOperands(MK_FRMW_PARAMS_DEF *block, const std::vector<MK_INIT_OP_DEF *> &operands) {
  // The cast cannot wrap, because the collection was bounded by INT16_MAX.
  block->sOprCount = static_cast<int16_t>(operands.size());
  // An empty list is cleared here so that the block keeps no pointer to operands it no longer has.
  // LinkNodes is still called with the empty vector.
  if (operands.empty()) block->pOprList = nullptr;
  LinkNodes(operands, block->pOprList);
}

}  // namespace zema::jni

// Copies a FrameworkDefinition into its MK_FRMW_PARAMS_DEF: the Java list is taken, the nodes are
// read under the lock, a block is made when there is none, and the operands are linked. A failed
// step ends the trace frame with -1 and leaves the structure unchanged.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = "FrameworkDefinition_toC";
  Frame trc(kFrameworkDefinitionToC);
  // When Open fails, it has already ended the frame itself, so this returns without trc.end.
  if (!Open(env, trc, kWho, jFrameworkDefinitionPointerFID, __LINE__)) return;
  debugf("FrameworkDefinition_toC: Populating 'MK_FRMW_PARAMS_DEF' from 'FrameworkDefinition'...\n");
  debugf("FrameworkDefinition_toC: The pointer is 0x%16.16lX\n",
         Addr(StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID)));
  // The Java list is read before the definitions lock is taken. Only read runs under the lock.
  FrameworkOperands taken(env);
  if (!taken.take(self, kWho)) {
    trc.end(-1, __LINE__);
    return;
  }
  // Held until the native returns, so that the block and links checked by read cannot change
  // before LinkFrameworkOperands.
  DefinitionsGuard guard(DefinitionsLock());
  std::vector<MK_INIT_OP_DEF *> operands;
  MK_FRMW_PARAMS_DEF *block = nullptr;
  if (!taken.read(self, kWho, guard, block, operands)) {
    trc.end(-1, __LINE__);
    return;
  }
  // A null block means the definition never had one, or its list's code freed it; either way a new
  // one is made here.
  if (block == nullptr) {
    debugf("FrameworkDefinition_toC: Allocating 'FrameworkDefinition'...\n");
    debugf("FrameworkDefinition_toC: Allocating 'MK_FRMW_PARAMS_DEF'...\n");
    // When this allocation fails, the operands read are left unlinked and the object keeps its
    // null pointer.
    block = NewBlock<MK_FRMW_PARAMS_DEF>("FRPA", MK_FRMW_PARAMS_DEF_LEN);
    if (block == nullptr) {
      ThrowMallocFailed(env, kWho);
      trc.end(-1, __LINE__);
      return;
    }
    // The new block is stored in the object before linking, so a later free finds it even if
    // nothing else succeeds.
    SetPointer(env, self, jFrameworkDefinitionPointerFID, block);
    debugf("FrameworkDefinition_toC: Allocation of 'FrameworkDefinition' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  // Traces the block's address and the operand count, before linking.
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jInitializationO", static_cast<int32_t>(operands.size())); });
  debugf("FrameworkDefinition_toC: Initialization operands size is %d.\n", static_cast<int>(operands.size()));
  if (!operands.empty()) debugf("FrameworkDefinition_toC: Linking initialization operands...\n");
  LinkFrameworkOperands(block, operands);
  debugf("FrameworkDefinition_toC:  Done\n");
  trc.end(0, __LINE__);
}

// Nothing is copied back into the Java object: the call only opens and ends its trace frame.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava(JNIEnv *env, jobject) {
  Frame trc(kFrameworkDefinitionToJava);
  if (!Open(env, trc, "FrameworkDefinition_toJava", &trc, __LINE__)) return;
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_free(JNIEnv *env, jobject self) {
  // A null field id returns at once, before the lock is taken and before any field is read.
  if (jFrameworkDefinitionPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FrameworkDefinition_free: Freeing 'FrameworkDefinition'...\n");
  // Unlike the toJava natives, which use StructOf, this free gets its block through StructNotRead
  // with the guard, as each native here that changes or frees a structure does.
  auto *block = StructNotRead<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID, guard);
  debugf("FrameworkDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("FrameworkDefinition_free: MK_FRMW_PARAMS_DEF is 0x%16.16lX\n", Addr(block));
    debugf("FrameworkDefinition_free: Freeing 'MK_FRMW_PARAMS_DEF'...\n");
    // Only the block itself is freed. The operand structures linked from it stay with their own
    // InitializationOperand objects.
    std::free(block);
    // The cleared pointer makes a second free find null and do nothing.
    SetPointer(env, self, jFrameworkDefinitionPointerFID, nullptr);
    debugf("FrameworkDefinition_free: Free of 'FrameworkDefinition' done.\n");
  }
  debugf("FrameworkDefinition_free: Done.\n");
}

// ==== InitializationOperand ====

namespace {

// The name that the operand's toC passes as `who` to each call that may raise.
constexpr const char *kOperandToC = "InitializationOperand_toC";

// The operand's new name, made aside from its text; null when it cannot be allocated.
WideHolderPtr<MKPRM_NAME_WC_SS> MakeOperandName(const JavaChars &chars) {
  debugf("InitializationOperand_toC: Parameter name specified...\n");
  debugf("InitializationOperand_toC: Parameter name is %d characters...\n", static_cast<int>(chars.length()));
  debugf("InitializationOperand_toC: Allocating 'MKPRM_NAME_WC_SS'...\n");
  // The callback only traces; judging by its messages, it runs after the holder is allocated and
  // before its text is.
  WideHolderPtr<MKPRM_NAME_WC_SS> made = NewWideHolder<MKPRM_NAME_WC_SS>(chars, [](const MKPRM_NAME_WC_SS *holder) {
    debugf("InitializationOperand_toC: Allocated 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...\n");
  });
  // A null holder goes back to the caller, which treats it as a failed allocation.
  if (!made) return made;
  debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...0x%16.16lX\n", Addr(made->pwszName));
  debugf("InitializationOperand_toC: Parameter name is '%ls'\n", reinterpret_cast<const wchar_t *>(made->pwszName));
  debugf("InitializationOperand_toC: Parameter name handled...\n");
  return made;
}

// The operand's new text value, made aside; null when it cannot be allocated. A secret's text is
// never shown.
WideHolderPtr<MKPRM_VAL_WC_SS> MakeOperandValue(const JavaChars &chars, bool secret) {
  debugf("InitializationOperand_toC: The string value is not null, so handling string...\n");
  debugf("InitializationOperand_toC: String value is %d characters...\n", static_cast<int>(chars.length()));
  debugf("InitializationOperand_toC: Allocating 'MKPRM_VAL_WC_SS'...\n");
  // The same making of a holder as for the name, but into a value holder with the pwszValue text.
  WideHolderPtr<MKPRM_VAL_WC_SS> made = NewWideHolder<MKPRM_VAL_WC_SS>(chars, [](const MKPRM_VAL_WC_SS *holder) {
    debugf("InitializationOperand_toC: Allocated 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for string value...\n");
  });
  if (!made) return made;
  debugf("InitializationOperand_toC: Allocatied 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
         Addr(made->pwszValue));
  // For a secret operand, only the length is traced, never the text.
  if (secret) {
    debugf("InitializationOperand_toC: String value is %d characters (not shown, a secret)\n",
           static_cast<int>(chars.length()));
  } else {
    debugf("InitializationOperand_toC: String value is '%ls'\n", reinterpret_cast<const wchar_t *>(made->pwszValue));
  }
  debugf("InitializationOperand_toC: String value handled...\n");
  return made;
}

// What a toC takes from its InitializationOperand object, all made aside before the structure
// changes: a failed allocation leaves the structure as it was, and an object without one still
// without one.
struct OperandParts {
  // Set only when the object had no structure; toC takes it over through release once all the
  // parts are made.
  NodePtr<MK_INIT_OP_DEF> fresh;  // the structure of an object that has none
  // The Java parameter id as read; only its low 16 bits go into the structure.
  jint parameterId = 0;
  // For example, a parameterId of 0x12345 gives an operandId of 0x2345.
  uint16_t operandId = 0;
  // Decides whether the value is shown in debug output and trace records, or hidden.
  bool secret = false;
  WideHolderPtr<MKPRM_NAME_WC_SS> name;  // null: the name stays as it is
  // The length in characters, turned into a byte count by WideBytes when installed.
  jsize nameLength = 0;
  WideHolderPtr<MKPRM_VAL_WC_SS> value;  // null: the integer value
  jsize valueLength = 0;
  // Used only when `value` is null, that is, when the Java sValue was null.
  jint integerValue = 0;
};

// Makes the parts of `self`'s operand; false when an allocation failed.
bool MakeOperandParts(JNIEnv *env, jobject self, bool hasStructure, bool hasName, const JavaChars &nameChars,
                      bool hasValue, const JavaChars &valueChars, OperandParts &parts) {
  // hasStructure false means the object has no MK_INIT_OP_DEF yet, so one is made aside first.
  if (!hasStructure) {
    debugf("InitializationOperand_toC: Allocating 'InitializationOperand'...\n");
    parts.fresh.reset(NewBlock<MK_INIT_OP_DEF>("OPRA", MK_INIT_OP_DEF_LEN));
    // A false return before anything else is made leaves `parts` empty. A later false return
    // leaves whatever was already made inside `parts`, which the caller discards.
    if (!parts.fresh) return false;
    debugf("InitializationOperand_toC: Allocation of 'InitializationOperand' done. Pointer is 0x%16.16lX\n",
           Addr(parts.fresh.get()));
  }
  parts.parameterId = env->GetIntField(self, jInitializationOperandParameterIdFID);
  // Keeping only the low 16 bits matches usOprId's uint16_t width.
  parts.operandId = static_cast<uint16_t>(parts.parameterId & 0xFFFF);
  // Secrecy is judged on the cut id, the same one toJava and the structure later use.
  parts.secret = IsSecretOperand(parts.operandId);
  debugf("InitializationOperand_toC: The parameter id is %d\n", static_cast<int>(parts.operandId));
  // A null Java name makes no holder, so InstallOperandParts leaves the structure's name as it
  // was.
  if (hasName) {
    parts.name = MakeOperandName(nameChars);
    if (!parts.name) return false;
    parts.nameLength = nameChars.length();
  }
  // A null Java sValue makes the operand an integer operand, with its value read from the iValue
  // field.
  if (!hasValue) {
    debugf("InitializationOperand_toC: The string value is null, so handling iValue...\n");
    parts.integerValue = env->GetIntField(self, jInitializationOperandIValueIdFID);
    if (parts.secret) {
      debugf("InitializationOperand_toC: Integer value is present (not shown, a secret)\n");
    } else {
      debugf("InitializationOperand_toC: Integer value is %d\n", static_cast<int>(parts.integerValue));
    }
    return true;
  }
  // valueLength is set even when this allocation fails, but that length is then unused because the
  // call returns false.
  parts.value = MakeOperandValue(valueChars, parts.secret);
  parts.valueLength = valueChars.length();
  return static_cast<bool>(parts.value);
}

// Puts the parts into the operand: nothing can fail from here on. A text held from before goes
// with the subtype that owned it.
void InstallOperandParts(Frame &trc, MK_INIT_OP_DEF *op, OperandParts &parts) {
  // Every later step reads parts only, so the id goes in first and the trace can show it.
  op->usOprId = parts.operandId;
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", parts.parameterId); });
  if (parts.name) {
    // The earlier name is freed the way its form says it was made: a multibyte holder differently
    // from a wide one.
    FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
    op->pName = parts.name.release();
    op->cNameForm = TEXT_FORM_WIDE;
    op->iNameBytes = WideBytes(parts.nameLength);
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("pMkInitOpDef->PN", op->pName->pwszName); });
  }
  // The earlier value is freed whatever its subtype, before the union is overwritten.
  FreeOperandValue(op);
  // Zeroing the whole union first means that an integer, which fills only part of it, leaves no
  // bits of an earlier pointer behind.
  op->value.ullRaw = 0;
  // Copied so that the trace lambdas capture a local and not the parts.
  const bool secret = parts.secret;
  // No value holder means the Java sValue was null, so the operand takes the integer value.
  if (!parts.value) {
    op->iValueSubtype = PARM_VALUE_INTEGER;
    op->value.iValue = parts.integerValue;
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (secret) {
        // A secret integer is recorded by address with a length of 4 bytes, never by its value.
        r.secret("jIValue", op, 4);
      } else {
        r.i32("jIValue", op->value.iValue);
      }
    });
    return;
  }
  op->iValueSubtype = PARM_VALUE_WIDE;
  // The byte count comes from the character count, as for the name.
  op->iValueBytes = WideBytes(parts.valueLength);
  op->value.pWcValue = parts.value.release();
  // Copied for the lambda, as with `secret`.
  const jsize valueLength = parts.valueLength;
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    if (secret) {
      r.secret("pMkInitOpDef->PV", op->value.pWcValue->pwszValue, valueLength);
    } else {
      r.wtext("pMkInitOpDef->PV", op->value.pWcValue->pwszValue);
    }
  });
}

}  // namespace

// Copies an InitializationOperand into its MK_INIT_OP_DEF. The texts are copied and checked first,
// then every part is made aside, and only then is anything installed. Every refusal or failed
// allocation returns with the structure, and the object's pointer, as they were.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = kOperandToC;
  Frame trc(kInitializationOperandToC);
  // Open ends the frame itself when it fails.
  if (!Open(env, trc, kWho, jInitializationOperandPointerFID, __LINE__)) return;
  // Taken before the structure is read, and held while the parts are installed, so that no other
  // native can change or free the structure in between.
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_toC: Populating 'MK_INIT_OP_DEF' structure from 'InitializationOperand'...\n");
  auto *op = StructNotRead<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID, guard);
  debugf("InitializationOperand_toC: The pointer is 0x%16.16lX\n", Addr(op));
  // A null name object is passed on as hasName false, keeping the existing name.
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandParameterNameFID)));
  // A null value object is passed on as hasValue false, turning the operand into an integer
  // operand.
  LocalRef<jstring> value(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandSValueIdFID)));
  // Both texts are copied whole before anything changes: a name or value lost or cut short would
  // pass as another operand, or as an empty key. Refused, the operand as it was.
  const std::optional<JavaChars> nameChars = JavaChars::Of(env, name.get(), kWho);
  // An empty optional returns with -1. Judging by the `who` passed, JavaChars::Of is the call that
  // reports the failure.
  if (!nameChars) {
    trc.end(-1, __LINE__);
    return;
  }
  const std::optional<JavaChars> valueChars = JavaChars::Of(env, value.get(), kWho);
  if (!valueChars) {
    trc.end(-1, __LINE__);
    return;
  }
  // A text that AcceptText refuses ends the frame with the source-conversion message id instead of
  // -1. The value is checked only once the name has passed.
  if (!AcceptText(env, kWho, "parameterName", *nameChars) || !AcceptText(env, kWho, "sValue", *valueChars)) {
    trc.end(ZEMA_MSG_JNI_SOURCE_CONVERSION, __LINE__);
    return;
  }
  OperandParts parts;
  // `op != nullptr` tells the maker whether it must allocate a structure of its own.
  if (!MakeOperandParts(env, self, op != nullptr, static_cast<bool>(name), *nameChars, static_cast<bool>(value),
                        *valueChars, parts)) {
    ThrowMallocFailed(env, kWho);
    trc.end(-1, __LINE__);
    return;
  }
  // A structure made aside is taken over, and stored in the object, only now that every other part
  // exists.
  if (parts.fresh) {
    op = parts.fresh.release();
    SetPointer(env, self, jInitializationOperandPointerFID, op);
  }
  // Cannot fail, so the operand never ends half updated.
  InstallOperandParts(trc, op, parts);
  debugf("InitializationOperand_toC: Done\n");
  trc.end(0, __LINE__);
}

// Copies an MK_INIT_OP_DEF back into its InitializationOperand: the parameter id always, and the
// name and value only when the structure has them. Java fields without a counterpart in the
// structure keep their values.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toJava(JNIEnv *env, jobject self) {
  Frame trc(kInitializationOperandToJava);
  if (!Open(env, trc, "InitializationOperand_toJava", jInitializationOperandPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_toJava: Populating InitializationOperand from 'MK_INIT_OP_DEF' structure...\n");
  // StructOf rather than StructNotRead, because this only reads the structure.
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_toJava: The pointer is 0x%16.16lX\n", Addr(op));
  // An object with no structure is left as it is and still ends its frame with 0.
  if (op == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  // The secrecy test is the same one toC uses, so that a value hidden going in stays hidden coming
  // out.
  const bool secret = IsSecretOperand(op->usOprId);
  const void *nameText = OperandNameText(op);
  const bool wideName = op->cNameForm == TEXT_FORM_WIDE;
  // Both a positive byte count and a text are needed; a name missing either is treated as absent.
  const bool hasName = op->iNameBytes > 0 && nameText != nullptr;
  const void *valueText = nullptr;
  // A value holder is looked at only when the subtype says it is one, so that an integer in the
  // union is never read as a pointer.
  if (op->iValueSubtype == PARM_VALUE_WIDE && op->value.pWcValue != nullptr) valueText = op->value.pWcValue->pwszValue;
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE && op->value.pMcValue != nullptr) {
    valueText = op->value.pMcValue->pszValue;
  }
  // Decides the conversion for the value and the branch traced. A multibyte subtype gives false.
  const bool wideValue = op->iValueSubtype == PARM_VALUE_WIDE;
  // Both strings are made before any field is set: a call that raises leaves the fields as they were.
  LocalRef<jstring> madeName(
      env, hasName ? HeldText(env, "InitializationOperand_toJava", wideName, nameText, op->iNameBytes) : nullptr);
  // A name that should exist but could not be made returns before any field is set.
  if (hasName && !madeName) {
    trc.end(-1, __LINE__);
    return;
  }
  LocalRef<jstring> madeValue(
      env, valueText != nullptr ? HeldText(env, "InitializationOperand_toJava", wideValue, valueText, op->iValueBytes)
                                : nullptr);
  if (valueText != nullptr && !madeValue) {
    trc.end(-1, __LINE__);
    return;
  }
  // The id widens from uint16_t, so the Java field gets 0 to 65535.
  env->SetIntField(self, jInitializationOperandParameterIdFID, op->usOprId);
  debugf("InitializationOperand_toJava: The parameter id is %d\n", static_cast<int>(op->usOprId));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", op->usOprId); });

  if (hasName) {
    debugf("InitializationOperand_toJava: We have a parameter Name\n");
    if (wideName) {
      // iNameBytes / 4 bounds the scan to the name's wide characters: for example, 20 bytes allow
      // at most 5.
      debugf("InitializationOperand_toJava: We have a WIDE parameter Name, \"%.*ls\"\n",
             static_cast<int>(WideLength(static_cast<const ZEMA_WCHAR *>(nameText), op->iNameBytes / 4)),
             static_cast<const wchar_t *>(nameText));
    } else {
      // strnlen keeps the scan within the name's iNameBytes bytes.
      debugf("InitializationOperand_toJava: We have a NARROW parameter Name, \"%.*s\"\n",
             static_cast<int>(strnlen(static_cast<const char *>(nameText), op->iNameBytes)),
             static_cast<const char *>(nameText));
    }
    debugf("InitializationOperand_toJava: Setting parameter name on String\n");
    env->SetObjectField(self, jInitializationOperandParameterNameFID, madeName.get());
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      // Only a wide name is traced here; a narrow one gets no trace record.
      if (wideName) r.wtext("jParameterNameCh", static_cast<const ZEMA_WCHAR *>(nameText));
    });
  }

  // The value is copied by subtype. Any other subtype leaves the Java sValue and iValue fields
  // untouched.
  switch (op->iValueSubtype) {
    case PARM_VALUE_WIDE:
    case PARM_VALUE_MULTIBYTE: {
      debugf(wideValue ? "InitializationOperand_toJava: We have a wide string...\n"
                       : "InitializationOperand_toJava: We have a narrow string...\n");
      debugf(wideValue ? "InitializationOperand_toJava: Setting WIDE parameter Value on String\n"
                       : "InitializationOperand_toJava: Setting NARROW parameter Value on String\n");
      // A text subtype with no holder sets nothing, so the Java sValue keeps its earlier value.
      if (valueText == nullptr) break;
      env->SetObjectField(self, jInitializationOperandSValueIdFID, madeValue.get());
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          // A secret value is traced by address and byte count, never by text.
          r.secret("jSValueChars", valueText, op->iValueBytes);
        } else if (wideValue) {
          r.wtext("jSValueChars", static_cast<const ZEMA_WCHAR *>(valueText));
        } else {
          r.text("jSValueChars", static_cast<const char *>(valueText));
        }
      });
      break;
    }
    case PARM_VALUE_INTEGER:
      debugf("InitializationOperand_toJava: We have an iValue...\n");
      if (secret) {
        debugf("InitializationOperand_toJava: Integer value is present (not shown, a secret)\n");
      } else {
        debugf("InitializationOperand_toJava: Integer value is %d\n", static_cast<int>(op->value.iValue));
      }
      // The integer goes into iValue; the Java sValue is left as it was.
      env->SetIntField(self, jInitializationOperandIValueIdFID, op->value.iValue);
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          r.secret("jIValue", op, 4);
        } else {
          r.i32("jIValue", op->value.iValue);
        }
      });
      break;
    default:
      debugf("InitializationOperand_toJava: We have a no value...\n");
      break;
  }
  debugf("InitializationOperand_toJava: Done\n");
  trc.end(0, __LINE__);
}

// Frees the operand's structure under the lock and clears the object's pointer. The debug lines
// only describe what the free covers.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_free(JNIEnv *env, jobject self) {
  if (jInitializationOperandPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_free: Freeing 'InitializationOperand'...\n");
  // The same guarded read as the other frees, because this structure may be linked into a
  // framework list that a start walks.
  auto *op = StructNotRead<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID, guard);
  debugf("InitializationOperand_free: The pointer is 0x%16.16lX\n", Addr(op));
  if (op != nullptr) {
    if (op->pName != nullptr) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for parameter name: 0x%16.16lX\n",
             Addr(op->pName->pwszName));
      debugf("InitializationOperand_free: Freeing 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(op->pName));
    }
    // A subtype at or below the integer one with a nonzero union is only reported here as an
    // integer that is not freed as a holder.
    if (op->iValueSubtype <= PARM_VALUE_INTEGER && op->value.ullRaw != 0) {
      debugf(
          "InitializationOperand_free: The value sub type is 1 or less, so cannot free 'MKPRM_VAL_WC_SS' as "
          "it's really the integer value\n");
    } else if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
             Addr(op->value.pWcValue != nullptr ? op->value.pWcValue->pwszValue : nullptr));
      debugf("InitializationOperand_free: Freeing 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(op->value.pOpaque));
    }
    debugf("InitializationOperand_free: Freeing 'MK_INIT_OP_DEF'...0x%16.16lX\n", Addr(op));
    // The structure, with what it holds, is freed through ParseRecord, which is also given the
    // guard.
    ParseRecord::FreeOwned(op, guard);
    // Clearing the pointer makes a later free, or toJava, find no structure.
    SetPointer(env, self, jInitializationOperandPointerFID, nullptr);
    debugf("InitializationOperand_free: Free of 'InitializationOperand' done.\n");
  }
  debugf("InitializationOperand_free: Done.\n");
}

// ==== FieldDefinition ====

namespace {

// Frees the column name according to its form, and leaves a null pointer so that nothing refers to
// the freed holder.
void FreeColumnName(MK_FIELD_DEF *fd) {
  FreeHolder(fd->pName, fd->cNameForm == TEXT_FORM_MULTIBYTE);
  fd->pName = nullptr;
}

// Builds the trace record for a field definition; the name pointer is worked out now and captured
// by value.
auto FieldDefinitionRecord(const MK_FIELD_DEF *fd) {
  // A multibyte name gets null, so the record never reads narrow text as wide.
  const auto *name =
      fd->cNameForm == TEXT_FORM_MULTIBYTE ? nullptr : static_cast<const ZEMA_WCHAR *>(ColumnNameText(fd));
  return [fd, name](Record &r) {
    r.addr("jPointer", fd)
        .i32("pMkFieldDef->sDa", fd->sDataType)
        .i32("pMkFieldDef->iLe", fd->iLength)
        .i32("pMkFieldDef->iPr", fd->iPrecision)
        .i32("pMkFieldDef->sSc", fd->sScale)
        .wtext("jColumnNameChars", name);
  };
}

}  // namespace

// Copies a FieldDefinition into its MK_FIELD_DEF: the name is checked, a structure is made aside
// when there is none, the new name is made, and only then is anything stored.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = "FieldDefinition_toC";
  Frame trc(kFieldDefinitionToC);
  if (!Open(env, trc, kWho, jFieldDefinitionPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_toC: Populating 'MK_FIELD_DEF' from 'FieldDefinition'...\n");
  auto *fd = StructNotRead<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID, guard);
  debugf("FieldDefinition_toC: The pointer is 0x%16.16lX\n", Addr(fd));
  // Raises the allocation failure and ends the frame with -1; each failed allocation below returns
  // through it.
  auto allocFailed = [&] {
    ThrowMallocFailed(env, kWho);
    trc.end(-1, __LINE__);
  };
  // A null column name object leaves the structure's name as it is.
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jFieldDefinitionColumnNameFID)));
  // The name is copied whole before anything changes: a name lost or cut short would name another
  // column. Refused, the definition as it was.
  const std::optional<JavaChars> chars = JavaChars::Of(env, name.get(), kWho);
  // An empty optional returns at once, the structure and the object untouched.
  if (!chars) {
    trc.end(-1, __LINE__);
    return;
  }
  // The source-conversion message id ends the frame, as for the operand's texts.
  if (!AcceptText(env, kWho, "columnName", *chars)) {
    trc.end(ZEMA_MSG_JNI_SOURCE_CONVERSION, __LINE__);
    return;
  }
  // The structure of an object that has none and the new name are made aside and taken together
  // once both are there: a failed allocation leaves the structure as it was, and an object without
  // one still without one.
  NodePtr<MK_FIELD_DEF> fresh;
  // A new structure is made with an empty, zeroed wide name holder, so that its pName is never
  // null.
  if (fd == nullptr) {
    debugf("FieldDefinition_toC: Allocating 'FieldDefinition'...\n");
    debugf("FieldDefinition_toC: Allocating 'MK_FIELD_DEF'...\n");
    fresh.reset(NewBlock<MK_FIELD_DEF>("FLDA", MK_FIELD_DEF_LEN));
    debugf("FieldDefinition_toC: Allocating 'MKFD_WC_SS'...\n");
    auto *holder = static_cast<MKFD_WC_SS *>(std::calloc(1, sizeof(MKFD_WC_SS)));
    // free is given null when calloc failed, where it does nothing. A fresh block without its
    // holder is dropped by its pointer.
    if (!fresh || holder == nullptr) {
      std::free(holder);
      return allocFailed();
    }
    fresh->pName = holder;
    debugf("FieldDefinition_toC: Allocated 'MKFD_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("FieldDefinition_toC: Allocation of 'FieldDefinition' done. Pointer is 0x%16.16lX\n", Addr(fresh.get()));
  }
  // The Java int is cut to int16_t: for example, 70000 becomes 4464.
  const auto dataType = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionIdFID));
  const jint length = env->GetIntField(self, jFieldDefinitionLengthFID);
  const jint precision = env->GetIntField(self, jFieldDefinitionPrecisionFID);
  // Scale is cut to 16 bits the same way; length and precision keep the full jint.
  const auto scale = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionScaleFID));
  debugf("FieldDefinition_toC: Data type is %d.\n", dataType);
  debugf("FieldDefinition_toC: Length is %d.\n", length);
  debugf("FieldDefinition_toC: Precision is %d.\n", precision);
  debugf("FieldDefinition_toC: Scale is %d.\n", scale);
  WideHolderPtr<MKFD_WC_SS> newName;
  // Without a Java name, no holder is made, and the name stays as it was: for a new structure, the
  // empty holder.
  if (name) {
    newName = NewWideHolder<MKFD_WC_SS>(*chars);
    if (!newName) return allocFailed();
  }

  // Everything is there: taken together, and nothing can fail from here on.
  if (fresh) {
    // Taken over, and stored in the object, only after every allocation has succeeded.
    fd = fresh.release();
    SetPointer(env, self, jFieldDefinitionPointerFID, fd);
  }
  fd->sDataType = dataType;
  fd->iLength = length;
  fd->iPrecision = precision;
  fd->sScale = scale;
  if (newName) {
    // The lines keep the order of the steps they stand for: the earlier name freed, then the new one.
    if (ColumnNameText(fd) != nullptr) {
      debugf("FieldDefinition_toC: Freeing column name...0x%16.16lX\n", Addr(ColumnNameText(fd)));
    }
    // Also frees the empty holder that a new structure started with.
    FreeColumnName(fd);
    debugf("FieldDefinition_toC: Allocating column name...\n");
    auto *holder = newName.release();
    fd->pName = holder;
    // Every name this native stores is wide, whatever form the name it replaces had.
    fd->cNameForm = TEXT_FORM_WIDE;
    // The byte count comes from the characters copied from the Java name.
    fd->iNameBytes = WideBytes(chars->length());
    debugf("FieldDefinition_toC: Allocated column name...0x%16.16lX\n", Addr(holder->pwszName));
    debugf("FieldDefinition_toC: Column name is '%ls'.\n", reinterpret_cast<const wchar_t *>(holder->pwszName));
  }
  // The record shows the structure as it now stands, name included.
  trc.at(KNL_TRC_DATAERR, __LINE__, FieldDefinitionRecord(fd));
  debugf("FieldDefinition_toC: Done.\n");
  trc.end(0, __LINE__);
}

// Copies an MK_FIELD_DEF back into its FieldDefinition: the four numbers always, and the column
// name only when the structure has one.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldDefinitionToJava);
  if (!Open(env, trc, "FieldDefinition_toJava", jFieldDefinitionPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_toJava: Populating 'FieldDefinition' from 'MK_FIELD_DEF'...\n");
  // StructOf, because this only reads the structure.
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(fd));
  // An object with no structure keeps its fields and ends its frame with 0.
  if (fd == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const bool multibyte = fd->cNameForm == TEXT_FORM_MULTIBYTE;
  const void *text = ColumnNameText(fd);
  // A name needs both a positive byte count and a text; otherwise the Java columnName keeps its
  // value.
  const bool hasName = fd->iNameBytes > 0 && text != nullptr;
  // The name's string is made before any field is set: a call that raises leaves the fields as they were.
  LocalRef<jstring> madeName(
      env, hasName ? HeldText(env, "FieldDefinition_toJava", !multibyte, text, fd->iNameBytes) : nullptr);
  // A failed string returns before any field is set, so no half copy is left.
  if (hasName && !madeName) {
    trc.end(-1, __LINE__);
    return;
  }
  // The 16-bit data type and scale widen to the Java ints unchanged in value.
  env->SetIntField(self, jFieldDefinitionIdFID, fd->sDataType);
  env->SetIntField(self, jFieldDefinitionLengthFID, fd->iLength);
  env->SetIntField(self, jFieldDefinitionPrecisionFID, fd->iPrecision);
  env->SetIntField(self, jFieldDefinitionScaleFID, fd->sScale);
  debugf("FieldDefinition_toJava: Setting datatype ID %d\n", fd->sDataType);
  debugf("FieldDefinition_toJava: Setting Length to %d.\n", fd->iLength);
  debugf("FieldDefinition_toJava: Setting Precision to %d.\n", fd->iPrecision);
  debugf("FieldDefinition_toJava: Setting Scale to %d.\n", fd->sScale);
  debugf("FieldDefinition_toJava: Working on Column Name.\n");
  if (hasName) {
    if (multibyte) {
      debugf("FieldDefinition_toJava: NARROW maxNumChars is %d.\n", fd->iNameBytes);
      debugf("FieldDefinition_toJava: Setting NARROW parameter Value on String\n");
    } else {
      // Four bytes per wide character, as for the operand's name.
      debugf("FieldDefinition_toJava: WIDE maxNumChars is %d.\n", fd->iNameBytes / 4);
      debugf("FieldDefinition_toJava: Setting WIDE parameter Value on String\n");
    }
    env->SetObjectField(self, jFieldDefinitionColumnNameFID, madeName.get());
  }
  trc.at(KNL_TRC_DATAERR, __LINE__, FieldDefinitionRecord(fd));
  debugf("FieldDefinition_toJava: Done.\n");
  trc.end(0, __LINE__);
}

// Frees the field definition's structure under the lock and clears the object's pointer. The debug
// lines only describe the name being freed.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_free(JNIEnv *env, jobject self) {
  // A null field id returns at once, before the lock is taken.
  if (jFieldDefinitionPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_free: Freeing 'FieldDefinition'...\n");
  auto *fd = StructNotRead<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID, guard);
  debugf("FieldDefinition_free: The pointer is 0x%16.16lX\n", Addr(fd));
  if (fd != nullptr) {
    if (fd->pName != nullptr) {
      const bool multibyte = fd->cNameForm == TEXT_FORM_MULTIBYTE;
      debugf("FieldDefinition_free: Freeing column name ...0x%16.16lX\n", Addr(ColumnNameText(fd)));
      debugf(multibyte ? "FieldDefinition_free: Freeing 'MKFD_MC_SS'...0x%16.16lX\n"
                       : "FieldDefinition_free: Freeing 'MKFD_WC_SS'...0x%16.16lX\n",
             Addr(fd->pName));
    }
    debugf("FieldDefinition_free: Freeing 'MK_FIELD_DEF'...\n");
    // The structure, with what it holds, is freed through ParseRecord, which is also given the
    // guard.
    ParseRecord::FreeOwned(fd, guard);
    // A second free then finds null and does nothing.
    SetPointer(env, self, jFieldDefinitionPointerFID, nullptr);
    debugf("FieldDefinition_free: Free of 'FieldDefinition' done.\n");
  }
  debugf("FieldDefinition_free: Done.\n");
}

