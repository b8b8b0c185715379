/*
 * Test helper that turns code-point text into a row set in the byte layout of each column's type,
 * and reads those buffers back as text. Utf8 and FromUtf8 convert between code points and UTF-8
 * for the narrow types. The constructor runs each value through Encode to fill the base row set's
 * source buffers, with optional zeroed destinations. Each value's Column, kept in columns_, tells
 * decode how to parse a buffer later.
 */
#include "eml_rows.h"

#include <algorithm>
#include <cstring>

namespace eml_testing {

// Each code point becomes 1 to 4 UTF-8 bytes, chosen by its range. For example, U+00E9 is below
// 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) = 0xA9.
std::string Utf8(const std::u32string &text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte sets n, the number of continuation bytes. Each continuation byte adds its low 6
// bits: 0xC3 0xA9 gives n = 1, c = 0x03, then (0x03<<6)|0x29 = 0xE9.
std::u32string FromUtf8(const std::string &text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of text keeps only the bits read so far. i then moves past the
    // end, so the outer loop stops.
    for (int k = 1; k <= n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

namespace {

// An index past the last column reuses the last column, so a row may hold more values than there
// are columns. This needs at least one column.
const Column &ColumnOf(const std::vector<Column> &columns, size_t column) {
  return columns[column < columns.size() ? column : columns.size() - 1];
}

// A value in its column's form, in a buffer of the column's size; returns the source length.
int32_t Encode(const Column &col, const std::u32string &value, std::vector<uint8_t> &buf) {
  // Grows buf when a write runs past the column's byte size, so a long value is never cut short.
  auto put = [&](const void *p, size_t n, size_t at) {
    if (at + n > buf.size()) buf.resize(at + n);
    std::memcpy(buf.data() + at, p, n);
  };
  // Zero-fills the column's full size first, so the bytes after a prefixed or terminated value
  // stay zero.
  buf.assign(static_cast<size_t>(col.bytes), 0);
  switch (col.type) {
    case CHAR: {
      std::string s = Utf8(value);
      // Pads the UTF-8 bytes with blanks up to width; a longer value is kept whole. For example,
      // width 24 and "a@b" give 21 blanks and a length of 24. The buffer then holds just these
      // bytes, not the column's size.
      s.resize(static_cast<size_t>(col.width) > s.size() ? static_cast<size_t>(col.width) : s.size(), ' ');
      buf.assign(s.begin(), s.end());
      return static_cast<int32_t>(s.size());
    }
    case WCHAR: {
      std::u32string s = value;
      // Pads to width code points, 4 bytes each, so the stated length is the padded count times 4.
      s.resize(static_cast<size_t>(col.width) > s.size() ? static_cast<size_t>(col.width) : s.size(), U' ');
      buf.assign(s.size() * 4, 0);
      put(s.data(), s.size() * 4, 0);
      return static_cast<int32_t>(s.size() * 4);
    }
    case VARCHAR: {
      const std::string s = Utf8(value);
      // A 2-byte prefix holds the UTF-8 byte count, and the text starts at offset 2.
      const auto prefix = static_cast<int16_t>(s.size());
      put(&prefix, 2, 0);
      put(s.data(), s.size(), 2);
      break;
    }
    case VARCHAR_SZ: {
      const std::string s = Utf8(value);
      put(s.c_str(), s.size() + 1, 0);
      break;
    }
    case WVARCHAR: {
      // The prefix counts bytes, which is 4 per code point.
      const auto prefix = static_cast<int16_t>(value.size() * 4);
      put(&prefix, 2, 0);
      put(value.data(), value.size() * 4, 2);
      break;
    }
    default: {
      // Writes whatever WideZ returns, at 4 bytes per element.
      const std::vector<ZEMA_WCHAR> w = zema_testing::WideZ(value);
      put(w.data(), w.size() * 4, 0);
      break;
    }
  }
  // For the prefixed, terminated and default forms the source length is the whole buffer. That is
  // col.bytes, or more if the value overflowed.
  return static_cast<int32_t>(buf.size());
}

// Builds one field per value. A null Value is encoded as empty text and marked null. Destinations,
// when requested, are zeroed and at least as large as the source.
std::vector<std::vector<zema_testing::FieldValue>> Fields(const std::vector<Column> &columns,
                                                          const std::vector<std::vector<Value>> &rows,
                                                          bool destinations) {
  std::vector<std::vector<zema_testing::FieldValue>> out;
  for (const auto &values : rows) {
    std::vector<zema_testing::FieldValue> &fields = out.emplace_back();
    for (size_t c = 0; c < values.size(); ++c) {
      const Column &col = ColumnOf(columns, c);
      zema_testing::FieldValue &f = fields.emplace_back();
      f.sourceLength = Encode(col, values[c].value_or(U""), f.source);
      f.null = !values[c];
      if (destinations) f.destination.assign(std::max(f.source.size(), static_cast<size_t>(col.bytes)), 0);
    }
  }
  return out;
}

}  // namespace

// columns_ is kept for decode, since the base row set holds only bytes.
RowSet::RowSet(const std::vector<Column> &columns, const std::vector<std::vector<Value>> &rows, bool destinations)
    : zema_testing::RowSet(Fields(columns, rows, destinations)), columns_(columns) {}

// Parses a buffer by its column's type. Only CHAR and WCHAR use outLen. Prefixed forms trust their
// prefix, and terminated forms read up to the first zero unit.
std::u32string RowSet::decode(size_t column, const void *buffer, int32_t outLen) const {
  const Column &col = ColumnOf(columns_, column);
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  auto wide = [](const uint8_t *p, size_t chars) {
    std::u32string s(chars, 0);
    std::memcpy(s.data(), p, chars * 4);
    return s;
  };
  switch (col.type) {
    case CHAR:
      return FromUtf8(std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(outLen)));
    case WCHAR:
      // A trailing partial 4-byte unit is dropped.
      return wide(bytes, static_cast<size_t>(outLen) / 4);
    case VARCHAR: {
      int16_t n = 0;
      std::memcpy(&n, bytes, 2);
      return FromUtf8(std::string(reinterpret_cast<const char *>(bytes) + 2, static_cast<size_t>(n)));
    }
    case VARCHAR_SZ:
      return FromUtf8(reinterpret_cast<const char *>(bytes));
    case WVARCHAR: {
      int16_t n = 0;
      std::memcpy(&n, bytes, 2);
      return wide(bytes + 2, static_cast<size_t>(n) / 4);
    }
    default: {
      std::u32string s;
      for (const uint8_t *p = bytes;; p += 4) {
        char32_t c;
        std::memcpy(&c, p, 4);
        if (c == 0) break;
        s += c;
      }
      return s;
    }
  }
}

std::u32string RowSet::result(size_t row, size_t column) {
  MK_FIELD_DATA_DEF &f = field(row, column);
  // The length used is iOutLen even when the source buffer is read.
  const void *buffer = f.pDstBuf != nullptr ? f.pDstBuf : f.pSrcBuf;
  return decode(column, buffer, f.iOutLen);
}

std::u32string RowSet::source(size_t row, size_t column) {
  MK_FIELD_DATA_DEF &f = field(row, column);
  return decode(column, f.pSrcBuf, f.iSrcLen);
}

std::vector<uint8_t> RowSet::sourceBytes(size_t row, size_t column) {
  MK_FIELD_DATA_DEF &f = field(row, column);
  const auto *p = static_cast<const uint8_t *>(f.pSrcBuf);
  // Copies exactly the stated source length. Terminators or padding past it are left out.
  return std::vector<uint8_t>(p, p + f.iSrcLen);
}

std::vector<uint8_t> RowSet::destinationBytes(size_t row, size_t column) {
  MK_FIELD_DATA_DEF &f = field(row, column);
  // This needs a non-null destination buffer. A zero iOutLen gives an empty vector.
  const auto *p = static_cast<const uint8_t *>(f.pDstBuf);
  return std::vector<uint8_t>(p, p + f.iOutLen);
}

}  // namespace eml_testing
