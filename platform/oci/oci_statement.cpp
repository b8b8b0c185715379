// Describing a table from SQLite's catalogue, and preparing, binding, defining, executing and
// fetching statements on SQLite, with values converted between the client's external types and
// SQLite's own.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "oci_internal.h"

namespace zema_oci {
namespace {

// Casts through unsigned char because std::toupper on a negative char is undefined; upper-casing
// lets the type keywords below match however the declared type was written.
std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Worst-case bytes per character, used to turn a length in characters into a byte size: 2 for
// UTF-16 sets, 4 and 3 for the two listed ids, and 1 for any other set.
ub2 MaxBytesPerChar(ub2 charset) {
  if (IsUtf16(charset)) return 2;
  if (charset == 873) return 4;
  if (charset == 871) return 3;
  return 1;
}

// The numbers inside the brackets of a declared type, and the word that follows the first of them.
struct TypeArgs {
  // The integers in the order they appear, e.g. "(10, 2)" gives {10, 2}.
  std::vector<long> numbers;
  bool star = false;  // NUMBER(*, s)
  std::string unit;   // CHAR or BYTE
};

// Reads only the first bracketed group; with no '(' or no ')' after it, the result stays empty.
// Spaces and commas separate tokens: '*' sets star, a run of letters sets unit (the last run
// wins), and any other token must parse as a long, or scanning stops and keeps what was already
// read. E.g. "VARCHAR2(20 CHAR)" gives numbers {20} and unit "CHAR"; "NUMBER(*, 3)" gives star and
// {3}.
TypeArgs ParseArgs(const std::string &type) {
  TypeArgs a;
  const size_t open = type.find('(');
  const size_t close = type.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return a;
  std::string inside = type.substr(open + 1, close - open - 1);
  size_t pos = 0;
  while (pos < inside.size()) {
    while (pos < inside.size() && (inside[pos] == ' ' || inside[pos] == ',')) ++pos;
    if (pos >= inside.size()) break;
    if (inside[pos] == '*') {
      a.star = true;
      ++pos;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(inside[pos]))) {
      size_t end = pos;
      while (end < inside.size() && std::isalpha(static_cast<unsigned char>(inside[end]))) ++end;
      a.unit = inside.substr(pos, end - pos);
      pos = end;
      continue;
    }
    long v = 0;
    const auto [end, ec] = std::from_chars(inside.data() + pos, inside.data() + inside.size(), v);
    if (ec != std::errc()) break;
    a.numbers.push_back(v);
    pos = static_cast<size_t>(end - inside.data());
  }
  return a;
}

// rfind starting at position 0 can only match at index 0, so this tests for a prefix without
// scanning the rest of the string.
bool StartsWith(const std::string &s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Maps a declared SQLite column type to the Oracle type and sizes that the describe reports.
Column DescribeColumn(std::string name, const std::string &declared, bool notNull, ub2 dbCharset) {
  Column c;
  c.name = std::move(name);
  // 1 unless the catalogue marks the column NOT NULL.
  c.nullable = notNull ? 0 : 1;
  const std::string type = Upper(declared);
  const TypeArgs a = ParseArgs(type);
  // The first bracketed number, or 0 when there is none, which makes the text types use their
  // default length.
  const long n = a.numbers.empty() ? 0 : a.numbers[0];
  // Fills the text attributes: the length comes from the first number or from deflt; national
  // types take AL16UTF16 and always use character semantics; dataSize is the length in bytes, i.e.
  // characters times MaxBytesPerChar only when character semantics apply. E.g. "VARCHAR2(20)"
  // gives charUsed 0 with charSize and dataSize both 20.
  auto text = [&](ub2 oraType, bool national, long deflt) {
    const long length = n > 0 ? n : deflt;
    c.oraType = oraType;
    c.charsetId = national ? static_cast<ub2>(OCI_AL16UTF16ID) : dbCharset;
    // SQLite's type names take no word inside the brackets, so "VARCHAR2 CHAR(20)" stands for
    // VARCHAR2(20 CHAR); the bracket form is read too.
    c.charUsed = national || a.unit == "CHAR" || type.find(" CHAR(") != std::string::npos ? 1 : 0;
    c.charSize = static_cast<ub2>(length);
    c.dataSize = static_cast<ub2>(c.charUsed ? length * MaxBytesPerChar(c.charsetId) : length);
  };
  // Prefix tests let VARCHAR also cover VARCHAR2. A missing length defaults to 4000 for VARCHAR
  // and to 1 for NVARCHAR, NCHAR and CHAR.
  if (StartsWith(type, "NVARCHAR")) {
    text(SQLT_CHR, true, 1);
  } else if (StartsWith(type, "VARCHAR")) {
    text(SQLT_CHR, false, 4000);
  } else if (StartsWith(type, "NCHAR")) {
    text(SQLT_AFC, true, 1);
  } else if (StartsWith(type, "CHAR")) {
    text(SQLT_AFC, false, 1);
  } else if (StartsWith(type, "NUMBER") || StartsWith(type, "NUMERIC") || StartsWith(type, "DECIMAL")) {
    c.oraType = SQLT_NUM;
    c.dataSize = 22;
    if (a.numbers.empty() && !a.star) {
      c.scale = -127;
    } else {
      c.precision = a.star ? 0 : static_cast<ub1>(n);
      // The star consumes no entry in numbers, so with a star the scale is numbers[0] instead of
      // numbers[1].
      const size_t scaleAt = a.star ? 0 : 1;
      c.scale = static_cast<sb1>(a.numbers.size() > scaleAt ? a.numbers[scaleAt] : 0);
    }
  } else if (type == "INTEGER" || type == "INT" || type == "SMALLINT") {
    c.oraType = SQLT_NUM;
    c.dataSize = 22;
    c.precision = 38;
  } else if (StartsWith(type, "FLOAT")) {
    c.oraType = SQLT_NUM;
    c.dataSize = 22;
    c.precision = 126;
    c.scale = -127;
  } else if (type == "BINARY_FLOAT") {
    c.oraType = SQLT_IBFLOAT;
    c.dataSize = 4;
  } else if (type == "BINARY_DOUBLE") {
    c.oraType = SQLT_IBDOUBLE;
    c.dataSize = 8;
  } else if (type == "DATE") {
    c.oraType = SQLT_DAT;
    c.dataSize = 7;
  } else if (StartsWith(type, "TIMESTAMP")) {
    // LOCAL TIME ZONE is tested first because that text also contains "TIME ZONE". For example,
    // "TIMESTAMP(3) WITH TIME ZONE" gives SQLT_TIMESTAMP_TZ, 13 bytes and scale 3.
    const bool local = type.find("LOCAL TIME ZONE") != std::string::npos;
    const bool zone = type.find("TIME ZONE") != std::string::npos;
    c.oraType = local ? SQLT_TIMESTAMP_LTZ : zone ? SQLT_TIMESTAMP_TZ : SQLT_TIMESTAMP;
    c.dataSize = zone && !local ? 13 : 11;
    // The scale holds the fractional-second digits and defaults to 6 when the type has no bracket.
    c.scale = static_cast<sb1>(a.numbers.empty() ? 6 : n);
  } else if (StartsWith(type, "INTERVAL YEAR")) {
    c.oraType = SQLT_INTERVAL_YM;
    c.dataSize = 5;
  } else if (StartsWith(type, "INTERVAL DAY")) {
    c.oraType = SQLT_INTERVAL_DS;
    c.dataSize = 11;
  } else {
    // Any other declared type, including the empty type SQLite allows, describes as
    // VARCHAR2(4000).
    text(SQLT_CHR, false, 4000);
  }
  return c;
}

// Splits SCHEMA.TABLE (each part plain or in double quotes) into its parts.
bool SplitName(const std::string &name, std::string &schema, std::string &table) {
  // A quoted part runs to the next double quote, and an unquoted part runs to the next dot. After
  // each part only a dot or the end of the string may follow. E.g. "\"My\".\"T.x\"" gives schema
  // My and table T.x, "\"a\"b" fails, and "A.B.C" fails on its part count.
  std::vector<std::string> parts;
  size_t pos = 0;
  // The <= lets a trailing dot start one more pass, where the empty part is rejected, so "A."
  // fails.
  while (pos <= name.size()) {
    std::string part;
    if (pos < name.size() && name[pos] == '"') {
      const size_t close = name.find('"', pos + 1);
      if (close == std::string::npos) return false;
      part = name.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      const size_t dot = name.find('.', pos);
      part = name.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      pos = dot == std::string::npos ? name.size() : dot;
    }
    // Empty parts, as in ".T", "A..B" or "\"\"", make the whole name invalid.
    if (part.empty()) return false;
    parts.push_back(std::move(part));
    if (pos >= name.size()) break;
    if (name[pos] != '.') return false;
    ++pos;
  }
  if (parts.empty() || parts.size() > 2) return false;
  // A bare table name is looked up in SQLite's main database.
  schema = parts.size() == 2 ? parts[0] : "main";
  table = parts.back();
  return true;
}

// Replaces each bind marker (":name" or ":1" outside quotes) by SQLite's anonymous "?", so that
// markers bind by position even when their names repeat, as they do in Oracle's SQL.
std::string TranslateMarkers(const std::string &sql) {
  // quote holds the open quote character, or 0 outside quotes. A doubled '' closes the quote and
  // reopens it at once, so the text inside is still copied unchanged.
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == ':' && i + 1 < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      while (i + 1 < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) ++i;
      // Each occurrence becomes its own parameter. "a = :x OR b = :x" becomes "a = ? OR b = ?"
      // with two positions, which the client must both bind. A colon not followed by a letter,
      // digit or underscore is copied as it is.
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

// Picks the Oracle error from substrings of SQLite's last message. For example, "no such column:
// foo" becomes 904 "\"foo\": invalid identifier", and any message not matched becomes 900.
sword PrepareFailure(OCIError *errhp, sqlite3 *db) {
  const std::string message = sqlite3_errmsg(db);
  if (message.find("no such table") != std::string::npos) return Fail(errhp, 942, "table or view does not exist");
  const std::string column = "no such column: ";
  if (const size_t at = message.find(column); at != std::string::npos)
    return Fail(errhp, 904, "\"" + message.substr(at + column.size()) + "\": invalid identifier");
  return Fail(errhp, 900, "invalid SQL statement");
}

// For these types the client's buffer holds a pointer to a date-time descriptor rather than the
// value itself; see SlotDateTime.
bool IsDateTimeType(ub2 dty) {
  return dty == SQLT_TIMESTAMP || dty == SQLT_TIMESTAMP_TZ || dty == SQLT_TIMESTAMP_LTZ || dty == SQLT_DAT ||
         dty == SQLT_ODT;
}

// Checked when binding and defining, so BindValue and DefineValue only ever see these types.
bool IsSupported(ub2 dty) {
  switch (dty) {
    case SQLT_CHR: case SQLT_AFC: case SQLT_INT: case SQLT_BFLOAT: case SQLT_BDOUBLE: case SQLT_NUM: case SQLT_VNU:
      return true;
    default: return IsDateTimeType(dty);
  }
}

DateTime *DateTimeOf(const void *p) {
  // Tries each of the three timestamp descriptor kinds and returns the first one As accepts, or
  // null when none does.
  for (ub4 t : {OCI_DTYPE_TIMESTAMP, OCI_DTYPE_TIMESTAMP_TZ, OCI_DTYPE_TIMESTAMP_LTZ})
    if (auto *dt = As<DateTime>(p, Kind::kDescriptor, t)) return dt;
  return nullptr;
}

DateTime *SlotDateTime(const Slot &slot) {
  // The buffer must be exactly one pointer wide. memcpy reads it without assuming the client's
  // buffer is aligned for a pointer.
  if (slot.value == nullptr || slot.size != static_cast<sb4>(sizeof(void *))) return nullptr;
  void *p;
  std::memcpy(&p, slot.value, sizeof p);
  return DateTimeOf(p);
}

// The character set that a bind or define's text is in.
ub2 SlotCharset(const Slot &slot, const Env &env) {
  // A character set set on the bind or define wins. Otherwise the charset form chooses between the
  // environment's national set and its database set.
  if (slot.charsetId != 0) return slot.charsetId;
  return slot.charsetForm == SQLCS_NCHAR ? env.ncharset : env.charset;
}

// Called at execute time for each position, so it reads the client's buffer as it is then, not as
// it was at bind time.
sword BindValue(Stmt &stmt, const Slot &slot, int position, OCIError *errhp) {
  sqlite3_stmt *s = stmt.sql;
  // Indicator -1 binds NULL whatever the buffer holds.
  if (slot.indicator != nullptr && *slot.indicator == -1) {
    sqlite3_bind_null(s, position);
    return OCI_SUCCESS;
  }
  const auto *bytes = static_cast<const ub1 *>(slot.value);
  // A null buffer is only accepted with a size of 0 or less.
  if (bytes == nullptr && slot.size > 0) return Fail(errhp, 1008, "not all variables bound");
  std::string text;
  switch (slot.dty) {
    case SQLT_CHR:
    case SQLT_AFC:
      if (!ToUtf8(SlotCharset(slot, *stmt.env), bytes, static_cast<size_t>(std::max<sb4>(slot.size, 0)), text))
        return Fail(errhp, 29275, "partial multibyte character");
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because text is a local that
      // dies when this returns.
      sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    // The bind size chooses the integer width, e.g. a 2-byte buffer holding -5 binds -5. memcpy
    // avoids unaligned reads, and any size other than 1, 2, 4 or 8 fails with 3115.
    case SQLT_INT: {
      int64_t v;
      switch (slot.size) {
        case 1: v = *reinterpret_cast<const int8_t *>(bytes); break;
        case 2: { int16_t x; std::memcpy(&x, bytes, 2); v = x; break; }
        case 4: { int32_t x; std::memcpy(&x, bytes, 4); v = x; break; }
        case 8: std::memcpy(&v, bytes, 8); break;
        default: return Fail(errhp, 3115, "unsupported network datatype or representation");
      }
      sqlite3_bind_int64(s, position, v);
      return OCI_SUCCESS;
    }
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE: {
      double v;
      // Each binary type needs its exact size; a float is widened to double because SQLite stores
      // only doubles.
      if (slot.dty == SQLT_BFLOAT && slot.size == 4) {
        float f;
        std::memcpy(&f, bytes, 4);
        v = f;
      } else if (slot.dty == SQLT_BDOUBLE && slot.size == 8) {
        std::memcpy(&v, bytes, 8);
      } else {
        return Fail(errhp, 3115, "unsupported network datatype or representation");
      }
      sqlite3_bind_double(s, position, v);
      return OCI_SUCCESS;
    }
    case SQLT_NUM:
    case SQLT_VNU: {
      const bool varnum = slot.dty == SQLT_VNU;
      // SQLT_NUM is the NUMBER bytes themselves, filling the whole size. SQLT_VNU puts a length
      // byte first, and that length must fit inside the size. E.g. VNU {2, 0xC1, 0x02} with size 3
      // decodes C1 02 as "1".
      if (slot.size < 1 || (varnum && (slot.size < 2 || bytes[0] + 1 > slot.size)))
        return Fail(errhp, 1722, "invalid number");
      const size_t n = varnum ? bytes[0] : static_cast<size_t>(slot.size);
      if (!DecodeNumber(bytes + (varnum ? 1 : 0), n, text)) return Fail(errhp, 1722, "invalid number");
      // Bound as decimal text, so the decoded digits reach SQLite without going through a double.
      sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    }
    default: {
      // Only the date-time types reach here. The buffer must carry a valid descriptor, which is
      // bound as "YYYY-MM-DD HH:MM:SS" text with an optional fraction.
      const DateTime *dt = SlotDateTime(slot);
      if (dt == nullptr || !dt->valid) return Fail(errhp, 1891, "Datetime/Interval internal error");
      text = DateTimeText(*dt);
      sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return OCI_SUCCESS;
    }
  }
}

// The column's value as text: numbers as Oracle writes them, binary values in hexadecimal.
std::string ValueText(sqlite3_stmt *s, int col) {
  switch (sqlite3_column_type(s, col)) {
    // Integers are written in plain decimal. Doubles go through NumberText, which uses fixed
    // notation with no exponent.
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(s, col));
    case SQLITE_FLOAT: return NumberText(sqlite3_column_double(s, col));
    // Each byte becomes two upper-case hex digits, e.g. {0x0A, 0xFF} gives "0AFF".
    case SQLITE_BLOB: {
      const auto *b = static_cast<const ub1 *>(sqlite3_column_blob(s, col));
      std::string hex;
      static constexpr char kHex[] = "0123456789ABCDEF";
      // sqlite3_column_bytes is read after sqlite3_column_blob, so it gives the length of the blob
      // already fetched.
      for (int i = 0; i < sqlite3_column_bytes(s, col); ++i) {
        hex += kHex[b[i] >> 4];
        hex += kHex[b[i] & 15];
      }
      return hex;
    }
    default: {
      // Text and anything else come back as UTF-8. A null pointer, as for SQL NULL, gives an empty
      // string.
      const char *t = reinterpret_cast<const char *>(sqlite3_column_text(s, col));
      return t != nullptr ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
    }
  }
}

// Numeric storage classes convert directly. Any other value must parse completely as a double:
// "12abc", " 12" and "+12" all fail, because from_chars skips no spaces and takes no plus sign.
bool ValueDouble(sqlite3_stmt *s, int col, double &v) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: v = static_cast<double>(sqlite3_column_int64(s, col)); return true;
    case SQLITE_FLOAT: v = sqlite3_column_double(s, col); return true;
    default: {
      const std::string t = ValueText(s, col);
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      return ec == std::errc() && end == t.data() + t.size();
    }
  }
}

// Each output pointer is optional. The length is clamped to 65535 because the client's length
// field is 16 bits.
void SetResult(const Slot &slot, sb2 indicator, size_t length, ub2 code) {
  if (slot.indicator != nullptr) *slot.indicator = indicator;
  if (slot.length != nullptr) *slot.length = static_cast<ub2>(std::min<size_t>(length, 65535));
  if (slot.returnCode != nullptr) *slot.returnCode = code;
}

// Copies bytes into a define's buffer; what does not fit is cut, as the client reports it.
sword Deliver(const Slot &slot, const std::string &bytes, size_t unit, OCIError *errhp) {
  // The room is rounded down to whole units, so UTF-16 text is never cut inside a code unit. E.g.
  // size 5 with unit 2 gives room 4, and a negative size counts as 0.
  const size_t room = static_cast<size_t>(std::max<sb4>(slot.size, 0)) / unit * unit;
  if (bytes.size() <= room) {
    std::memcpy(slot.value, bytes.data(), bytes.size());
    SetResult(slot, 0, bytes.size(), 0);
    return OCI_SUCCESS;
  }
  std::memcpy(slot.value, bytes.data(), room);
  // On truncation the indicator carries the full length, capped at the sb2 maximum 32767. The
  // length is set to the bytes actually copied, and the return code to 1406.
  SetResult(slot, static_cast<sb2>(std::min<size_t>(bytes.size(), 32767)), room, 1406);
  return Warn(errhp, 1406, "fetched column value was truncated");
}

template <typename T>
sword DeliverInteger(const Slot &slot, double v, OCIError *errhp) {
  // std::round takes halves away from zero, so 2.5 becomes 3. The range test is written negated so
  // that a NaN also fails, e.g. 200 into int8_t fails with 1455.
  const double r = std::round(v);
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r <= static_cast<double>(std::numeric_limits<T>::max())))
    return Fail(errhp, 1455, "converting column overflows integer datatype");
  const T x = static_cast<T>(r);
  std::memcpy(slot.value, &x, sizeof x);
  SetResult(slot, 0, sizeof x, 0);
  return OCI_SUCCESS;
}

sword DefineValue(Stmt &stmt, const Slot &slot, int col, OCIError *errhp) {
  sqlite3_stmt *s = stmt.sql;
  // Date-time defines fill the client's descriptor in place, and the length reported is the
  // pointer width.
  if (IsDateTimeType(slot.dty)) {
    DateTime *dt = SlotDateTime(slot);
    if (dt == nullptr) return Fail(errhp, 1891, "Datetime/Interval internal error");
    // On NULL the descriptor is left as it was and only the indicator is set to -1.
    if (sqlite3_column_type(s, col) == SQLITE_NULL) {
      SetResult(slot, -1, 0, 0);
      return OCI_SUCCESS;
    }
    // A stored text that is no date-time leaves the descriptor unreadable.
    dt->valid = false;
    // Only text is parsed. A failed parse, or a number stored in the column, leaves valid false,
    // so OCIDateTimeGetDate and OCIDateTimeGetTime later refuse it with 1891.
    if (sqlite3_column_type(s, col) == SQLITE_TEXT) ParseDateTime(ValueText(s, col), *dt);
    SetResult(slot, 0, sizeof(void *), 0);
    return OCI_SUCCESS;
  }
  if (slot.value == nullptr) return Fail(errhp, 1007, "variable not in select list");
  if (sqlite3_column_type(s, col) == SQLITE_NULL) {
    SetResult(slot, -1, 0, 0);
    return OCI_SUCCESS;
  }
  switch (slot.dty) {
    case SQLT_CHR:
    case SQLT_AFC: {
      // The UTF-8 column text is converted to the define's character set before truncation, so the
      // cut is measured in bytes of that set.
      const ub2 charset = SlotCharset(slot, *stmt.env);
      std::string bytes;
      if (!FromUtf8(charset, ValueText(s, col), bytes)) return Fail(errhp, 29275, "partial multibyte character");
      return Deliver(slot, bytes, IsUtf16(charset) ? 2 : 1, errhp);
    }
    case SQLT_NUM:
    case SQLT_VNU: {
      std::string number;
      // E.g. the integer 1 gives the text "1", which encodes as {0xC1, 0x02}; VNU then prepends
      // the length byte to give {2, 0xC1, 0x02}.
      if (!EncodeNumber(ValueText(s, col), number)) return Fail(errhp, 1722, "invalid number");
      if (slot.dty == SQLT_VNU) number.insert(number.begin(), static_cast<char>(number.size()));
      return Deliver(slot, number, 1, errhp);
    }
    default: break;
  }
  // Only SQLT_INT, SQLT_BFLOAT and SQLT_BDOUBLE reach this point, and each of them goes through a
  // double.
  double v;
  if (!ValueDouble(s, col, v)) return Fail(errhp, 1722, "invalid number");
  if (slot.dty == SQLT_INT) {
    switch (slot.size) {
      case 1: return DeliverInteger<int8_t>(slot, v, errhp);
      case 2: return DeliverInteger<int16_t>(slot, v, errhp);
      case 4: return DeliverInteger<int32_t>(slot, v, errhp);
      case 8: return DeliverInteger<int64_t>(slot, v, errhp);
      default: return Fail(errhp, 3115, "unsupported network datatype or representation");
    }
  }
  // Unlike binding, a define only needs the buffer to be at least as large as the value.
  if (slot.dty == SQLT_BFLOAT && slot.size >= 4) {
    const float f = static_cast<float>(v);
    std::memcpy(slot.value, &f, sizeof f);
    SetResult(slot, 0, sizeof f, 0);
    return OCI_SUCCESS;
  }
  if (slot.dty == SQLT_BDOUBLE && slot.size >= 8) {
    std::memcpy(slot.value, &v, sizeof v);
    SetResult(slot, 0, sizeof v, 0);
    return OCI_SUCCESS;
  }
  return Fail(errhp, 3115, "unsupported network datatype or representation");
}

// Binds and defines: sets the entry of `position` (from 1) of `slots`, created on first use.
Slot *Place(std::vector<std::unique_ptr<Slot>> &slots, ub4 type, ub4 position, void *value, sb4 size, ub2 dty,
            void *indicator, ub2 *length, ub2 *returnCode) {
  // The callers check that position is between 1 and the vector's size. An existing Slot is
  // reused, so a handle returned earlier for this position stays the same pointer.
  auto &slot = slots[position - 1];
  if (slot == nullptr) slot = std::make_unique<Slot>(type);
  slot->value = value;
  slot->size = size;
  slot->dty = dty;
  slot->indicator = static_cast<sb2 *>(indicator);
  slot->length = length;
  slot->returnCode = returnCode;
  // A new bind or define starts from the implicit character set; attributes follow it.
  slot->charsetId = 0;
  slot->charsetForm = SQLCS_IMPLICIT;
  return slot.get();
}

bool DateTimeHost(const void *hndl) {
  // Date-time calls accept either an environment or a session handle as their host.
  return As<Env>(hndl, Kind::kHandle, OCI_HTYPE_ENV) != nullptr ||
         As<Session>(hndl, Kind::kHandle, OCI_HTYPE_SESSION) != nullptr;
}

const char *DateTimeErrorText(int code) {
  // Messages for the codes CheckDateTime returns; the default branch serves 1880.
  switch (code) {
    case 1841: return "(full) year must be between -4713 and +9999, and not be 0";
    case 1843: return "not a valid month";
    case 1847: return "day of month must be between 1 and last day of month";
    case 1850: return "hour must be between 0 and 23";
    case 1851: return "minute must be between 0 and 59";
    case 1852: return "seconds must be between 0 and 59";
    default: return "the fractional seconds must be between 0 and 999999999";
  }
}

}  // namespace

// sqlite3_finalize accepts null, so a Stmt whose statement was never set is also destroyed without
// error.
Stmt::~Stmt() { sqlite3_finalize(sql); }

}  // namespace zema_oci

using namespace zema_oci;

// Only table names given as text are described. The name is converted from the environment's
// character set and split into schema and table. A failed prepare, an unknown table and a table
// with no columns all end with 4043.
OCI_API sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len, ub1 objptr_typ, ub1,
                             ub1 objtyp, OCIDescribe *dschp) {
  return Guarded([&]() -> sword {
  SvcCtx *svc = As<SvcCtx>(svchp, Kind::kHandle, OCI_HTYPE_SVCCTX);
  zema_oci::Describe *d = As<zema_oci::Describe>(dschp, Kind::kHandle, OCI_HTYPE_DESCRIBE);
  if (svc == nullptr || d == nullptr) return OCI_INVALID_HANDLE;
  Server *server = SessionServer(svc);
  if (server == nullptr) return Fail(errhp, 1012, "not logged on");
  std::string name, schema, table;
  if (objptr_typ != OCI_OTYPE_NAME || objtyp != OCI_PTYPE_TABLE || objptr == nullptr ||
      !ToUtf8(svc->env->charset, objptr, objnm_len, name) || !SplitName(name, schema, table))
    return Fail(errhp, 4043, "object " + name + " does not exist");
  Query query;
  auto info = std::make_shared<Table>();
  // "notnull" is quoted because NOTNULL is an SQLite keyword. ORDER BY cid keeps the columns in
  // declared order.
  if (sqlite3_prepare_v2(server->db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1, ?2) ORDER BY cid",
                         -1, query.out(), nullptr) == SQLITE_OK) {
    sqlite3_stmt *s = query.get();
    // SQLITE_STATIC is enough because table and schema outlive the query, which is finalised
    // below.
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, schema.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const char *col = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
      const char *type = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
      // A null name or type from the catalogue becomes an empty string; an empty type then
      // describes as VARCHAR2(4000).
      info->columns.push_back(DescribeColumn(col ? col : "", type ? type : "", sqlite3_column_int(s, 2) != 0,
                                         server->dbCharset));
    }
  }
  query.Finalize();
  if (info->columns.empty()) return Fail(errhp, 4043, "object " + name + " does not exist");
  // Replaces any earlier description held by this describe handle.
  d->table = std::move(info);
  return OCI_SUCCESS;
  });
}

OCI_API sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmthp, OCIError *errhp, const OraText *stmttext,
                              ub4 stmt_len, const OraText *, ub4, ub4, ub4) {
  return Guarded([&]() -> sword {
  SvcCtx *svc = As<SvcCtx>(svchp, Kind::kHandle, OCI_HTYPE_SVCCTX);
  if (svc == nullptr || stmthp == nullptr) return OCI_INVALID_HANDLE;
  Server *server = SessionServer(svc);
  if (server == nullptr) return Fail(errhp, 1012, "not logged on");
  std::string sql;
  // Empty text and text that fails to convert are both reported as 900.
  if (stmttext == nullptr || stmt_len == 0 || !ToUtf8(svc->env->charset, stmttext, stmt_len, sql))
    return Fail(errhp, 900, "invalid SQL statement");
  const std::string translated = TranslateMarkers(sql);
  sqlite3_stmt *prepared = nullptr;
  const char *tail = nullptr;
  // sqlite3_prepare_v2 can succeed with a null statement for text holding only whitespace or
  // comments, so that case counts as a failure too.
  if (sqlite3_prepare_v2(server->db, translated.c_str(), static_cast<int>(translated.size()), &prepared, &tail) !=
          SQLITE_OK ||
      prepared == nullptr) {
    sqlite3_finalize(prepared);
    return PrepareFailure(errhp, server->db);
  }
  // Only one statement per handle: after the first statement only whitespace and semicolons may
  // follow. So "SELECT 1;" is accepted, while "SELECT 1; SELECT 2" fails with 933.
  for (; tail != nullptr && *tail != '\0'; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
      sqlite3_finalize(prepared);
      return Fail(errhp, 933, "SQL command not properly ended");
    }
  }
  // The prepared statement is finalised with the handle when building the handle fails.
  std::unique_ptr<Stmt> stmt;
  try {
    stmt = std::make_unique<Stmt>(svc->env);
  } catch (...) {
    sqlite3_finalize(prepared);
    throw;
  }
  // From here the Stmt owns the prepared statement, and its destructor finalises it.
  stmt->sql = prepared;
  stmt->paramCount = sqlite3_bind_parameter_count(prepared);
  stmt->columnCount = sqlite3_column_count(prepared);
  // The slot vectors are sized to the marker and column counts, so bind and define positions index
  // them directly.
  stmt->binds.resize(static_cast<size_t>(stmt->paramCount));
  stmt->defines.resize(static_cast<size_t>(stmt->columnCount));
  *stmthp = reinterpret_cast<OCIStmt *>(stmt.release());
  return OCI_SUCCESS;
  });
}

// Only records where the value lives; BindValue reads it at each execute. Positions count marker
// occurrences left to right, after TranslateMarkers.
OCI_API sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, void *valuep,
                           sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4, ub4 *, ub4) {
  return Guarded([&]() -> sword {
  Stmt *stmt = As<Stmt>(stmtp, Kind::kHandle, OCI_HTYPE_STMT);
  if (stmt == nullptr || bindpp == nullptr) return OCI_INVALID_HANDLE;
  if (stmt->sql == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  if (position < 1 || position > static_cast<ub4>(stmt->paramCount)) return Fail(errhp, 1036, "illegal variable name/number");
  if (!IsSupported(dty)) return Fail(errhp, 3115, "unsupported network datatype or representation");
  *bindpp = reinterpret_cast<OCIBind *>(
      Place(stmt->binds, OCI_HTYPE_BIND, position, valuep, value_sz, dty, indp, alenp, rcodep));
  return OCI_SUCCESS;
  });
}

// Only records the output buffer, which must exist and have a positive size; each fetch writes
// into it through DefineValue.
OCI_API sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                             sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4) {
  return Guarded([&]() -> sword {
  Stmt *stmt = As<Stmt>(stmtp, Kind::kHandle, OCI_HTYPE_STMT);
  if (stmt == nullptr || defnpp == nullptr) return OCI_INVALID_HANDLE;
  if (stmt->sql == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  if (position < 1 || position > static_cast<ub4>(stmt->columnCount)) return Fail(errhp, 1007, "variable not in select list");
  if (!IsSupported(dty) || valuep == nullptr || value_sz <= 0)
    return Fail(errhp, 3115, "unsupported network datatype or representation");
  *defnpp = reinterpret_cast<OCIDefine *>(
      Place(stmt->defines, OCI_HTYPE_DEFINE, position, valuep, value_sz, dty, indp, rlenp, rcodep));
  return OCI_SUCCESS;
  });
}

// Rebinds every position and readies the cursor without stepping; each row is produced by
// OCIStmtFetch2.
OCI_API sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4, ub4, const OCISnapshot *,
                             OCISnapshot *, ub4) {
  return Guarded([&]() -> sword {
  SvcCtx *svc = As<SvcCtx>(svchp, Kind::kHandle, OCI_HTYPE_SVCCTX);
  Stmt *stmt = As<Stmt>(stmtp, Kind::kHandle, OCI_HTYPE_STMT);
  if (svc == nullptr || stmt == nullptr) return OCI_INVALID_HANDLE;
  if (SessionServer(svc) == nullptr) return Fail(errhp, 1012, "not logged on");
  if (stmt->sql == nullptr) return Fail(errhp, 24337, "statement handle not prepared");
  // Cleared first, so that a failed bind leaves fetches refused with 1002 until a later execute
  // succeeds.
  stmt->executed = false;
  // Reset discards any earlier cursor, and clear_bindings makes every parameter NULL before
  // BindValue fills each one again.
  sqlite3_reset(stmt->sql);
  sqlite3_clear_bindings(stmt->sql);
  for (int i = 0; i < stmt->paramCount; ++i) {
    const Slot *slot = stmt->binds[static_cast<size_t>(i)].get();
    // Every position must have been bound, even one whose value is NULL.
    if (slot == nullptr) return Fail(errhp, 1008, "not all variables bound");
    const sword rc = BindValue(*stmt, *slot, i + 1, errhp);
    if (rc != OCI_SUCCESS) return rc;
  }
  stmt->executed = true;
  stmt->exhausted = false;
  return OCI_SUCCESS;
  });
}

OCI_API sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4, ub4) {
  return Guarded([&]() -> sword {
  Stmt *stmt = As<Stmt>(stmtp, Kind::kHandle, OCI_HTYPE_STMT);
  if (stmt == nullptr) return OCI_INVALID_HANDLE;
  // Fetching needs a successful execute, and it ends after the last row or after an error until
  // the next execute.
  if (!stmt->executed || stmt->exhausted) return Fail(errhp, 1002, "fetch out of sequence");
  // Only single-row forward fetches are served.
  if (nrows != 1 || (orientation != OCI_DEFAULT && orientation != OCI_FETCH_NEXT))
    return Fail(errhp, 24391, "invalid fetch operation");
  const int rc = sqlite3_step(stmt->sql);
  if (rc == SQLITE_DONE) {
    stmt->exhausted = true;
    // The 1403 error is recorded on errhp, but the call reports OCI_NO_DATA rather than the error
    // status.
    Fail(errhp, 1403, "no data found");
    return OCI_NO_DATA;
  }
  if (rc != SQLITE_ROW) {
    stmt->exhausted = true;
    return Fail(errhp, 600, std::string("internal error code, arguments: [") + sqlite3_errstr(rc) + "]");
  }
  sword result = OCI_SUCCESS;
  for (int col = 0; col < stmt->columnCount; ++col) {
    const Slot *slot = stmt->defines[static_cast<size_t>(col)].get();
    // Columns with no define are skipped.
    if (slot == nullptr) continue;
    const sword r = DefineValue(*stmt, *slot, col, errhp);
    // An error stops the row at that column, and columns already written keep their values. A
    // truncation warning is carried on while later columns are still delivered.
    if (r == OCI_ERROR) return r;
    if (r == OCI_SUCCESS_WITH_INFO) result = r;
  }
  return result;
  });
}

// Every field is validated before any is written, so a rejected call leaves the descriptor
// unchanged; e.g. month 13 fails with 1843. The time-zone arguments are not used.
OCI_API sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 year, ub1 month, ub1 day,
                                   ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText *, size_t) {
  return Guarded([&]() -> sword {
  DateTime *dt = DateTimeOf(datetime);
  if (!DateTimeHost(hndl) || dt == nullptr) return OCI_INVALID_HANDLE;
  if (const int code = CheckDateTime(year, month, day, hour, min, sec, fsec); code != 0)
    return Fail(err, code, DateTimeErrorText(code));
  dt->year = year;
  dt->month = month;
  dt->day = day;
  dt->hour = hour;
  dt->minute = min;
  dt->second = sec;
  dt->fraction = fsec;
  dt->valid = true;
  return OCI_SUCCESS;
  });
}

// Refused with 1891 while the descriptor holds no valid value, e.g. after a define fetched text
// that was not a date-time. Null output pointers are skipped.
OCI_API sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth, ub1 *dy) {
  return Guarded([&]() -> sword {
  const DateTime *dt = DateTimeOf(date);
  if (!DateTimeHost(hndl) || dt == nullptr) return OCI_INVALID_HANDLE;
  if (!dt->valid) return Fail(err, 1891, "Datetime/Interval internal error");
  if (yr != nullptr) *yr = dt->year;
  if (mnth != nullptr) *mnth = dt->month;
  if (dy != nullptr) *dy = dt->day;
  return OCI_SUCCESS;
  });
}

// Follows the same rules as OCIDateTimeGetDate, for the time fields.
OCI_API sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm, ub1 *ss,
                                 ub4 *fsec) {
  return Guarded([&]() -> sword {
  const DateTime *dt = DateTimeOf(datetime);
  if (!DateTimeHost(hndl) || dt == nullptr) return OCI_INVALID_HANDLE;
  if (!dt->valid) return Fail(err, 1891, "Datetime/Interval internal error");
  if (hr != nullptr) *hr = dt->hour;
  if (mm != nullptr) *mm = dt->minute;
  if (ss != nullptr) *ss = dt->second;
  if (fsec != nullptr) *fsec = dt->fraction;
  return OCI_SUCCESS;
  });
}
