/* Message ids of the catalogue, by component, under the names the code uses. Each component adds the
 * ids it returns or captures to its own block below. Valid C and C++. */
#ifndef ZEMA_MSGIDS_H
#define ZEMA_MSGIDS_H

/* Conversion library. */
enum {
  ZEMA_MSG_SRC_EMPTY = 30,            /* "Source data length for conversion is zero" */
  ZEMA_MSG_ZERO_VALUE = 75,           /* an integer or packed-decimal source of zero */
  ZEMA_MSG_TRUNCATED = 1609,          /* "Data was truncated while being copied" */
  ZEMA_MSG_NO_ICU_CONVERTER = 1610,
  ZEMA_MSG_TEMP_BUFFER = 1611,        /* "Memory allocation failed for data conversion temporary buffer" */
  ZEMA_MSG_NUMERIC_TEXT = 1612,
  ZEMA_MSG_NUMERIC_TEXT2 = 1613,
  ZEMA_MSG_NUMERIC_TEXT3 = 1617
};

/* Conversion library: dates, times and timestamps. */
enum {
  ZEMA_MSG_DT_BAD_YEAR = 54,
  ZEMA_MSG_DT_BAD_DAY = 55,
  ZEMA_MSG_DT_BAD_MONTH = 56,
  ZEMA_MSG_DT_BAD_HOUR = 57,
  ZEMA_MSG_DT_BAD_MINUTE = 58,
  ZEMA_MSG_DT_BAD_SECOND = 59,
  ZEMA_MSG_DT_FORMAT_CODE = 67,       /* "Invalid Format Code" */
  ZEMA_MSG_DT_HOUR_RANGE = 1614,      /* "The hour value is invalid" */
  ZEMA_MSG_DT_MISMATCH = 1615         /* "The date string supplied contains invalid date value" */
};

/* OS layer: library loading. */
enum {
  ZEMA_MSG_LOAD_LIBRARY = 1282,
  ZEMA_MSG_GET_PROC = 1293
};

/* Error retrieval and formatting (libzema_errors). */
enum {
  ZEMA_MSG_ERRH_BAD_VERSION = 96,     /* "Invalid structure version" */
  ZEMA_MSG_ERRH_NOT_FOUND = 7189      /* "An error message corresponding to the error code was not found" */
};

/* Masking-syntax parser stand-in (libzema_parser) and the Java bindings' own failures. */
enum {
  ZEMA_MSG_PARSER_NULL_DEFINITION = 7091,      /* "NULL masking definition supplied" */
  ZEMA_MSG_PARSER_EMPTY = 7092,                /* "Empty masking definition supplied" */
  ZEMA_MSG_PARSER_NOT_WIDE = 7093,             /* the definition is not valid UTF-8 */
  ZEMA_MSG_PARSER_SYNTAX = 7095,               /* "Syntax error at position %ZEMA_TOKID_CHAR_POS%" */
  ZEMA_MSG_PARSER_UNEXPECTED_END = 7096,
  ZEMA_MSG_PARSER_UNKNOWN_KEYWORD = 7097,      /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_KEYWORD_TWICE = 7099,        /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_MISSING_VALUE = 7100,        /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_BAD_VALUE = 7101,            /* tokens ZEMA_TOKID_PARMVALUE, ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_NO_CLOSING_PAREN = 7103,     /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_NO_EQUAL_SIGN = 7104,        /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_UNTERMINATED = 7106,         /* token ZEMA_TOKID_CHAR_POS */
  ZEMA_MSG_PARSER_VALUE_TOO_LONG = 7110,       /* token ZEMA_TOKID_PARMKEY */
  ZEMA_MSG_PARSER_NO_PROVIDER = 7111,          /* "Provider keyword not specified" */
  ZEMA_MSG_PARSER_BAD_PROVIDER = 7112,         /* token ZEMA_TOKID_PROVIDER */
  ZEMA_MSG_PARSER_BAD_COLINDEX = 7119,         /* token ZEMA_TOKID_COLINDEX */
  ZEMA_MSG_PARSER_TOO_MANY_KEYWORDS = 7162,
  ZEMA_MSG_PARSER_NO_MEMORY = 7164,
  ZEMA_MSG_PARSER_LIST_TOO_SMALL = 7167,       /* token ZEMA_TOKID_BUF_EXPECTED_LEN */
  ZEMA_MSG_PARSER_BAD_REQUEST = 7168,
  ZEMA_MSG_PARSER_BAD_PASS = 7169,
  ZEMA_MSG_PARSER_NOT_STARTED = 7170,
  ZEMA_MSG_JNI_NO_PARAM_STRING = 7219,         /* "Failed to allocate memory for the multi-byte parameter string structure." */
  ZEMA_MSG_JNI_NO_KEYVALUE_ARRAY = 7220,       /* "Failed to allocate memory for the key-value array." */
  ZEMA_MSG_JNI_NO_KEY_BUFFER = 7221,
  ZEMA_MSG_JNI_NO_VALUE_BUFFER = 7222,
  ZEMA_MSG_JNI_NO_SVC_DEF = 7223,              /* "Failed to allocate memory for the service definition." */
  ZEMA_MSG_JNI_NO_ROWSET = 7224,
  ZEMA_MSG_JNI_NO_ROW = 7225,
  ZEMA_MSG_JNI_NO_FIELD_DATA = 7226
};

#endif
