/* Basic types and codes shared by every library: wide characters, data-type codes, method codes,
 * the ODBC value layouts and the internal timestamp. Valid C and C++. */
#ifndef ZEMA_TYPES_H
#define ZEMA_TYPES_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define ZEMA_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZEMA_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Internal text is UTF-32: one 4-byte unit per character, whatever the platform's wchar_t. */
typedef uint32_t ZEMA_WCHAR;

/* Data-type codes (16-bit). 0, 11 and 12 name no data type. */
enum {
  CHAR = 1,
  VARCHAR = 2,
  VARCHAR_SZ = 3,
  WCHAR = 4,
  WVARCHAR = 5,
  WVARCHAR_SZ = 6,
  LONG_LONG = 7,
  U_LONG_LONG = 8,
  INTEGER = 9,
  U_INTEGER = 10,
  DECIMAL_PKD = 13,
  ODBC_DATE = 14,
  ODBC_TIME = 15,
  ODBC_TIMESTAMP = 16,
  DATETIME_SZ = 17,
  DATETIME_WSZ = 18,
  DOUBLE = 19,
  FLOAT = 20,
  SMALLINT = 21,
  USMALLINT = 22,
  TINYINT = 23,
  UTINYINT = 24,
  DATETIME_CHAR = 25,
  DATETIME_VARCHAR = 26,
  DATETIME_WCHAR = 27,
  DATETIME_WVARCHAR = 28,
  ORA_VARNUM = 101
};

/* Service-method codes. */
enum {
  ZEMA_METHOD_MASK = 5126,
  ZEMA_METHOD_RANDOM = 5127,
  ZEMA_METHOD_DEFAULT = 5128
};

/* Provider kinds, as GetProviderID maps the service names. */
enum {
  ZEMA_PROVIDER_CCN = 1,
  ZEMA_PROVIDER_NID = 2,
  ZEMA_PROVIDER_EML = 3,
  ZEMA_PROVIDER_AFF = 4,
  ZEMA_PROVIDER_HASH = 5,
  ZEMA_PROVIDER_AGE = 6,
  ZEMA_PROVIDER_LKP = 7,
  ZEMA_PROVIDER_DSWAP = 8,
  ZEMA_PROVIDER_DDSWAP = 9,
  ZEMA_PROVIDER_CDSWAP = 10,
  ZEMA_PROVIDER_USER = 11
};

typedef struct s_odbc_date {
  int16_t year;
  uint16_t month;
  uint16_t day;
} s_odbc_date;

typedef struct s_odbc_time {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
} s_odbc_time;

typedef struct s_odbc_timestamp {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
} s_odbc_timestamp;

/* The internal timestamp: an ODBC timestamp followed by 8 bytes that are cleared and copied but
 * never interpreted. */
typedef struct ZEMATS {
  s_odbc_timestamp ts;
  uint8_t reserved[8];
} ZEMATS;

ZEMA_STATIC_ASSERT(sizeof(s_odbc_date) == 6, "s_odbc_date");
ZEMA_STATIC_ASSERT(sizeof(s_odbc_time) == 6, "s_odbc_time");
ZEMA_STATIC_ASSERT(sizeof(s_odbc_timestamp) == 16, "s_odbc_timestamp");
ZEMA_STATIC_ASSERT(offsetof(s_odbc_timestamp, fraction) == 12, "s_odbc_timestamp.fraction");
ZEMA_STATIC_ASSERT(sizeof(ZEMATS) == 24, "ZEMATS");

#endif
