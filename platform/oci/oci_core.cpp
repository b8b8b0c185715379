// Environment, handles, attributes, errors, character sets, and the connection: a server is an open
// SQLite file, a session a user checked against the file's user table.
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oci_internal.h"

namespace zema_oci {
namespace {

// Counts live Objects, including each environment itself: the Object constructor adds one and its
// destructor takes one away. ZEMAOCITest_LiveHandles reads it.
std::atomic<int> gLive{0};

// Pairs a numeric character-set id with the name OCINlsCharSetIdToName reports and with the
// converter name handed to iconv.
struct CharsetEntry {
  ub2 id;
  const char *oracleName;
  const char *converter;
};

// FindCharset scans these seven entries in order. Two ids share the UTF-8 converter and two share
// UTF-16LE, so 871 and 873 convert alike.
constexpr CharsetEntry kCharsets[] = {
    {1, "US7ASCII", "US-ASCII"},       {31, "WE8ISO8859P1", "ISO-8859-1"}, {178, "WE8MSWIN1252", "CP1252"},
    {871, "UTF8", "UTF-8"},            {873, "AL32UTF8", "UTF-8"},         {1000, "UTF16", "UTF-16LE"},
    {2000, "AL16UTF16", "UTF-16LE"},
};

// Returns null for any id not in kCharsets. For example 873 yields the AL32UTF8 entry, while 0
// yields null.
const CharsetEntry *FindCharset(ub2 id) {
  for (const auto &c : kCharsets)
    if (c.id == id) return &c;
  return nullptr;
}

// Converts the whole input in one iconv call into a buffer of bytes*4+16; 10 input bytes get a
// 56-byte buffer. It returns false when the converter cannot be opened, when a sequence is
// invalid, or when any input is left unconverted. On false, out stays empty.
bool Iconv(const char *to, const char *from, const void *data, size_t bytes, std::string &out) {
  out.clear();
  // Empty input succeeds with empty output and never opens a converter.
  if (bytes == 0) return true;
  // The output buffer first: a failure to get it leaves no converter open.
  std::string buf(bytes * 4 + 16, '\0');
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's signature wants a non-const pointer; the input bytes are only read.
  char *in = const_cast<char *>(static_cast<const char *>(data));
  size_t inLeft = bytes;
  char *o = buf.data();
  size_t outLeft = buf.size();
  const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  // The converter is closed before the result is judged, so every path after a successful open
  // releases it.
  iconv_close(cd);
  // A leftover inLeft covers input that ends mid-character as well as an output buffer that filled
  // up.
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
  // Keeps only the bytes iconv wrote.
  buf.resize(buf.size() - outLeft);
  out = std::move(buf);
  return true;
}

// Writes the code and text only when errhp is a live Error handle, yet returns result either way.
// Code 1017 gives the prefix "ORA-01017: ".
sword Record(OCIError *errhp, int code, std::string_view text, sword result) {
  if (Error *e = ErrorOf(errhp)) {
    char head[16];
    std::snprintf(head, sizeof head, "ORA-%05d: ", code);
    e->code = code;
    e->text = head;
    e->text.append(text);
  }
  return result;
}

// Text that the caller passes with its byte length, in the environment's character set, as UTF-8.
bool ClientText(Env *env, const void *p, size_t bytes, std::string &out) {
  // A null pointer or zero length is taken as empty text and counts as success.
  if (p == nullptr || bytes == 0) {
    out.clear();
    return true;
  }
  return ToUtf8(env->charset, p, bytes, out);
}

}  // namespace

// Yields a server only while the session is active and was begun on the very server the context
// now points to. If the context's server is reassigned after the session begins, the result is
// null.
Server *SessionServer(SvcCtx *svc) {
  if (svc == nullptr || svc->session == nullptr || !svc->session->active) return nullptr;
  if (svc->server == nullptr || svc->server != svc->session->server) return nullptr;
  return svc->server;
}

namespace {

// If prepare fails, s stays null and sqlite3_finalize on null does nothing. SQLITE_STATIC is fine
// because name outlives the single step.
bool TableExists(sqlite3 *db, const char *name) {
  sqlite3_stmt *s = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1", -1, &s, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    found = sqlite3_step(s) == SQLITE_ROW;
  }
  sqlite3_finalize(s);
  return found;
}

// Schemas other than the user's own live in files of their own, listed in the table oci_schemas.
bool AttachSchemas(Server *server, std::string &message) {
  // Runs at most once per Server once it succeeds. A database without oci_schemas has nothing to
  // attach and succeeds.
  if (server->schemasAttached || !TableExists(server->db, "oci_schemas")) return true;
  Query list;
  if (sqlite3_prepare_v2(server->db, "SELECT name, file FROM oci_schemas", -1, list.out(), nullptr) != SQLITE_OK) {
    message = sqlite3_errmsg(server->db);
    return false;
  }
  std::vector<std::pair<std::string, std::string>> schemas;
  // Rows are collected before any ATTACH, and rows with a null name or file are skipped.
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    const char *name = reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0));
    const char *file = reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 1));
    if (name == nullptr || file == nullptr) continue;
    // A relative file is joined to the folder of the main database file. With folder "/data",
    // "hr.db" becomes "/data/hr.db", while "/x/hr.db" is kept as is.
    std::string path = file[0] == '/' ? std::string(file) : server->folder + "/" + file;
    schemas.emplace_back(name, std::move(path));
  }
  list.Finalize();  // ATTACH needs the connection without an open read
  for (const auto &[name, path] : schemas) {
    // %Q quotes the path as an SQL literal, and %w doubles any double quote inside the schema name
    // so it stays one identifier.
    char *sql = sqlite3_mprintf("ATTACH DATABASE %Q AS \"%w\"", path.c_str(), name.c_str());
    char *err = nullptr;
    const int rc = sqlite3_exec(server->db, sql, nullptr, nullptr, &err);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
      // The first ATTACH that fails stops the loop and hands SQLite's message to the caller.
      message = err != nullptr ? err : "attach failed";
      sqlite3_free(err);
      return false;
    }
  }
  server->schemasAttached = true;
  return true;
}

// Text attribute values and the handle attributes of a service context.
sword SetSvcCtx(SvcCtx *svc, void *value, ub4 attr, OCIError *errhp) {
  if (attr == OCI_ATTR_SERVER) {
    Server *server = As<Server>(value, Kind::kHandle, OCI_HTYPE_SERVER);
    if (server == nullptr) return OCI_INVALID_HANDLE;
    svc->server = server;
    return OCI_SUCCESS;
  }
  if (attr == OCI_ATTR_SESSION) {
    Session *session = As<Session>(value, Kind::kHandle, OCI_HTYPE_SESSION);
    if (session == nullptr) return OCI_INVALID_HANDLE;
    svc->session = session;
    return OCI_SUCCESS;
  }
  return Fail(errhp, 24315, "illegal attribute type");
}

// The bytes are kept raw, in the environment's character set, and are converted only at
// OCISessionBegin. The old value is wiped first, so null or zero size leaves the field empty.
sword SetSession(Session *session, void *value, ub4 size, ub4 attr, OCIError *errhp) {
  if (attr != OCI_ATTR_USERNAME && attr != OCI_ATTR_PASSWORD) return Fail(errhp, 24315, "illegal attribute type");
  std::string &target = attr == OCI_ATTR_USERNAME ? session->user : session->password;
  Wipe(target);
  if (value != nullptr && size > 0) target.assign(static_cast<const char *>(value), size);
  return OCI_SUCCESS;
}

// The value is copied out with memcpy, so it needs no alignment: one byte for the form, two for
// the id. The id must be one of kCharsets, so 873 is accepted and 0 is rejected.
sword SetSlot(Slot *slot, const void *value, ub4 attr, OCIError *errhp) {
  if (value == nullptr) return Fail(errhp, 24315, "illegal attribute value");
  if (attr == OCI_ATTR_CHARSET_FORM) {
    ub1 form;
    std::memcpy(&form, value, sizeof form);
    if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) return Fail(errhp, 12715, "invalid character set specified");
    slot->charsetForm = form;
    return OCI_SUCCESS;
  }
  if (attr == OCI_ATTR_CHARSET_ID) {
    ub2 id;
    std::memcpy(&id, value, sizeof id);
    if (FindCharset(id) == nullptr) return Fail(errhp, 12715, "invalid character set specified");
    slot->charsetId = id;
    return OCI_SUCCESS;
  }
  return Fail(errhp, 24315, "illegal attribute type");
}

// Copies sizeof(T) bytes and reports that size when asked. Put<ub2> writes 2 bytes and sets *sizep
// to 2.
template <typename T>
sword Put(void *target, ub4 *sizep, T value) {
  if (target == nullptr) return OCI_ERROR;
  std::memcpy(target, &value, sizeof value);
  if (sizep != nullptr) *sizep = sizeof value;
  return OCI_SUCCESS;
}

// p->index is trusted here; OCIParamGet range-checked it when it made the column Param. Every
// attribute except the name passes a null size pointer, so *sizep is left alone for those.
sword GetColumnAttr(Param *p, void *target, ub4 *sizep, ub4 attr, OCIError *errhp) {
  const Column &c = p->table->columns[p->index];
  switch (attr) {
    case OCI_ATTR_NAME:
      // The name is converted once and cached in encodedName. The returned pointer points into
      // that string and lives as long as the Param.
      if (p->encodedName.empty() && !FromUtf8(p->env->charset, c.name, p->encodedName))
        return Fail(errhp, 29275, "partial multibyte character");
      if (target == nullptr) return OCI_ERROR;
      *static_cast<OraText **>(target) = reinterpret_cast<OraText *>(p->encodedName.data());
      if (sizep != nullptr) *sizep = static_cast<ub4>(p->encodedName.size());
      return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_ID: return Put<ub2>(target, nullptr, c.charsetId);
    case OCI_ATTR_DATA_TYPE: return Put<ub2>(target, nullptr, c.oraType);
    case OCI_ATTR_IS_NULL: return Put<ub1>(target, nullptr, c.nullable);
    case OCI_ATTR_CHAR_USED: return Put<ub1>(target, nullptr, c.charUsed);
    case OCI_ATTR_CHAR_SIZE: return Put<ub2>(target, nullptr, c.charSize);
    case OCI_ATTR_DATA_SIZE: return Put<ub2>(target, nullptr, c.dataSize);
    case OCI_ATTR_PRECISION: return Put<ub1>(target, nullptr, c.precision);
    case OCI_ATTR_SCALE: return Put<sb1>(target, nullptr, c.scale);
    default: return Fail(errhp, 24315, "illegal attribute type");
  }
}

sword GetParamAttr(Param *p, void *target, ub4 *sizep, ub4 attr, OCIError *errhp) {
  // A column-list Param has no attributes of its own here and falls through to ORA-24315.
  if (p->level == Param::Level::kColumn) return GetColumnAttr(p, target, sizep, attr, errhp);
  if (p->level == Param::Level::kTable && attr == OCI_ATTR_NUM_COLS)
    return Put<ub2>(target, sizep, static_cast<ub2>(p->table->columns.size()));
  if (p->level == Param::Level::kTable && attr == OCI_ATTR_LIST_COLUMNS) {
    if (target == nullptr) return OCI_ERROR;
    // Each call makes a new column-list Param that shares the table through shared_ptr. Like any
    // Object it is a child of the environment, so OCIDescriptorFree or freeing the environment
    // deletes it.
    auto *list = new Param(p->env, Param::Level::kColumnList, p->table);
    *static_cast<void **>(target) = list;
    return OCI_SUCCESS;
  }
  return Fail(errhp, 24315, "illegal attribute type");
}

}  // namespace

// ---- Objects ----

Object::Object(Kind k, ub4 t, Env *e) : kind(k), type(t), env(e) {
  // An Env passes itself as e and so is never its own child. Slots pass null and are left
  // untracked.
  ++gLive;
  if (e != nullptr && e != static_cast<void *>(this)) e->adopt(this);
}

Object::~Object() {
  magic = 0;
  // Unlinks the object from its environment's children, which is what lets the Env destructor's
  // loop move on after each delete.
  if (env != nullptr && env != static_cast<void *>(this)) env->release(this);
  --gLive;
}

// Each deleted statement removes itself from children through ~Object, so the loop ends. Every
// other kind of object is taken out by hand and kept for the second pass.
Env::~Env() {
  // Statements first: they hold prepared SQL of the servers' databases.
  std::vector<Object *> rest;
  while (!children.empty()) {
    Object *o = *children.begin();
    if (o->type == OCI_HTYPE_STMT && o->kind == Kind::kHandle) {
      delete o;
    } else {
      children.erase(children.begin());
      rest.push_back(o);
    }
  }
  for (Object *o : rest) {
    // Clearing env means these destructors neither touch the dying environment's set nor scan it
    // for service contexts.
    o->env = nullptr;
    delete o;
  }
}

// Clears the pointer in every service context of the same environment that refers to this server,
// so none is left dangling. The database is closed afterwards.
Server::~Server() {
  if (env != nullptr) {
    for (Object *o : env->children)
      if (o->kind == Kind::kHandle && o->type == OCI_HTYPE_SVCCTX && static_cast<SvcCtx *>(o)->server == this)
        static_cast<SvcCtx *>(o)->server = nullptr;
  }
  sqlite3_close_v2(db);
}

// Likewise detaches this session from any service context, then overwrites both credentials.
Session::~Session() {
  if (env != nullptr) {
    for (Object *o : env->children)
      if (o->kind == Kind::kHandle && o->type == OCI_HTYPE_SVCCTX && static_cast<SvcCtx *>(o)->session == this)
        static_cast<SvcCtx *>(o)->session = nullptr;
  }
  Wipe(user);
  Wipe(password);
}

// Recognises an object by reading magic, kind and type at the pointer. An Error handle passed as
// OCI_HTYPE_SERVER fails the type test and yields null.
Object *Checked(const void *p, Kind kind, ub4 type) {
  if (p == nullptr) return nullptr;
  auto *o = static_cast<Object *>(const_cast<void *>(p));
  if (o->magic != kMagic || o->kind != kind || o->type != type) return nullptr;
  return o;
}

// Fail and Warn differ only in the status they return.
sword Fail(OCIError *errhp, int code, std::string_view text) { return Record(errhp, code, text, OCI_ERROR); }
sword Warn(OCIError *errhp, int code, std::string_view text) {
  return Record(errhp, code, text, OCI_SUCCESS_WITH_INFO);
}

// Returns the iconv name, not the name reported to the client; 178 gives "CP1252".
const char *CharsetName(ub2 id) {
  const CharsetEntry *c = FindCharset(id);
  return c != nullptr ? c->converter : nullptr;
}

bool IsUtf16(ub2 id) { return id == OCI_UTF16ID || id == OCI_AL16UTF16ID; }

bool ToUtf8(ub2 id, const void *data, size_t bytes, std::string &out) {
  const char *name = CharsetName(id);
  if (name == nullptr) return false;
  return Iconv("UTF-8", name, data, bytes, out);
}

bool FromUtf8(ub2 id, std::string_view utf8, std::string &out) {
  const char *name = CharsetName(id);
  if (name == nullptr) return false;
  return Iconv(name, "UTF-8", utf8.data(), utf8.size(), out);
}

// Stores through a volatile pointer so the zeroing is not dropped as dead before clear. Only the
// first size() bytes are overwritten.
void Wipe(std::string &s) {
  volatile char *p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace zema_oci

using namespace zema_oci;

// ---- Environment and handles ----

OCI_API sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4, void *, void *(*)(void *, size_t),
                              void *(*)(void *, void *, size_t), void (*)(void *, void *), size_t, void **,
                              ub2 charset, ub2 ncharset) {
  // A zero charset means 873, and a zero ncharset means AL16UTF16. The charset must be in
  // kCharsets and the ncharset a UTF-16 id, so (31, 871) is refused. *envhpp is nulled first so a
  // failure leaves it null.
  return Guarded([&]() -> sword {
  if (envhpp == nullptr) return OCI_ERROR;
  *envhpp = nullptr;
  if (charset == 0) charset = kDefaultCharset;
  if (ncharset == 0) ncharset = OCI_AL16UTF16ID;
  if (CharsetName(charset) == nullptr || !IsUtf16(ncharset)) return OCI_ERROR;
  *envhpp = reinterpret_cast<OCIEnv *>(new Env(charset, ncharset));
  return OCI_SUCCESS;
  });
}

// The parent must be an environment, and each new handle becomes its child. Bind, define and
// environment types are refused with OCI_ERROR.
OCI_API sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t, void **) {
  return Guarded([&]() -> sword {
  Env *env = As<Env>(parenth, Kind::kHandle, OCI_HTYPE_ENV);
  if (env == nullptr || hndlpp == nullptr) return OCI_INVALID_HANDLE;
  Object *o = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: o = new Error(env); break;
    case OCI_HTYPE_SERVER: o = new Server(env); break;
    case OCI_HTYPE_SVCCTX: o = new SvcCtx(env); break;
    case OCI_HTYPE_SESSION: o = new Session(env); break;
    case OCI_HTYPE_STMT: o = new Stmt(env); break;
    case OCI_HTYPE_DESCRIBE: o = new Describe(env); break;
    default: return OCI_ERROR;
  }
  *hndlpp = o;
  return OCI_SUCCESS;
  });
}

// Deleting the object unlinks it from its environment. Freeing an environment deletes every child
// it still holds.
OCI_API sword OCIHandleFree(void *hndlp, ub4 type) {
  // Binds and defines belong to their statement and go with it.
  if (type == OCI_HTYPE_BIND || type == OCI_HTYPE_DEFINE) return OCI_ERROR;
  Object *o = Checked(hndlp, Kind::kHandle, type);
  if (o == nullptr) return OCI_INVALID_HANDLE;
  delete o;
  return OCI_SUCCESS;
}

// Only the three timestamp types are made here. Parameter descriptors come from OCIAttrGet and
// OCIParamGet instead.
OCI_API sword OCIDescriptorAlloc(const void *parenth, void **descpp, ub4 type, size_t, void **) {
  return Guarded([&]() -> sword {
  Env *env = As<Env>(parenth, Kind::kHandle, OCI_HTYPE_ENV);
  if (env == nullptr || descpp == nullptr) return OCI_INVALID_HANDLE;
  if (type != OCI_DTYPE_TIMESTAMP && type != OCI_DTYPE_TIMESTAMP_TZ && type != OCI_DTYPE_TIMESTAMP_LTZ)
    return OCI_ERROR;
  *descpp = new DateTime(env, type);
  return OCI_SUCCESS;
  });
}

OCI_API sword OCIDescriptorFree(void *descp, ub4 type) {
  Object *o = Checked(descp, Kind::kDescriptor, type);
  if (o == nullptr) return OCI_INVALID_HANDLE;
  delete o;
  return OCI_SUCCESS;
}

// A wrong or freed handle breaks out of the switch to OCI_INVALID_HANDLE without touching errhp.
// An unsupported handle type records ORA-24315. Only sessions use size.
OCI_API sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                         OCIError *errhp) {
  return Guarded([&]() -> sword {
  switch (trghndltyp) {
    case OCI_HTYPE_SVCCTX:
      if (auto *svc = As<SvcCtx>(trgthndlp, Kind::kHandle, trghndltyp)) return SetSvcCtx(svc, attributep, attrtype, errhp);
      break;
    case OCI_HTYPE_SESSION:
      if (auto *s = As<Session>(trgthndlp, Kind::kHandle, trghndltyp))
        return SetSession(s, attributep, size, attrtype, errhp);
      break;
    case OCI_HTYPE_BIND:
    case OCI_HTYPE_DEFINE:
      if (auto *slot = As<Slot>(trgthndlp, Kind::kHandle, trghndltyp)) return SetSlot(slot, attributep, attrtype, errhp);
      break;
    default: return Fail(errhp, 24315, "illegal attribute type");
  }
  return OCI_INVALID_HANDLE;
  });
}

// A server answers only its character set, and only after attach. A describe handle makes a new
// table-level Param on every call.
OCI_API sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                         OCIError *errhp) {
  return Guarded([&]() -> sword {
  if (trghndltyp == OCI_HTYPE_SERVER) {
    Server *server = As<Server>(trgthndlp, Kind::kHandle, trghndltyp);
    if (server == nullptr) return OCI_INVALID_HANDLE;
    if (attrtype != OCI_ATTR_CHARSET_ID) return Fail(errhp, 24315, "illegal attribute type");
    if (server->db == nullptr) return Fail(errhp, 3114, "not connected to ORACLE");
    return Put<ub2>(attributep, sizep, server->dbCharset);
  }
  if (trghndltyp == OCI_HTYPE_DESCRIBE) {
    Describe *d = As<Describe>(trgthndlp, Kind::kHandle, trghndltyp);
    if (d == nullptr) return OCI_INVALID_HANDLE;
    if (attrtype != OCI_ATTR_PARAM) return Fail(errhp, 24315, "illegal attribute type");
    if (d->table == nullptr) return Fail(errhp, 24328, "illegal attribute value");
    if (attributep == nullptr) return OCI_ERROR;
    *static_cast<void **>(attributep) = new Param(d->env, Param::Level::kTable, d->table);
    return OCI_SUCCESS;
  }
  if (trghndltyp == OCI_DTYPE_PARAM) {
    Param *p = As<Param>(trgthndlp, Kind::kDescriptor, trghndltyp);
    if (p == nullptr) return OCI_INVALID_HANDLE;
    return GetParamAttr(p, attributep, sizep, attrtype, errhp);
  }
  return Fail(errhp, 24315, "illegal attribute type");
  });
}

// pos is 1-based. For a table of 3 columns, pos 3 becomes index 2, while 0 or 4 records ORA-24334.
OCI_API sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos) {
  return Guarded([&]() -> sword {
  Param *list = As<Param>(hndlp, Kind::kDescriptor, htype);
  if (list == nullptr || list->level != Param::Level::kColumnList || parmdpp == nullptr) return OCI_INVALID_HANDLE;
  if (pos < 1 || pos > list->table->columns.size()) return Fail(errhp, 24334, "no descriptor for this position");
  *parmdpp = new Param(list->env, Param::Level::kColumn, list->table, pos - 1);
  return OCI_SUCCESS;
  });
}

// Only record 1 exists, and a zero code means nothing was recorded. The text is converted to the
// environment's character set, or copied as UTF-8 when that fails. It is cut to whole code units
// and always ends with a one-unit terminator.
OCI_API sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *, sb4 *errcodep, OraText *bufp, ub4 bufsiz, ub4 type) {
  return Guarded([&]() -> sword {
  if (type != OCI_HTYPE_ERROR) return OCI_INVALID_HANDLE;
  Error *e = As<Error>(hndlp, Kind::kHandle, type);
  if (e == nullptr) return OCI_INVALID_HANDLE;
  if (recordno != 1 || e->code == 0) return OCI_NO_DATA;
  if (errcodep != nullptr) *errcodep = e->code;
  if (bufp != nullptr && bufsiz > 0) {
    std::string text;
    if (!FromUtf8(e->env->charset, e->text, text)) text = e->text;
    const size_t unit = IsUtf16(e->env->charset) ? 2 : 1;
    // With UTF-16 and bufsiz 7, room is 6. At most 4 text bytes are copied, then the two zero
    // bytes land at offsets 4 and 5. With UTF-16 and bufsiz 1, room is 0 and nothing is written.
    const size_t room = bufsiz / unit * unit;
    if (room < unit) return OCI_SUCCESS;
    const size_t n = std::min(text.size(), room - unit) / unit * unit;
    std::memcpy(bufp, text.data(), n);
    std::memset(bufp + n, 0, unit);
  }
  return OCI_SUCCESS;
  });
}

// buf must hold the name plus its terminator; "AL32UTF8" needs buflen of at least 9.
OCI_API sword OCINlsCharSetIdToName(void *envhp, OraText *buf, size_t buflen, ub2 id) {
  if (As<Env>(envhp, Kind::kHandle, OCI_HTYPE_ENV) == nullptr) return OCI_INVALID_HANDLE;
  const CharsetEntry *c = FindCharset(id);
  if (c == nullptr || buf == nullptr || std::strlen(c->oracleName) >= buflen) return OCI_ERROR;
  std::memcpy(buf, c->oracleName, std::strlen(c->oracleName) + 1);
  return OCI_SUCCESS;
}

// ---- Connection ----

OCI_API sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len, ub4) {
  // The connect string, in the environment's character set, is taken as a database file path. The
  // file is opened read-only.
  return Guarded([&]() -> sword {
  Server *server = As<Server>(srvhp, Kind::kHandle, OCI_HTYPE_SERVER);
  if (server == nullptr) return OCI_INVALID_HANDLE;
  if (server->db != nullptr) return Fail(errhp, 24309, "already connected to a server");
  std::string path;
  if (dblink == nullptr || dblink_len <= 0) {
    // No connect string: the default database, as the environment names it.
    const char *deflt = std::getenv("ZEMA_OCI_DEFAULT_DATABASE");
    if (deflt == nullptr || *deflt == '\0') return Fail(errhp, 12162, "TNS:net service name is incorrectly specified");
    path = deflt;
  } else if (!ClientText(server->env, dblink, static_cast<size_t>(dblink_len), path)) {
    return Fail(errhp, 12154, "TNS:could not resolve the connect identifier specified");
  }
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // The query makes SQLite actually read the file, so a file that is no database fails here rather
  // than later.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return Fail(errhp, 12154, "TNS:could not resolve the connect identifier specified");
  }
  server->db = db;
  const size_t slash = path.find_last_of('/');
  // "/data/main.db" gives "/data", "/main.db" gives "/", and "main.db" gives ".".
  server->folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  server->dbCharset = kDefaultCharset;
  // The first row's charset is adopted only when kCharsets knows it; otherwise the default stays.
  if (TableExists(db, "oci_database")) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT charset FROM oci_database", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      const int id = sqlite3_column_int(s, 0);
      if (CharsetName(static_cast<ub2>(id)) != nullptr) server->dbCharset = static_cast<ub2>(id);
    }
    sqlite3_finalize(s);
  }
  return OCI_SUCCESS;
  });
}

// Requires a server attached through the context. The stored credentials are converted to UTF-8;
// usernames compare through SQLite's upper(), passwords exactly. Every failure, including a
// missing oci_users table or an empty user, gives the same ORA-01017.
OCI_API sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4) {
  return Guarded([&]() -> sword {
  SvcCtx *svc = As<SvcCtx>(svchp, Kind::kHandle, OCI_HTYPE_SVCCTX);
  Session *session = As<Session>(usrhp, Kind::kHandle, OCI_HTYPE_SESSION);
  if (svc == nullptr || session == nullptr) return OCI_INVALID_HANDLE;
  if (svc->server == nullptr || svc->server->db == nullptr)
    return Fail(errhp, 24327, "need explicit attach before authenticating a user");
  if (session->active) return Fail(errhp, 24313, "user already authenticated");
  if (credt != OCI_CRED_RDBMS) return Fail(errhp, 1017, "invalid username/password; logon denied");
  std::string user, password;
  bool ok = ClientText(svc->env, session->user.data(), session->user.size(), user) &&
            ClientText(svc->env, session->password.data(), session->password.size(), password) && !user.empty();
  if (ok) {
    sqlite3 *db = svc->server->db;
    sqlite3_stmt *s = nullptr;
    ok = TableExists(db, "oci_users") &&
         sqlite3_prepare_v2(db, "SELECT 1 FROM oci_users WHERE upper(username)=upper(?1) AND password=?2", -1, &s,
                            nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_text(s, 1, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, password.data(), static_cast<int>(password.size()), SQLITE_STATIC);
      ok = sqlite3_step(s) == SQLITE_ROW;
    }
    sqlite3_finalize(s);
  }
  // Only the converted copy is wiped; session->password keeps its bytes.
  Wipe(password);
  if (!ok) return Fail(errhp, 1017, "invalid username/password; logon denied");
  std::string message;
  // Schemas are attached only after the user is accepted, and the session stays inactive if this
  // step fails.
  if (!AttachSchemas(svc->server, message)) return Fail(errhp, 600, "internal error code, arguments: [" + message + "]");
  // The context's session pointer is not set here; SessionServer finds the session only after
  // OCIAttrSet with OCI_ATTR_SESSION.
  session->server = svc->server;
  session->active = true;
  return OCI_SUCCESS;
  });
}

OCI_API sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4) {
  return Guarded([&]() -> sword {
  SvcCtx *svc = As<SvcCtx>(svchp, Kind::kHandle, OCI_HTYPE_SVCCTX);
  // A null usrhp falls back to the session set on the context.
  Session *session = usrhp != nullptr ? As<Session>(usrhp, Kind::kHandle, OCI_HTYPE_SESSION)
                                      : (svc != nullptr ? svc->session : nullptr);
  if (svc == nullptr || session == nullptr) return OCI_INVALID_HANDLE;
  if (!session->active) return Fail(errhp, 1012, "not logged on");
  // Ending a session leaves the database open and its schemas attached.
  session->active = false;
  session->server = nullptr;
  return OCI_SUCCESS;
  });
}

// Counts live objects of every environment, environments included.
OCI_API int ZEMAOCITest_LiveHandles(void) { return gLive.load(); }
