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

/* Parameter adapter (libzema_adapter). 7052 to 7057 have no catalogue record. */
enum {
  ZEMA_MSG_ADP_NO_ERROR_LIST = 72,        /* "Failed to fetch Error Message Block" */
  ZEMA_MSG_ADP_FIELD_ALLOC = 7039,        /* field definition not allocated; token PARMKEY */
  ZEMA_MSG_ADP_NAME_HOLDER_ALLOC = 7040,  /* wide column-name holder; token COLNAME */
  ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC = 7041, /* wide value holder; token PARMVALUE */
  ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC = 7042, /* wide value text; token PARMVALUE */
  ZEMA_MSG_ADP_OPERAND_ALLOC = 7043,      /* operand node; token PARMKEY or none */
  ZEMA_MSG_ADP_NAME_BUFFER_ALLOC = 7044,  /* wide column-name text; token COLNAME */
  ZEMA_MSG_ADP_NO_CLOSING = 7045,         /* "Invalid parameter value": no closing "," or ")" */
  ZEMA_MSG_ADP_NO_OPENING = 7046,         /* "Invalid parameter value": no "(" */
  ZEMA_MSG_ADP_ANCHOR_ALLOC = 7048,       /* the thread's error list; not recorded */
  ZEMA_MSG_ADP_NO_HASH_FIELDS = 7049,     /* "Could not find any fields to perform hashing" */
  ZEMA_MSG_ADP_NOT_INTEGER = 7050,        /* token PARMVALUE */
  ZEMA_MSG_ADP_NID_FORMAT = 7051,         /* token PARMVALUE */
  ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC = 7052,
  ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC = 7053,
  ZEMA_MSG_ADP_NAME_CODEPAGE = 7054,      /* tokens COLNAME and CODEPAGE */
  ZEMA_MSG_ADP_LIBRARY_NAME = 7055,       /* token PARMVALUE */
  ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC = 7056,
  ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC = 7057
};

#endif
