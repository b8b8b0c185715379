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

/* Hash library (its own ids, returned by the mod_ entry points) and its client. */
enum {
  ZEMA_MSG_HASH_NULL_ARGUMENT = 8131,   /* a required argument is null */
  ZEMA_MSG_HASH_BAD_SEED = 8132,        /* the seed operand is not an integer seed or "HMAC" */
  ZEMA_MSG_HASH_NO_KEY_FILE = 8133,     /* no exit key file is configured */
  ZEMA_MSG_HASH_KEY_FILE_READ = 8134,   /* the exit key file cannot be read */
  ZEMA_MSG_HASH_KEY_FILE_SIZE = 8135,   /* the exit key file is empty or too large */
  ZEMA_MSG_HASH_NO_MEMORY = 8136,       /* no memory for a hash service */
  ZEMA_MSG_HASH_BAD_TOKEN = 8137,       /* the service token names no open service */
  ZEMA_MSG_HASH_DIGEST_FAILED = 8138,   /* the digest could not be computed */
  ZEMA_MSG_HASH_BUFFER_SHORT = 8139,    /* the digest buffer is too short */
  ZEMA_MSG_HASH_UNKNOWN_MESSAGE = 8140, /* mod_get_message: not a message of the hash library */
  ZEMA_MSG_HASH_KEY_EXIT = 8150,        /* information: keyed by the exit key */
  ZEMA_MSG_HASH_KEY_SEED = 8151,        /* information: keyed by the seed */
  ZEMA_MSG_HASH_NO_KEY = 8152,          /* information: no key */
  ZEMA_MSG_HASH_BAD_ALGORITHM = 8281,   /* client: an algorithm other than SHA-256 */
  ZEMA_MSG_HASH_PARAM_MEMORY = 8282     /* client: no memory for the "HMAC" operand */
};

/* Error retrieval and formatting (libzema_errors). */
enum {
  ZEMA_MSG_ERRH_BAD_VERSION = 96,     /* "Invalid structure version" */
  ZEMA_MSG_ERRH_NOT_FOUND = 7189      /* "An error message corresponding to the error code was not found" */
};

#endif
