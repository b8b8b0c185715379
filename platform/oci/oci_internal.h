// The stand-in client's objects: every handle and descriptor is one Object of the environment that
// it was allocated from, so freeing the environment frees whatever the caller left behind, as the
// real client does.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "oci.h"
#include "zema/boundary.h"

namespace zema_oci {

constexpr uint32_t kMagic = 0x4f434948u;
constexpr ub2 kDefaultCharset = 873;  // AL32UTF8

enum class Kind : uint8_t { kHandle, kDescriptor };

struct Env;

struct Object {
  Object(Kind k, ub4 t, Env *e);
  virtual ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  uint32_t magic = kMagic;
  Kind kind;
  ub4 type;
  Env *env;
};

struct Env : Object {
  explicit Env(ub2 cs, ub2 ncs) : Object(Kind::kHandle, OCI_HTYPE_ENV, this), charset(cs), ncharset(ncs) {}
  ~Env() override;
  void adopt(Object *o) { children.insert(o); }
  void release(Object *o) { children.erase(o); }

  ub2 charset;
  ub2 ncharset;
  std::set<Object *> children;
};

struct Error : Object {
  explicit Error(Env *e) : Object(Kind::kHandle, OCI_HTYPE_ERROR, e) {}
  int code = 0;
  std::string text;  // UTF-8, "ORA-nnnnn: ..."
};

struct Server : Object {
  explicit Server(Env *e) : Object(Kind::kHandle, OCI_HTYPE_SERVER, e) {}
  ~Server() override;
  sqlite3 *db = nullptr;
  std::string folder;  // where the database file lies; schema files are named relative to it
  ub2 dbCharset = kDefaultCharset;
  bool schemasAttached = false;
};

struct Session : Object {
  explicit Session(Env *e) : Object(Kind::kHandle, OCI_HTYPE_SESSION, e) {}
  ~Session() override;
  std::string user;      // as set, in the environment's character set
  std::string password;  // likewise; wiped when replaced or freed
  Server *server = nullptr;
  bool active = false;
};

struct SvcCtx : Object {
  explicit SvcCtx(Env *e) : Object(Kind::kHandle, OCI_HTYPE_SVCCTX, e) {}
  Server *server = nullptr;
  Session *session = nullptr;
};

// One described column.
struct Column {
  std::string name;  // UTF-8, as declared
  ub2 oraType = SQLT_CHR;
  ub2 charsetId = 0;
  ub1 nullable = 1;
  ub1 charUsed = 0;
  ub2 charSize = 0;
  ub2 dataSize = 0;
  ub1 precision = 0;
  sb1 scale = 0;
};

struct Table {
  std::vector<Column> columns;
};

struct Describe : Object {
  explicit Describe(Env *e) : Object(Kind::kHandle, OCI_HTYPE_DESCRIBE, e) {}
  std::shared_ptr<const Table> table;
};

struct Param : Object {
  enum class Level { kTable, kColumnList, kColumn };
  Param(Env *e, Level l, std::shared_ptr<const Table> t, size_t i = 0)
      : Object(Kind::kDescriptor, OCI_DTYPE_PARAM, e), level(l), table(std::move(t)), index(i) {}
  Level level;
  std::shared_ptr<const Table> table;
  size_t index;
  std::string encodedName;  // the column's name in the environment's character set, kept for OCI_ATTR_NAME
};

struct DateTime : Object {
  DateTime(Env *e, ub4 t) : Object(Kind::kDescriptor, t, e) {}
  bool valid = false;
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;  // nanoseconds
};

// A bind or define: where the value lies and how it is to be read or written. Its statement owns
// it, so it is no child of the environment.
struct Slot : Object {
  explicit Slot(ub4 t) : Object(Kind::kHandle, t, nullptr) {}
  void *value = nullptr;
  sb4 size = 0;
  ub2 dty = 0;
  sb2 *indicator = nullptr;
  ub2 *length = nullptr;     // alenp (binds, unused here) or rlenp (defines)
  ub2 *returnCode = nullptr;
  ub2 charsetId = 0;         // 0: the environment's
  ub1 charsetForm = SQLCS_IMPLICIT;
};

struct Stmt : Object {
  explicit Stmt(Env *e) : Object(Kind::kHandle, OCI_HTYPE_STMT, e) {}
  ~Stmt() override;
  sqlite3_stmt *sql = nullptr;
  int paramCount = 0;
  int columnCount = 0;
  std::vector<std::unique_ptr<Slot>> binds;    // by position - 1
  std::vector<std::unique_ptr<Slot>> defines;  // by position - 1
  bool executed = false;
  bool exhausted = false;
};

// ---- Handle checks ----

Object *Checked(const void *p, Kind kind, ub4 type);
template <typename T>
T *As(const void *p, Kind kind, ub4 type) {
  return static_cast<T *>(Checked(p, kind, type));
}
inline Error *ErrorOf(OCIError *e) { return As<Error>(e, Kind::kHandle, OCI_HTYPE_ERROR); }
// The server of a service context whose session is begun on it, or null.
Server *SessionServer(SvcCtx *svc);

// A statement of a query that one call makes: finalised however the call ends, since an unfinalised
// statement keeps its database open for good.
class Query {
 public:
  Query() = default;
  Query(const Query &) = delete;
  Query &operator=(const Query &) = delete;
  ~Query() { Finalize(); }
  sqlite3_stmt **out() { return &s_; }
  sqlite3_stmt *get() const { return s_; }
  void Finalize() {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }

 private:
  sqlite3_stmt *s_ = nullptr;
};

// The body of an exported call: a C++ exception (no memory for a handle, a text or a value) ends the
// call with OCI_ERROR instead of leaving the client library.
template <typename Body>
sword Guarded(Body &&body) {
  return zema::Boundary(static_cast<sword>(OCI_ERROR), std::forward<Body>(body));
}

// Records "ORA-<code>: <text>" on the error handle (when it is one) and returns OCI_ERROR.
sword Fail(OCIError *errhp, int code, std::string_view text);
// The same with OCI_SUCCESS_WITH_INFO.
sword Warn(OCIError *errhp, int code, std::string_view text);

// ---- Character sets ----

// The converter name of a character-set id, or null when the stand-in does not know it.
const char *CharsetName(ub2 id);
bool IsUtf16(ub2 id);
// Client text in character set `id` to UTF-8 and back; false when it does not convert.
bool ToUtf8(ub2 id, const void *data, size_t bytes, std::string &out);
bool FromUtf8(ub2 id, std::string_view utf8, std::string &out);

// Overwrites a string that held a secret before it is released.
void Wipe(std::string &s);

// ---- Values ----

// Text of a decimal number in the NUMBER encoding (exponent byte and base-100 digits, no length
// byte); false when the text is no number.
bool EncodeNumber(std::string_view decimal, std::string &out);
// NUMBER bytes (no length byte) back to decimal text; false when malformed.
bool DecodeNumber(const ub1 *bytes, size_t n, std::string &out);
// A number as Oracle writes it in text: no exponent, no leading zero before the point.
std::string NumberText(double v);

// Date-time text as the stand-in stores it: "YYYY-MM-DD HH:MM:SS[.fffffffff]" (fraction without
// trailing zeros); parsing also takes a date alone and a 'T' between date and time.
std::string DateTimeText(const DateTime &dt);
bool ParseDateTime(std::string_view text, DateTime &dt);
// 0 when the fields form a valid date-time, else the ORA- code that says which is wrong.
int CheckDateTime(int year, int month, int day, int hour, int minute, int second, ub4 fraction);

}  // namespace zema_oci
