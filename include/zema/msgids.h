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

/* Age masking provider (with the framework's "NULL convert block found", which it captures). */
enum {
  ZEMA_MSG_AGE_NULL_CONVERT_BLOCK = 26,
  ZEMA_MSG_AGE_CTRLBLK_ALLOC = 6656,      /* "Failed to allocate Age Control Block" */
  ZEMA_MSG_AGE_SRC_FORMAT_ALLOC = 6657,   /* "Failed to allocate memory for source date format" */
  ZEMA_MSG_AGE_DST_FORMAT_ALLOC = 6658,   /* "Failed to allocate memory for destination date format" */
  ZEMA_MSG_AGE_YEARS_RANGE = 6659,
  ZEMA_MSG_AGE_MONTHS_RANGE = 6660,
  ZEMA_MSG_AGE_DAYS_RANGE = 6661,
  ZEMA_MSG_AGE_WEEKS_RANGE = 6662,
  ZEMA_MSG_AGE_YEAR_RANGE = 6663,
  ZEMA_MSG_AGE_PIVOT_RANGE = 6664,
  ZEMA_MSG_AGE_NO_CTRLBLK = 6665,         /* "Age Control Block not found" */
  ZEMA_MSG_AGE_EMPTY_ROWSET = 6666,
  ZEMA_MSG_AGE_COLINDEX = 6667,
  ZEMA_MSG_AGE_METHOD = 6669,
  ZEMA_MSG_AGE_NO_FIELD = 6670,
  ZEMA_MSG_AGE_SRC_CONVERT = 6671,
  ZEMA_MSG_AGE_SRC_NULL = 6672,
  ZEMA_MSG_AGE_DST_NULL = 6673,
  ZEMA_MSG_AGE_DST_CONVERT = 6674,
  ZEMA_MSG_AGE_NULL_FIELD = 6675,
  ZEMA_MSG_AGE_SRC_TYPE = 6676,
  ZEMA_MSG_AGE_DST_TYPE = 6677,
  ZEMA_MSG_AGE_NO_OPTION = 6678,
  ZEMA_MSG_AGE_NO_SRC_FORMAT = 6679,
  ZEMA_MSG_AGE_DST_CONVERT_BLOCK = 6680,
  ZEMA_MSG_AGE_HEAP_CREATE = 6681,
  ZEMA_MSG_AGE_HEAP_DISCARD = 6682,
  ZEMA_MSG_AGE_SRC_BLANK = 6683           /* "Source value is copied. Source data is SPACES." */
};

/* Provider framework (libzema_provider). Null output pointers give -1. */
enum {
  ZEMA_MSG_FRMW_INIT_FAILED = 1,         /* "Provider initialization failed": the instance table is full */
  ZEMA_MSG_FRMW_BAD_PROVIDER = 7,        /* "Invalid provider ... specified": the service id names no library */
  ZEMA_MSG_FRMW_NOT_STARTED = 8,         /* "Provider ... is not initialized": the framework is not started */
  ZEMA_MSG_FRMW_BAD_TOKEN = 9,           /* "Invalid service token ... supplied" */
  ZEMA_MSG_FRMW_NO_MEMORY = 10,          /* "Memory allocation failed for the provider control block" */
  ZEMA_MSG_FRMW_NULL_SVCDEF = 12,        /* "NULL service definition supplied" */
  ZEMA_MSG_FRMW_NULL_ROWSET = 13,        /* "NULL rowset supplied" */
  ZEMA_MSG_FRMW_NULL_FIELDS = 15,        /* "NULL field definition list supplied" */
  ZEMA_MSG_FRMW_BAD_FIELD_COUNT = 16,    /* "Invalid field count supplied in the service definition" */
  ZEMA_MSG_FRMW_BAD_OPERAND_COUNT = 17,  /* "Invalid operand count supplied in the service definition" */
  ZEMA_MSG_FRMW_NULL_OPERANDS = 18,      /* "NULL operand list supplied" */
  ZEMA_MSG_FRMW_BAD_OPERAND = 20         /* "Invalid operand ... supplied": a framework operand of the wrong
                                            kind, or a source column that is not among the fields */
};

/* Provider plug-in contract: GetInfo. */
enum {
  ZEMA_MSG_INFO_NOT_SUPPORTED = 63,   /* "Request %ZEMA_TOKID_INFO_REQUEST% not supported by the provider" */
  ZEMA_MSG_INFO_BUFFER_SHORT = 64     /* "Buffer supplied was too short to return the requested information" */
};

/* Hash library (its own ids, returned by the mod_ entry points) and its client. */
enum {
  ZEMA_MSG_HASH_NULL_TOKEN = 8132,       /* mod_hash_init: no place for the token or the message id */
  ZEMA_MSG_HASH_BAD_TOKEN = 8133,        /* the token names no open service */
  ZEMA_MSG_HASH_NO_MEMORY = 8134,        /* no memory for a service */
  ZEMA_MSG_HASH_BAD_SEED = 8137,         /* the seed operand is neither an integer seed nor "HMAC" */
  ZEMA_MSG_HASH_KEY_SIZE = 8138,         /* the exit key file is empty or larger than 4096 bytes */
  ZEMA_MSG_HASH_NO_EXIT_KEY = 8141,      /* no exit key file is configured, or it cannot be read */
  ZEMA_MSG_HASH_NULL_INPUT = 8142,       /* no data for a non-zero length */
  ZEMA_MSG_HASH_NULL_OUTPUT = 8144,      /* no place for the value or the digest */
  ZEMA_MSG_HASH_BUFFER_SHORT = 8145,     /* the digest buffer is too short */
  ZEMA_MSG_HASH_DIGEST_FAILED = 8146,    /* the SHA-256 digest could not be computed */
  ZEMA_MSG_HASH_HMAC_FAILED = 8147,      /* the HMAC-SHA-256 digest could not be computed */
  ZEMA_MSG_HASH_UNKNOWN_MESSAGE = 8149,  /* mod_get_message: not a message of the hash library */
  ZEMA_MSG_HASH_KEY_EXIT = 8150,         /* information: keyed by the exit key */
  ZEMA_MSG_HASH_KEY_SEED = 8151,         /* information: keyed by the seed */
  ZEMA_MSG_HASH_NO_KEY = 8152,           /* information: no key */
  ZEMA_MSG_HASH_BAD_ALGORITHM = 8281,    /* client: an algorithm other than SHA-256 */
  ZEMA_MSG_HASH_PARAM_MEMORY = 8282      /* client: no memory for the "HMAC" operand */
};

/* Common runtime: structure copiers, type helpers and buffers. 75 is ZEMA_MSG_ZERO_VALUE above. */
enum {
  ZEMA_MSG_NULL_FIELD = 48,           /* "NULL field pointer" */
  ZEMA_MSG_TYPE_NOT_SUPPORTED = 49,   /* "Datatype not supported" */
  ZEMA_MSG_LENGTH_NOT_APPLICABLE = 50,
  ZEMA_MSG_EXTRA_BYTES = 65,          /* "This data type requires extra bytes" */
  ZEMA_MSG_ZERO_LENGTH = 74,          /* a zero-length source copied to the destination */
  ZEMA_MSG_PARM_WIDE_ALLOC = 78,
  ZEMA_MSG_PARM_LENGTH_NEGATIVE = 82,
  ZEMA_MSG_FIELD_NAME_LENGTH = 83,
  ZEMA_MSG_FIELD_WIDE_NAME_ALLOC = 84,
  ZEMA_MSG_FIELD_NAME_ALLOC = 85,
  ZEMA_MSG_PARM_MB_ALLOC = 89,
  ZEMA_MSG_FIELD_BLOCK_ALLOC = 99,
  ZEMA_MSG_SOURCE_FIELD_ALLOC = 100,
  ZEMA_MSG_PARM_BLOCK_ALLOC = 102,
  ZEMA_MSG_BUFFER_ALLOC = 106,        /* "Memory allocation failed for the buffer" */
  ZEMA_MSG_BUFFER_LENGTH = 107        /* "Buffer length supplied is zero or less then zero" */
};

/* Error retrieval and formatting (libzema_errors). */
enum {
  ZEMA_MSG_ERRH_BAD_VERSION = 96,     /* "Invalid structure version" */
  ZEMA_MSG_ERRH_NOT_FOUND = 7189      /* "An error message corresponding to the error code was not found" */
};

/* E-mail masking provider (with the provider-manager ids 11 and 26 that it raises). */
enum {
  ZEMA_MSG_EML_INVALID_METHOD_VALUE = 11,   /* "Invalid Method value supplied" */
  ZEMA_MSG_EML_NULL_CONVERT_BLOCK = 26,     /* "NULL convert block found" */
  ZEMA_MSG_EML_BLOCK_ALLOC = 5376,
  ZEMA_MSG_EML_FLAGS_CONFLICT = 5378,
  ZEMA_MSG_EML_NO_BLOCK = 5379,
  ZEMA_MSG_EML_EMPTY_ROWSET = 5380,
  ZEMA_MSG_EML_NO_SOURCE_FIELD = 5381,
  ZEMA_MSG_EML_PREFIX_AND_NAMES = 5382,
  ZEMA_MSG_EML_NAME1_INDEX = 5383,
  ZEMA_MSG_EML_NAME2_INDEX = 5384,
  ZEMA_MSG_EML_PREFIX_LENGTH = 5387,
  ZEMA_MSG_EML_DOMAIN_LENGTH = 5388,
  ZEMA_MSG_EML_SEED_LENGTH = 5389,
  ZEMA_MSG_EML_INVALID_METHOD = 5391,
  ZEMA_MSG_EML_DATATYPE = 5392,
  ZEMA_MSG_EML_SOURCE_INDEX = 5393,
  ZEMA_MSG_EML_DEST_NULL = 5416,
  ZEMA_MSG_EML_SOURCE_NULL = 5417,
  ZEMA_MSG_EML_ALL_SPACES = 5418,
  ZEMA_MSG_EML_NO_AT = 5419,
  ZEMA_MSG_EML_SOURCE_CONVERSION = 5420,
  ZEMA_MSG_EML_SEQUENCE = 5421,
  ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH = 5422,
  ZEMA_MSG_EML_DEST_CONVERSION = 5423,
  ZEMA_MSG_EML_NO_DOT = 5424,
  ZEMA_MSG_EML_NAME1_FIELD = 5425,
  ZEMA_MSG_EML_NAME1_DATA = 5426,
  ZEMA_MSG_EML_NAME2_DATA = 5427,
  ZEMA_MSG_EML_FIELD_NOT_FOUND = 5428,
  ZEMA_MSG_EML_NAME1_MISSING = 5429,
  ZEMA_MSG_EML_NAME2_MISSING = 5430,
  ZEMA_MSG_EML_MANY_AT = 5431,
  ZEMA_MSG_EML_MULTIPLE_SEEDS = 5432,
  ZEMA_MSG_EML_HASH_CONVERSION = 5433,
  ZEMA_MSG_EML_SHA256_SEED = 5434,
  ZEMA_MSG_EML_HASH_API_ALLOC = 5435,
  ZEMA_MSG_EML_HMAC_NATIVE = 5436,
  ZEMA_MSG_EML_RANDOM_HASH = 5437,
  ZEMA_MSG_EML_RANDOM_HASHDOMAIN = 5438,
  ZEMA_MSG_EML_RANDOM_DOMAIN = 5439,
  ZEMA_MSG_EML_RANDOM_SEED = 5440,
  ZEMA_MSG_EML_RANDOM_ALGO = 5441,
  ZEMA_MSG_EML_HEAP_CREATE = 5442,
  ZEMA_MSG_EML_HEAP_DISCARD = 5443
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
