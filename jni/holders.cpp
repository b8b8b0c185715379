// The holders of the definition objects' names and values, and the release of their nodes (holders.h).
#include "holders.h"

#include <cstdlib>

#include "zema/structs.h"

namespace zema::jni {

void FreeWideHolder(void *holder) {
  if (holder == nullptr) return;
  // The text the holder points to is freed before the holder, so that member must be null or come
  // from the heap.
  std::free(static_cast<MKPRM_VAL_WC_SS *>(holder)->pwszValue);
  std::free(holder);
}

void FreeMultibyteHolder(void *holder) {
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_MC_SS *>(holder)->pszValue);
  std::free(holder);
}

void FreeHolder(void *holder, bool multibyte) {
  if (multibyte) {
    FreeMultibyteHolder(holder);
  } else {
    FreeWideHolder(holder);
  }
}

void FreeOperandValue(MK_INIT_OP_DEF *op) {
  if (op->iValueSubtype == PARM_VALUE_WIDE) FreeWideHolder(op->value.pWcValue);
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE) FreeMultibyteHolder(op->value.pMcValue);
  // The union is zeroed once a text holder is freed, so no stale pointer is left to free again;
  // values of other subtypes are left as they are.
  if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) op->value.ullRaw = 0;
}

void FreeNode(MK_INIT_OP_DEF *op) {
  if (op == nullptr) return;
  // Only TEXT_FORM_MULTIBYTE takes the multibyte release; any other form is freed as a wide
  // holder.
  FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
  FreeOperandValue(op);
  std::free(op);
}

void FreeNode(MK_FIELD_DEF *fd) {
  if (fd == nullptr) return;
  FreeHolder(fd->pName, fd->cNameForm == TEXT_FORM_MULTIBYTE);
  std::free(fd);
}

const void *OperandNameText(const MK_INIT_OP_DEF *op) {
  if (op->pName == nullptr) return nullptr;
  if (op->cNameForm == TEXT_FORM_WIDE) return op->pName->pwszName;
  // Any form but TEXT_FORM_WIDE is read here as a multibyte holder.
  return reinterpret_cast<const MKPRM_VAL_MC_SS *>(op->pName)->pszValue;
}

const void *ColumnNameText(const MK_FIELD_DEF *fd) {
  if (fd->pName == nullptr) return nullptr;
  // Here the default runs the other way: any form but TEXT_FORM_MULTIBYTE is read as a wide
  // holder.
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) return static_cast<const MKFD_MC_SS *>(fd->pName)->pszName;
  return static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName;
}

}  // namespace zema::jni
