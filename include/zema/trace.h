/* The trace protocol of the traced libraries: function ids, levels, events, value types, structure
 * ids, and (for C++) the scope and record helpers that every traced function uses. Valid C and C++. */
#ifndef ZEMA_TRACE_H
#define ZEMA_TRACE_H

#include "zema/os.h"

#define ZEMA_TRC_RECORD_CODE 0x10840E01u
#define ZEMA_TRC_RECORD_LENGTH 456u

/* Events. */
#define KNL_EVT_ENTRY ((int32_t)0x30840D80)
#define KNL_EVT_DUMP ((int32_t)0x30840D81)
#define KNL_EVT_EXIT ((int32_t)0x30840D82)

/* Levels (TraceLevel); the frame's enabled levels use the same bits. */
#define KNL_TRC_ENTRYEXIT 0x80000000u
#define KNL_TRC_DUMP 0x40000000u
#define KNL_TRC_INFO 0x20000000u
#define KNL_TRC_WARN 0x10000000u
#define KNL_TRC_DATAERR 0x08000000u
#define KNL_TRC_MSGTEXT 0x04000000u
#define KNL_TRC_STATS 0x00400000u
#define KNL_TRC_HEAP 0x00200000u

/* Presence flags. */
#define ZEMA_TRC_HAS_CODE 0x01u
#define ZEMA_TRC_HAS_EVENT 0x08u
#define ZEMA_TRC_HAS_LEVEL 0x10u
#define ZEMA_TRC_HAS_LINE 0x20u
#define ZEMA_TRC_HAS_FUNCTION 0x40u
#define ZEMA_TRC_HAS_SLOT(i) (1u << (7 + (i)))
#define ZEMA_TRC_HAS_NAME(i) (1u << (19 + (i)))

/* Type words of the value slots. */
#define ZEMA_TRC_T_I16 0x00010203u
#define ZEMA_TRC_T_U16 0x00011204u
#define ZEMA_TRC_T_I32 0x00010405u
#define ZEMA_TRC_T_U32 0x00011406u
#define ZEMA_TRC_T_I64 0x00010807u
#define ZEMA_TRC_T_FLAGS 0x00050132u
#define ZEMA_TRC_T_CHAR 0x00070136u
#define ZEMA_TRC_T_ADDR 0x000E1820u
#define ZEMA_TRC_T_TEXT 0x05090237u   /* narrow text, size in bytes without terminator */
#define ZEMA_TRC_T_WTEXT 0x05064641u  /* wide text, size = characters * 4 */
#define ZEMA_TRC_T_BYTES 0x05050334u
#define ZEMA_TRC_T_STRUCT(id) (0x08000000u + (uint32_t)(id))

/* Structure ids: (function component + 8) * 256 + number. */
#define ZEMA_TRC_S_SVC_DEF 0x11001u
#define ZEMA_TRC_S_INIT_OP_DEF 0x11002u
#define ZEMA_TRC_S_FIELD_DEF 0x11003u
#define ZEMA_TRC_S_OPR_DEF_I 0x11005u
#define ZEMA_TRC_S_PROVIDER_DETAILS 0x11006u
#define ZEMA_TRC_S_ERROR_RECORD 0x11007u
#define ZEMA_TRC_S_SVC_DEF_I 0x11008u
#define ZEMA_TRC_S_FIELD_DEF_I 0x11009u
#define ZEMA_TRC_S_ROWSET_DEF 0x1100Au
#define ZEMA_TRC_S_BLK_DEF_I 0x1100Bu
#define ZEMA_TRC_S_COL_DEF_I 0x11013u
#define ZEMA_TRC_S_ZEMATS 0x11014u

/* Function components. */
#define ZEMA_FC_ADAPTER 0x208u
#define ZEMA_FC_AGE 0x308u
#define ZEMA_FC_EMAIL 0x388u
#define ZEMA_FC_MSS_DIAG 0x488u
#define ZEMA_FC_ORACLE 0x608u
#define ZEMA_FC_HASH_CLIENT 0xA88u
#define ZEMA_FC_MSS 0xB88u
#define ZEMA_FC_JNI 0xC08u
#define ZEMA_FUNCTION_ID(component, number) ((uint32_t)(component) * 256u + (uint32_t)(number))

#ifdef __cplusplus
#include <cstring>
#include <string_view>
#include <type_traits>

#include "zema/structs.h"

namespace zema::trace {

/* One record under construction. It is built in a local buffer and copied into the frame's record
 * buffer only when written, so a traced call made while the values are gathered cannot clobber it. */
class Record {
 public:
  Record(uint32_t functionId, int32_t event, uint32_t level, uint32_t line) {
    std::memset(&rec_, 0, sizeof rec_);
    rec_.uiCode = ZEMA_TRC_RECORD_CODE;
    rec_.uiLength = ZEMA_TRC_RECORD_LENGTH;
    rec_.iEvent = event;
    rec_.uiLine = line;
    rec_.uiFunctionId = functionId;
    rec_.uiPresence = ZEMA_TRC_HAS_CODE | ZEMA_TRC_HAS_EVENT | ZEMA_TRC_HAS_LINE | ZEMA_TRC_HAS_FUNCTION;
    if (level != 0) {
      rec_.uiLevel = level;
      rec_.uiPresence |= ZEMA_TRC_HAS_LEVEL;
    }
  }

  bool full() const { return used_ == ZEMA_TRC_SLOTS; }
  int used() const { return used_; }

  /* Adds one slot; a record holds at most twelve, further slots are dropped. */
  Record &slot(std::string_view name, uint32_t type, uint32_t size, uint64_t value) {
    if (full()) return *this;
    const int i = used_++;
    rec_.slots[i] = DiagnosticSlot{size, type, value};
    const size_t n = name.size() < ZEMA_TRC_NAME_CHARS ? name.size() : ZEMA_TRC_NAME_CHARS;
    std::memcpy(rec_.names[i], name.data(), n);
    rec_.uiPresence |= ZEMA_TRC_HAS_SLOT(i) | ZEMA_TRC_HAS_NAME(i);
    return *this;
  }

  Record &i16(std::string_view n, int16_t v) { return slot(n, ZEMA_TRC_T_I16, 2, static_cast<uint16_t>(v)); }
  Record &u16(std::string_view n, uint16_t v) { return slot(n, ZEMA_TRC_T_U16, 2, v); }
  Record &i32(std::string_view n, int32_t v) { return slot(n, ZEMA_TRC_T_I32, 4, static_cast<uint32_t>(v)); }
  Record &u32(std::string_view n, uint32_t v) { return slot(n, ZEMA_TRC_T_U32, 4, v); }
  Record &i64(std::string_view n, int64_t v) { return slot(n, ZEMA_TRC_T_I64, 8, static_cast<uint64_t>(v)); }
  Record &flags(std::string_view n, uint8_t v) { return slot(n, ZEMA_TRC_T_FLAGS, 1, v); }
  Record &ch(std::string_view n, char v) { return slot(n, ZEMA_TRC_T_CHAR, 1, static_cast<uint8_t>(v)); }
  Record &addr(std::string_view n, const void *p) { return slot(n, ZEMA_TRC_T_ADDR, 8, bits(p)); }
  /* Narrow text of `bytes` bytes (terminator not counted); skipped when null. */
  Record &text(std::string_view n, const char *s, size_t bytes) {
    return s ? slot(n, ZEMA_TRC_T_TEXT, static_cast<uint32_t>(bytes), bits(s)) : *this;
  }
  Record &text(std::string_view n, const char *s) { return s ? text(n, s, std::strlen(s)) : *this; }
  /* Wide text of `chars` characters; skipped when null. */
  Record &wtext(std::string_view n, const ZEMA_WCHAR *s, size_t chars) {
    return s ? slot(n, ZEMA_TRC_T_WTEXT, static_cast<uint32_t>(chars * 4), bits(s)) : *this;
  }
  Record &wtext(std::string_view n, const ZEMA_WCHAR *s) {
    if (!s) return *this;
    size_t chars = 0;
    while (s[chars] != 0) ++chars;
    return wtext(n, s, chars);
  }
  Record &bytes(std::string_view n, const void *p, size_t size) {
    return p ? slot(n, ZEMA_TRC_T_BYTES, static_cast<uint32_t>(size), bits(p)) : *this;
  }
  /* A structure to be dumped; skipped when null. */
  Record &structure(std::string_view n, uint32_t structId, const void *p, uint32_t size) {
    return p ? slot(n, ZEMA_TRC_T_STRUCT(structId), size, bits(p)) : *this;
  }
  /* A secret (password, key, seed): only that it is present and its length, never the value. */
  Record &secret(std::string_view n, const void *value, int32_t length) {
    return value ? i32(n, length) : *this;
  }

  /* Copies the record into the frame's buffer and hands it to the OS layer. */
  void write(TraceFrame &frame) {
    DiagnosticRecord *out = frame.pRecord;
    if (out == nullptr) return;
    std::memcpy(out, &rec_, sizeof rec_);
    KNL_Trace_RecordDiagnostic(out);
  }

 private:
  static uint64_t bits(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
  DiagnosticRecord rec_;
  int used_ = 0;
};

/* Registers a traced function with the OS layer the first time it runs. Threads may reach it
 * together: the state word is read with acquire ordering, paired with the release with which
 * KYV_TRC_ResFmid publishes the descriptor once. */
inline void Resolve(uint32_t functionId, TraceFunctionDescriptor &descriptor) {
  if (__atomic_load_n(&descriptor.uiState, __ATOMIC_ACQUIRE) != ZEMA_TRC_RESOLVED) {
    KYV_TRC_ResFmid(functionId, &descriptor, 0);
  }
}

/* The frame of one traced call: resolves the descriptor, brackets the body with KNL_FuncPro and
 * KNL_FuncEpi, and writes the return-code and exit records. Usage:
 *
 *   static TraceFunctionDescriptor Lfn;
 *   zema::trace::Scope trc(ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 1), Lfn);
 *   if (trc.prologue() != 0) return trc.prologue();
 *   ...
 *   return trc.end(rc, __LINE__);
 */
class Scope {
 public:
  Scope(uint32_t functionId, TraceFunctionDescriptor &descriptor) {
    std::memset(&frame_, 0, sizeof frame_);
    Resolve(functionId, descriptor);
    frame_.uiFunctionId = functionId;
    prologue_ = KNL_FuncPro(&frame_, &descriptor);
    open_ = prologue_ == 0;
  }
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;
  ~Scope() {
    if (open_ && frame_.pContext != nullptr) KNL_FuncEpi(&frame_);
  }

  int prologue() const { return prologue_; }
  bool traced() const { return frame_.pContext != nullptr; }
  bool on(uint32_t level) const { return traced() && (frame_.uiLevels & level) != 0; }
  uint32_t functionId() const { return frame_.uiFunctionId; }
  TraceFrame &frame() { return frame_; }

  /* A record of the given event and level. */
  Record record(int32_t event, uint32_t level, uint32_t line) const {
    return Record(frame_.uiFunctionId, event, level, line);
  }
  Record entry(uint32_t line) const { return record(KNL_EVT_ENTRY, KNL_TRC_ENTRYEXIT, line); }
  Record dump(uint32_t line) const { return record(KNL_EVT_DUMP, KNL_TRC_DUMP, line); }
  Record message(uint32_t level, uint32_t line) const { return record(0, level, line); }
  /* Error records are written whether or not the function is traced. */
  Record error(int32_t id, uint32_t line) const { return record(id, 0, line); }
  void write(Record &r) { r.write(frame_); }

  /* Dumps `count` list nodes, twelve to a record, each slot under the same name. */
  template <typename Node>
  void dumpList(uint32_t line, std::string_view name, uint32_t structId, uint32_t size, Node *first, int count) {
    if (!on(KNL_TRC_DUMP) || first == nullptr) return;
    Record r = message(KNL_TRC_DUMP, line);
    WalkList(first, count, [&](Node *node, int) {
      r.structure(name, structId, node, size);
      if (r.full()) {
        r.write(frame_);
        r = message(KNL_TRC_DUMP, line);
      }
      return true;
    });
    if (r.used() > 0) r.write(frame_);
  }

  /* Ends the call: a return-code record for results other than 0 and -2, the exit record, and the
   * epilogue, all only when the function is traced. Returns `rc`. */
  int end(int rc, uint32_t line) {
    return end(rc, line, [](Record &) {});
  }

  /* The same, with `exitSlots(record)` adding the values that the exit record reports. */
  template <typename Fn>
  int end(int rc, uint32_t line, Fn &&exitSlots) {
    if (!open_) return rc;
    open_ = false;
    frame_.iRetCode = rc;
    if (frame_.pContext == nullptr) return rc;
    if (rc != 0 && rc != -2) {
      Record r = record(rc, 0, line);
      r.write(frame_);
    }
    if (frame_.uiLevels & KNL_TRC_ENTRYEXIT) {
      Record r = record(KNL_EVT_EXIT, KNL_TRC_ENTRYEXIT, line);
      exitSlots(r);
      r.write(frame_);
    }
    KNL_FuncEpi(&frame_);
    return rc;
  }

 private:
  TraceFrame frame_;
  int prologue_ = 0;
  bool open_ = false;
};

}  // namespace zema::trace
#endif

#endif
