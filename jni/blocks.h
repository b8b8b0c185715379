// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The making of a block behind a Java object: the structure that the framework reads, with its
// header, and what only the bindings keep beside it.
#ifndef ZEMA_JNI_BLOCKS_H
#define ZEMA_JNI_BLOCKS_H

#include <cstdint>
#include <cstdlib>

#include "zema/structs.h"

namespace zema::jni {

// The framework's header of a block: the structure's own, or that of the structure a bindings'
// block starts with (`data` for the row objects', `def` for a service definition's).
template <typename Block>
MK_STRUCT_HDR &HeaderOf(Block &block) {
  if constexpr (requires { block.hdr; }) {
    return block.hdr;
  } else if constexpr (requires { block.data.hdr; }) {
    return block.data.hdr;
  } else {
    return block.def.hdr;
  }
}

// A zero-filled block with its header; null when it cannot be allocated.
template <typename Block>
Block *NewBlock(const char (&eye)[5], int16_t length) {
  auto *p = static_cast<Block *>(std::calloc(1, sizeof(Block)));
  if (p != nullptr) zema::InitHeader(HeaderOf(*p), eye, length);
  return p;
}

}  // namespace zema::jni

#endif
