// Stand-in of the outside masking-syntax parser (libzema_parser), with a small syntax of our own.
//
// A masking definition is a comma-separated list of KEYWORD=value pairs. Keywords are not case
// sensitive; blanks (space, tab, line feed, carriage return) around keywords, "=", values and ","
// are ignored. The first pair names the service:
//
//   PROVIDER=EML                 one of AGE, CCN, CDSWAP, COL, DDSWAP, DSWAP, EML, HASH, LKP,
//                                LKPALT, LKPRANDOM, NID (PRO for short)
//   LIBRARY=name                 a user-written provider library (LIB for short); its other
//                                keywords are free and become named operands
//
// A value is one of
//   word                         runs to the next "," with the blanks at its ends dropped
//   'quoted text'                any characters, "," and "=" among them; '' stands for one quote
//   (group)                      runs to the matching ")" and keeps its parentheses
// A keyword that takes both keyword values and free text (SEED) reads a quoted value as free text:
// SEED=NONE asks for no seed, SEED='NONE' is the seed NONE. The seed forms that its first character
// marks (@ and $) are marked quoted or not.
// A password, connection string or seed that holds a "," is written quoted:
//   PASSWORD='x,y', CONNSTR='Srv=db;Pwd=a''b'
//
// Column definitions: COLDEF<n>:TYPE, :NAME, :LEN, :PREC, :SCALE, :CP and :DBMS with n from 1 to 99,
// for example COLDEF1:TYPE=WVARCHAR_SZ, COLDEF1:NAME=email.
//
// Each pair becomes one MK_KVPAIR_DEF: the keyword's key id, the canonical keyword text as its key
// (upper case), and the value text with its value id. A keyword that takes keyword values gives the
// id of the value named; a free text gives ZEMA_VAL_INTEGER when it reads as an integer (an optional
// sign and digits) and the keyword takes integers, else the keyword's text class. The key and value
// ids are those that the adapter maps to operands; the table below lists every keyword.
//
// The definition is UTF-8 of the stated number of bytes. A NUL inside that length and any malformed
// sequence (an overlong form, a surrogate, a code point beyond U+10FFFF, a cut sequence) is a syntax
// error at that character's position: nothing behind it would ever be checked otherwise.
//
// Errors go to an error list of the calling thread, which the caller reads with Parser_GetErrorCount
// and Parser_GetError, oldest first. The values of the secret keywords (PASSWORD, CONNSTR, SEED)
// never enter an error token, and neither does any text behind an unquoted secret value: when the
// value held a "," that text is the rest of the secret.
#include "zema/parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "zema/boundary.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/msgids.h"
#include "zema/tokens.h"
#include "zema_env/thread_value.h"

// The parse takes memory only from malloc and never raises: a thread's first C++ exception has glibc
// allocate libstdc++'s thread data, and where libstdc++ came by dlopen (under the Java virtual machine)
// glibc ends the process when the heap is exhausted then. So the definition is decoded into one buffer,
// keywords and values are views of it (made canonical in place, which never lengthens them), and the
// pairs are one array that grows on the same heap.
namespace {

constexpr size_t kMaxPairs = 1024;
constexpr size_t kMaxTextChars = 4096;

// A text of the definition's buffer, of the keyword table or of a number.
using Text = std::u32string_view;

struct KeywordValue {
  const char *name;
  uint32_t id;
};

struct Keyword {
  const char *name;
  uint32_t keyId;
  std::span<const KeywordValue> values;    // the keyword values it takes; empty: free text only
  bool freeText = false;                   // with values: a text that names none of them is taken too
  uint32_t textClass = 0;                  // value id of a free text
  bool integers = false;                   // a free text that reads as an integer gets ZEMA_VAL_INTEGER
  bool secret = false;                     // the value never enters an error token
  std::span<const KeywordValue> prefixes;  // a free text whose first character is `name[0]` gets `id`
};

// The kinds of keyword of the table.
constexpr Keyword FreeText(const char *name, uint32_t keyId, uint32_t textClass = 0) {
  return Keyword{name, keyId, {}, true, textClass, false, false, {}};
}
constexpr Keyword Number(const char *name, uint32_t keyId) { return Keyword{name, keyId, {}, true, 0, true, false, {}}; }
constexpr Keyword Secret(const char *name, uint32_t keyId) { return Keyword{name, keyId, {}, true, 0, false, true, {}}; }
constexpr Keyword Choice(const char *name, uint32_t keyId, std::span<const KeywordValue> values) {
  return Keyword{name, keyId, values, false, 0, false, false, {}};
}

constexpr KeywordValue kYesNo[] = {{"YES", 207}, {"NO", 206}, {"TRUE", 207}, {"FALSE", 206}};
constexpr KeywordValue kDbmsLetters[] = {{"*", 138}, {"C", 139}, {"2", 140}, {"I", 141}, {"Z", 142}, {"N", 143},
                                         {"M", 144}, {"O", 145}, {"G", 146}, {"S", 147}, {"T", 148}};

constexpr KeywordValue kProviders[] = {
    {"AGE", ZEMA_VAL_PRV_AGE},
    {"CCN", ZEMA_VAL_PRV_CCN},
    {"CDSWAP", ZEMA_VAL_PRV_CDSWAP},
    {"COL", ZEMA_VAL_PRV_COL},
    {"DDSWAP", ZEMA_VAL_PRV_DDSWAP},
    {"DSWAP", ZEMA_VAL_PRV_DSWAP},
    {"EML", ZEMA_VAL_PRV_EML},
    {"HASH", ZEMA_VAL_PRV_HASH},
    {"LKP", ZEMA_VAL_PRV_LKP},
    {"LKPALT", ZEMA_VAL_PRV_LKP_ALT},
    {"NID", ZEMA_VAL_PRV_NID},
    {"LKPRANDOM", ZEMA_VAL_PRV_LKP_RANDOM},
};
// TYPE takes the data-type names, whose value id is the data-type code.
constexpr KeywordValue kDataTypes[] = {
    {"CHAR", CHAR},
    {"VARCHAR", VARCHAR},
    {"VARCHAR_SZ", VARCHAR_SZ},
    {"WCHAR", WCHAR},
    {"WVARCHAR", WVARCHAR},
    {"WVARCHAR_SZ", WVARCHAR_SZ},
    {"LONG_LONG", LONG_LONG},
    {"U_LONG_LONG", U_LONG_LONG},
    {"INTEGER", INTEGER},
    {"U_INTEGER", U_INTEGER},
    {"DECIMAL_PKD", DECIMAL_PKD},
    {"ODBC_DATE", ODBC_DATE},
    {"ODBC_TIME", ODBC_TIME},
    {"ODBC_TIMESTAMP", ODBC_TIMESTAMP},
    {"DATETIME_SZ", DATETIME_SZ},
    {"DATETIME_WSZ", DATETIME_WSZ},
    {"DOUBLE", DOUBLE},
    {"FLOAT", FLOAT},
    {"SMALLINT", SMALLINT},
    {"USMALLINT", USMALLINT},
    {"TINYINT", TINYINT},
    {"UTINYINT", UTINYINT},
    {"DATETIME_CHAR", DATETIME_CHAR},
    {"DATETIME_VARCHAR", DATETIME_VARCHAR},
    {"DATETIME_WCHAR", DATETIME_WCHAR},
    {"DATETIME_WVARCHAR", DATETIME_WVARCHAR},
    {"ORA_VARNUM", ORA_VARNUM},
};
constexpr KeywordValue kMethods[] = {{"HASH", 187}, {"MASK", 188}, {"RANDOM", 189}};
constexpr KeywordValue kAlgorithms[] = {{"DEFAULT", 161}, {"SHA256", 162}, {"HASH", 31}, {"PLAIN", 32}};
constexpr KeywordValue kCases[] = {{"LOWER", 50}, {"UPPER", 51}};
constexpr KeywordValue kNoPivotCheck[] = {{"YES", 46}};
constexpr KeywordValue kSeparators[] = {{"DOT", 239}, {"UNDERSCORE", 240}};
constexpr KeywordValue kHashDomains[] = {{"KEEP", 158}, {"TABLE", 159}, {"HASH", 160}};
constexpr KeywordValue kConjunctions[] = {{"AND", 204}, {"OR", 205}};
constexpr KeywordValue kSeedValues[] = {{"HMAC", 236}, {"NONE", 238}};
constexpr KeywordValue kSeedPrefixes[] = {{"@", 234}, {"$", 235}};

constexpr Keyword kKeywords[] = {
    // The service.
    Choice("PROVIDER", ZEMA_KEY_PROVIDER, kProviders),
    FreeText("LIBRARY", ZEMA_KEY_LIBRARY),
    // Column definitions (COLDEF<n>:<sub-key>).
    Number("CP", ZEMA_KEY_COLDEF_CODEPAGE),
    Choice("TYPE", ZEMA_KEY_COLDEF_DATATYPE, kDataTypes),
    Choice("DBMS", ZEMA_KEY_COLDEF_DBMSTYPE, kDbmsLetters),
    Number("LEN", ZEMA_KEY_COLDEF_LENGTH),
    FreeText("NAME", ZEMA_KEY_COLDEF_NAME),
    Number("PREC", ZEMA_KEY_COLDEF_PRECISION),
    Number("SCALE", ZEMA_KEY_COLDEF_SCALE),
    // Generic.
    Number("CODEPAGE", 54),
    Choice("DBMSTYPE", 56, kDbmsLetters),
    Number("ERRORLIMIT", 58),
    FreeText("EXCLUDE", 59),
    FreeText("COLLIST", 80, 242),
    FreeText("COLNAME", 89),
    Choice("METHOD", 64, kMethods),
    Choice("ALGORITHM", 52, kAlgorithms),
    Choice("CASE", 53, kCases),
    Keyword{"SEED", 76, kSeedValues, true, 237, false, true, kSeedPrefixes},
    // Date aging.
    Number("YEARS", 45),
    Number("MONTHS", 40),
    Number("WEEKS", 43),
    Number("DAYS", 39),
    Number("YEAR", 42),
    Number("PIVOT", 41),
    Choice("NOPIVOTCHECK", 44, kNoPivotCheck),
    FreeText("SRCFORMAT", 88),
    FreeText("DSTFORMAT", 60),
    // E-mail addresses.
    FreeText("NAMECOLS", 65),
    Choice("SEPARATOR", 78, kSeparators),
    Choice("HASHDOMAIN", 153, kHashDomains),
    FreeText("DOMAIN", 154),
    Choice("INITIAL", 155, kYesNo),
    FreeText("PREFIX", 156),
    // Lookup sources.
    Secret("CONNSTR", 173),
    FreeText("TABLE", 174),
    FreeText("SOURCE", 175),
    Secret("PASSWORD", 176),
    FreeText("USER", 177),
    Choice("CONJUNCTION", 184, kConjunctions),
    // National identifiers.
    FreeText("NIDFMT_CA", ZEMA_KEY_NID_FORMAT_CA),
    FreeText("NIDFMT_ES", ZEMA_KEY_NID_FORMAT_ES),
    FreeText("NIDFMT_FR", ZEMA_KEY_NID_FORMAT_FR),
    FreeText("NIDFMT_IT", ZEMA_KEY_NID_FORMAT_IT),
    FreeText("NIDFMT_UK", ZEMA_KEY_NID_FORMAT_UK),
    FreeText("NIDFMT_US", ZEMA_KEY_NID_FORMAT_US),
};

// Short forms of keywords: the keyword they stand for, or an empty text.
Text Alias(Text name) {
  if (name == U"PRO") return U"PROVIDER";
  if (name == U"LIB") return U"LIBRARY";
  return {};
}

constexpr bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool IsKeywordChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}
constexpr char32_t Upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool EqualsIgnoringCase(Text text, const char *name) {
  const size_t n = std::strlen(name);
  if (text.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Upper(text[i]) != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

bool ReadsAsInteger(Text text) {
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A number as text, kept as long as the object.
class Decimal {
 public:
  explicit Decimal(long n) {
    char32_t reversed[sizeof digits_];
    size_t count = 0;
    unsigned long magnitude = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
      reversed[count++] = static_cast<char32_t>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits_[size_++] = '-';
    while (count > 0) digits_[size_++] = reversed[--count];
  }
  Text text() const { return Text(digits_, size_); }

 private:
  char32_t digits_[24];
  size_t size_ = 0;
};

struct Pair {
  uint32_t keyId;
  Text key;
  uint32_t valueId;
  Text value;
};

// An array of plain elements on the C library's heap: growing it reports a lack of memory instead of
// raising. What it held may be a secret (the decoded definition holds its seeds and passwords): every
// block it gives up is wiped first, so it grows by copying rather than by realloc, which may leave the
// old block behind as it was.
template <typename T>
class Array {
 public:
  Array() = default;
  ~Array() { Release(items_, capacity_); }
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T *data() { return items_; }
  const T &operator[](size_t i) const { return items_[i]; }
  const T *begin() const { return items_; }
  const T *end() const { return items_ + size_; }
  // Room for `capacity` elements; false when there is no memory for it.
  bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    auto *grown = static_cast<T *>(std::malloc(capacity * sizeof(T)));
    if (grown == nullptr) return false;
    if (size_ != 0) std::memcpy(grown, items_, size_ * sizeof(T));
    Release(items_, capacity_);
    items_ = grown;
    capacity_ = capacity;
    return true;
  }
  // False when there is no memory for it.
  bool push(const T &item) {
    if (size_ == capacity_ && !reserve(capacity_ == 0 ? 16 : capacity_ * 2)) return false;
    items_[size_++] = item;
    return true;
  }

 private:
  static void Release(T *items, size_t capacity) {
    if (items == nullptr) return;
    explicit_bzero(items, capacity * sizeof(T));
    std::free(items);
  }

  static_assert(std::is_trivially_copyable_v<T>);
  T *items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

using Pairs = Array<Pair>;

// ---- The calling thread's error list ----

void EndThreadErrors(ErrorAnchorBlock *anchor) { TermErrors(anchor); }

using ThreadErrors = zema::ThreadValue<ErrorAnchorBlock, EndThreadErrors>;

struct Token {
  uint32_t id;
  Text text;
};

// Records one error with its tokens and returns its id. A token whose text finds no memory is left
// out, as the error list leaves out one it cannot copy.
int Capture(int id, std::initializer_list<Token> tokens = {}) {
  ErrorAnchorBlock *anchor =
      ThreadErrors::GetOrMake([] { return static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock))); });
  if (anchor == nullptr || ErrorCaptureEAB(anchor, 0, id, static_cast<int16_t>(tokens.size())) != 0) return id;
  for (const Token &t : tokens) {
    // The list takes a terminated text.
    auto *text = static_cast<char32_t *>(std::malloc((t.text.size() + 1) * sizeof(char32_t)));
    if (text == nullptr) continue;
    std::copy(t.text.begin(), t.text.end(), text);
    text[t.text.size()] = 0;
    TokenCaptureEAB(anchor, text, WVARCHAR_SZ, t.id, 0);
    std::free(text);
  }
  return id;
}

// ---- Parsing ----

// What an error token shows of the definition's text once the text may be the rest of a secret.
constexpr Text kNotShown = U"(not shown)";

class Parser {
 public:
  // Parses the decoded definition, whose keywords and values it makes canonical in place.
  Parser(char32_t *text, size_t size, Pairs &pairs) : text_(text), size_(size), pairs_(pairs) {}

  int run() {
    skipBlanks();
    if (at_ == size_) return Capture(ZEMA_MSG_PARSER_EMPTY);
    for (;;) {
      if (pairs_.size() == kMaxPairs) return Capture(ZEMA_MSG_PARSER_TOO_MANY_KEYWORDS);
      if (const int rc = pair(); rc != 0) return rc;
      skipBlanks();
      if (at_ == size_) break;
      if (text_[at_] != ',') return Capture(ZEMA_MSG_PARSER_SYNTAX, {{ZEMA_TOKID_CHAR_POS, Decimal(at_ + 1).text()}});
      ++at_;
    }
    return 0;
  }

 private:
  void skipBlanks() {
    while (at_ < size_ && IsBlank(text_[at_])) ++at_;
  }

  Text span(size_t from, size_t to) const { return Text(text_ + from, to - from); }

  // A text of the definition as an error token shows it.
  Text echo(Text text) const { return afterSecret_ ? kNotShown : text; }

  int pair() {
    skipBlanks();
    const size_t start = at_;
    while (at_ < size_ && IsKeywordChar(text_[at_])) ++at_;
    if (at_ == start) {
      if (at_ == size_) return Capture(ZEMA_MSG_PARSER_UNEXPECTED_END);
      return Capture(ZEMA_MSG_PARSER_SYNTAX, {{ZEMA_TOKID_CHAR_POS, Decimal(start + 1).text()}});
    }
    for (size_t i = start; i < at_; ++i) text_[i] = Upper(text_[i]);
    const Text keyword = span(start, at_);
    skipBlanks();
    if (at_ == size_ || text_[at_] != '=') {
      return Capture(ZEMA_MSG_PARSER_NO_EQUAL_SIGN, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
    }
    ++at_;
    skipBlanks();
    Text value;
    bool word = false;
    if (const int rc = readValue(keyword, value, word); rc != 0) return rc;
    if (value.size() > kMaxTextChars) {
      return Capture(ZEMA_MSG_PARSER_VALUE_TOO_LONG, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
    }
    return classify(start, keyword, value, word);
  }

  // Reads a value; `word` tells whether it was neither quoted nor a group.
  int readValue(Text keyword, Text &value, bool &word) {
    if (at_ == size_ || text_[at_] == ',') {
      return Capture(ZEMA_MSG_PARSER_MISSING_VALUE, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
    }
    if (text_[at_] == '\'') {
      const size_t open = at_++;
      // '' becomes ' where it stands: the value is written behind the reading, never ahead of it.
      size_t end = at_;
      for (;;) {
        if (at_ == size_) {
          return Capture(ZEMA_MSG_PARSER_UNTERMINATED, {{ZEMA_TOKID_CHAR_POS, Decimal(open + 1).text()}});
        }
        const char32_t c = text_[at_++];
        if (c != '\'') {
          text_[end++] = c;
        } else if (at_ < size_ && text_[at_] == '\'') {
          text_[end++] = c;
          ++at_;
        } else {
          value = span(open + 1, end);
          return 0;
        }
      }
    }
    if (text_[at_] == '(') {
      int depth = 0;
      const size_t open = at_;
      do {
        if (at_ == size_) {
          return Capture(ZEMA_MSG_PARSER_NO_CLOSING_PAREN, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
        }
        if (text_[at_] == '(') ++depth;
        if (text_[at_] == ')') --depth;
        ++at_;
      } while (depth > 0);
      value = span(open, at_);
      return 0;
    }
    word = true;
    const size_t start = at_;
    while (at_ < size_ && text_[at_] != ',') ++at_;
    size_t end = at_;
    while (end > start && IsBlank(text_[end - 1])) --end;
    value = span(start, end);
    return 0;
  }

  // A column-definition keyword: COLDEF<n>:<sub-key>, n from 1 to 99. Returns the sub-key's entry and
  // its column index, or null.
  const Keyword *columnKeyword(Text keyword, int &index, int &rc) {
    static constexpr Text kPrefix = U"COLDEF";
    if (!keyword.starts_with(kPrefix)) return nullptr;
    size_t i = kPrefix.size();
    index = 0;
    const size_t digits = i;
    while (i < keyword.size() && i - digits < 2 && keyword[i] >= '0' && keyword[i] <= '9')
      index = index * 10 + static_cast<int>(keyword[i++] - '0');
    if (i == digits || i >= keyword.size() || keyword[i] != ':') return nullptr;
    const Text sub = keyword.substr(i + 1);
    for (const Keyword &k : kKeywords) {
      if (k.keyId < ZEMA_KEY_COLDEF_CODEPAGE || k.keyId > ZEMA_KEY_COLDEF_SCALE || !EqualsIgnoringCase(sub, k.name)) {
        continue;
      }
      if (index < 1) {
        rc = Capture(ZEMA_MSG_PARSER_BAD_COLINDEX, {{ZEMA_TOKID_COLINDEX, echo(Decimal(index).text())}});
        return nullptr;
      }
      return &k;
    }
    return nullptr;
  }

  // The canonical key of a column definition, COLDEF<index>:<sub-key>, written over the keyword at
  // `start`: it is never longer, as it only drops a leading zero of the index.
  Text columnKey(size_t start, int index, const Keyword &k) {
    size_t at = start;
    for (const char32_t c : Text(U"COLDEF")) text_[at++] = c;
    const Decimal number(index);
    for (const char32_t c : number.text()) text_[at++] = c;
    text_[at++] = ':';
    for (const char *p = k.name; *p != 0; ++p) text_[at++] = static_cast<unsigned char>(*p);
    return span(start, at);
  }

  // A named keyword (upper case already) and its canonical text.
  static const Keyword *namedKeyword(Text keyword, Text &key) {
    const Text alias = Alias(keyword);
    key = alias.empty() ? keyword : alias;
    for (const Keyword &k : kKeywords) {
      if (k.keyId >= ZEMA_KEY_COLDEF_CODEPAGE && k.keyId <= ZEMA_KEY_COLDEF_SCALE) continue;
      if (EqualsIgnoringCase(key, k.name)) return &k;
    }
    return nullptr;
  }

  int push(const Pair &p) { return pairs_.push(p) ? 0 : Capture(ZEMA_MSG_PARSER_NO_MEMORY); }

  int classify(size_t start, Text keyword, Text value, bool word) {
    const bool first = pairs_.empty();
    Pair p{};
    int rc = 0;
    int index = 0;
    const Keyword *k = columnKeyword(keyword, index, rc);
    if (rc != 0) return rc;
    if (k != nullptr) {
      p.key = columnKey(start, index, *k);
    } else {
      k = namedKeyword(keyword, p.key);
    }
    const bool serviceKey = k != nullptr && (k->keyId == ZEMA_KEY_PROVIDER || k->keyId == ZEMA_KEY_LIBRARY);
    if (first != serviceKey) {
      if (first) return Capture(ZEMA_MSG_PARSER_NO_PROVIDER);
      return Capture(ZEMA_MSG_PARSER_KEYWORD_TWICE, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
    }
    if (k == nullptr) {
      // A user-written provider takes keywords of its own: each becomes an operand named by it.
      if (!userLibrary_) return Capture(ZEMA_MSG_PARSER_UNKNOWN_KEYWORD, {{ZEMA_TOKID_PARMKEY, echo(keyword)}});
      p.keyId = ZEMA_KEY_NAMED_OPERAND;
      p.key = keyword;
      p.value = value;
      return push(p);
    }
    p.keyId = k->keyId;
    bool named = false;
    // A quoted value is the caller's own text: where free text is taken too, it names no keyword
    // value (SEED='NONE' is the seed NONE, not the absence of one).
    const bool mayName = word || !k->freeText;
    for (const KeywordValue &v : k->values) {
      if (mayName && EqualsIgnoringCase(value, v.name)) {
        p.valueId = v.id;
        named = true;
        break;
      }
    }
    if (!named) {
      if (!k->values.empty() && !k->freeText) {
        if (k->keyId == ZEMA_KEY_PROVIDER) {
          return Capture(ZEMA_MSG_PARSER_BAD_PROVIDER, {{ZEMA_TOKID_PROVIDER, echo(value)}});
        }
        const Text shown = k->secret ? kNotShown : echo(value);
        return Capture(ZEMA_MSG_PARSER_BAD_VALUE, {{ZEMA_TOKID_PARMVALUE, shown}, {ZEMA_TOKID_PARMKEY, p.key}});
      }
      p.valueId = k->integers && ReadsAsInteger(value) ? static_cast<uint32_t>(ZEMA_VAL_INTEGER) : k->textClass;
      for (const KeywordValue &prefix : k->prefixes) {
        if (!value.empty() && value[0] == static_cast<unsigned char>(prefix.name[0])) p.valueId = prefix.id;
      }
    }
    if (k->keyId == ZEMA_KEY_LIBRARY) userLibrary_ = true;
    // An unquoted secret ends at the first ","; whatever follows may be the rest of it.
    if (k->secret && word) afterSecret_ = true;
    p.value = value;
    return push(p);
  }

  char32_t *text_;
  size_t size_;
  Pairs &pairs_;
  size_t at_ = 0;
  bool userLibrary_ = false;
  bool afterSecret_ = false;
};

int32_t TextBytes(Text s) { return static_cast<int32_t>((s.size() + 1) * sizeof(ZEMA_WCHAR)); }

// Copies a text with its terminator into a pair's buffer, or reports the size it needs. The caller's
// buffer may sit at any address, so it is written as bytes, never through a ZEMA_WCHAR.
bool Fill(Text text, void *buffer, int32_t bufferBytes, int32_t &outBytes) {
  outBytes = TextBytes(text);
  if (buffer == nullptr || bufferBytes < outBytes) return false;
  auto *bytes = static_cast<unsigned char *>(buffer);
  const size_t textBytes = text.size() * sizeof(ZEMA_WCHAR);
  std::memcpy(bytes, text.data(), textBytes);
  std::memset(bytes + textBytes, 0, sizeof(ZEMA_WCHAR));
  return true;
}

bool gStarted = false;

// The length of the well-formed UTF-8 sequence that starts at `p` (at most `left` bytes), and its
// code point; 0 for a malformed one. Only the shortest form of a code point is well formed, and
// neither surrogates nor anything beyond U+10FFFF are characters.
size_t DecodeOne(const unsigned char *p, size_t left, char32_t &c) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  size_t n = 0;
  char32_t low = 0;  // the smallest code point of that length
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, low = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, low = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, low = 0x10000;
  } else {
    return 0;  // a continuation byte, C0, C1, F5 to FF
  }
  if (left < n) return 0;
  c = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// The definition's characters, in a buffer of their own: its stated bytes, read no further than its
// terminator. A NUL inside the stated length or a malformed sequence is a syntax error at that
// character.
int Decode(const char *text, size_t stated, Array<char32_t> &out) {
  const size_t bytes = strnlen(text, stated);
  if (!out.reserve(std::max<size_t>(bytes, 1))) return Capture(ZEMA_MSG_PARSER_NO_MEMORY);
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0;
  while (at < bytes) {
    char32_t c = 0;
    const size_t n = DecodeOne(p + at, bytes - at, c);
    if (n == 0) break;
    out.push(c);  // within the room reserved
    at += n;
  }
  if (at == stated) return 0;
  return Capture(ZEMA_MSG_PARSER_SYNTAX, {{ZEMA_TOKID_CHAR_POS, Decimal(static_cast<long>(out.size()) + 1).text()}});
}

bool ValidRequest(const ParserParams *p) {
  return p != nullptr && std::memcmp(p->hdr.cEyeCatcher, "PRMA", 4) == 0 && p->hdr.sVersion >= MK_STRUCT_VERSION &&
         p->hdr.sLength >= PARSER_PARAMS_LEN;
}

}  // namespace

ZEMA_EXPORT int Parser_Init(void) {
  gStarted = true;
  return 0;
}

ZEMA_EXPORT int Parser_Service(ParserParams *pParams) {
  return zema::Boundary(static_cast<int>(ZEMA_MSG_PARSER_NO_MEMORY), [&]() -> int {
  if (!ValidRequest(pParams)) return Capture(ZEMA_MSG_PARSER_BAD_REQUEST);
  if (!gStarted) return Capture(ZEMA_MSG_PARSER_NOT_STARTED);
  if (pParams->cPass != ZEMA_PARSER_PASS_COUNT && pParams->cPass != ZEMA_PARSER_PASS_FILL) {
    return Capture(ZEMA_MSG_PARSER_BAD_PASS);
  }
  const MKFD_MC_SS *holder = pParams->PS.pMC;
  if (pParams->cStringForm != TEXT_FORM_MULTIBYTE || holder == nullptr || holder->pszName == nullptr) {
    return Capture(ZEMA_MSG_PARSER_NULL_DEFINITION);
  }
  if (pParams->iStringBytes < 1) return Capture(ZEMA_MSG_PARSER_EMPTY);

  Array<char32_t> wide;
  if (const int rc = Decode(holder->pszName, static_cast<size_t>(pParams->iStringBytes), wide); rc != 0) return rc;
  Pairs pairs;
  if (const int parsed = Parser(wide.data(), wide.size(), pairs).run(); parsed != 0) return parsed;

  if (pParams->cPass == ZEMA_PARSER_PASS_COUNT) {
    pParams->iPairsFound = static_cast<int32_t>(pairs.size());
    pParams->iLargestKeyBytes = 0;
    pParams->iLargestValueBytes = 0;
    for (const Pair &p : pairs) {
      pParams->iLargestKeyBytes = std::max(pParams->iLargestKeyBytes, TextBytes(p.key));
      pParams->iLargestValueBytes = std::max(pParams->iLargestValueBytes, TextBytes(p.value));
    }
    return 0;
  }

  if (pParams->pKeyValueArr == nullptr || pParams->iEntries < static_cast<int32_t>(pairs.size())) {
    const auto expected = static_cast<long>(pairs.size() * sizeof(MK_KVPAIR_DEF));
    return Capture(ZEMA_MSG_PARSER_LIST_TOO_SMALL, {{ZEMA_TOKID_BUF_EXPECTED_LEN, Decimal(expected).text()}});
  }
  pParams->iPairsFound = static_cast<int32_t>(pairs.size());
  pParams->bHasError = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    MK_KVPAIR_DEF &out = pParams->pKeyValueArr[i];
    const Pair &p = pairs[i];
    out.uiKeyID = p.keyId;
    out.uiValueID = p.valueId;
    const bool keyFits = Fill(p.key, out.pKey, out.iKeyBufBytes, out.iKeyOutBytes);
    const bool valueFits = Fill(p.value, out.pValue, out.iValueBufBytes, out.iValueOutBytes);
    if (!keyFits || !valueFits) {
      pParams->bHasError = 1;
      Capture(ZEMA_MSG_PARSER_LIST_TOO_SMALL,
              {{ZEMA_TOKID_BUF_EXPECTED_LEN, Decimal(keyFits ? out.iValueOutBytes : out.iKeyOutBytes).text()}});
    }
  }
  return 0;
  });
}

ZEMA_EXPORT int Parser_GetErrorCount(int16_t *psCount, int32_t *piMaxBytes) {
  if (psCount == nullptr || piMaxBytes == nullptr) return -1;
  ErrorAnchorBlock *anchor = ThreadErrors::Get();
  if (anchor == nullptr) {
    *psCount = 0;
    *piMaxBytes = 0;
    return 0;
  }
  return GetErrorCount(anchor, psCount, piMaxBytes);
}

ZEMA_EXPORT int Parser_GetError(ErrorRecord *pRecord) {
  ErrorAnchorBlock *anchor = ThreadErrors::Get();
  if (pRecord == nullptr || anchor == nullptr) return -1;
  return GetError(anchor, pRecord);
}

ZEMA_EXPORT int Parser_GetFormattedErrorMsg(ErrorMessageRequest *pRequest) { return GetFormattedErrorMsg(pRequest); }
