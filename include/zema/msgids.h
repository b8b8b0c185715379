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

/* SQL Server lookup data source (libzema_lds_mss): only returned, never captured. */
enum {
  ZEMA_MSG_MSS_NULL_TOKEN = 8461,        /* "Failed to connect because LDS token is NULL." */
  ZEMA_MSG_MSS_NODE_ALLOC = 8462,
  ZEMA_MSG_MSS_CONNECT = 8463,           /* "Failed to connect to the database." */
  ZEMA_MSG_MSS_ENV_HANDLE = 8464,
  ZEMA_MSG_MSS_DBC_HANDLE = 8465,
  ZEMA_MSG_MSS_STMT_HANDLE = 8466,
  ZEMA_MSG_MSS_ENV_ATTR = 8467,
  ZEMA_MSG_MSS_LIST_NOT_EMPTY = 8468,    /* severity W */
  ZEMA_MSG_MSS_NO_CONNECTION = 8469,     /* "LDS base node is NULL." */
  ZEMA_MSG_MSS_TOKEN_NOT_FOUND = 8470,
  ZEMA_MSG_MSS_NULL_FIELDS = 8471,
  ZEMA_MSG_MSS_COLUMNS = 8472,           /* "Failed to retrieve replacement table field details." */
  ZEMA_MSG_MSS_FIELD_NOT_FOUND = 8473,   /* "Lookup field not found in the replacement table" */
  ZEMA_MSG_MSS_STATEMENT_ALLOC = 8475,
  ZEMA_MSG_MSS_PREPARE = 8476,
  ZEMA_MSG_MSS_BIND = 8477,
  ZEMA_MSG_MSS_TYPE_NOT_SUPPORTED = 8478,
  ZEMA_MSG_MSS_EXECUTE = 8479,
  ZEMA_MSG_MSS_BAD_BUFFER = 8480,        /* "Replacement field buffer is NULL or buffer length is less than zero." */
  ZEMA_MSG_MSS_CLOSE_CURSOR = 8481,
  ZEMA_MSG_MSS_READ_VALUE = 8482,        /* "Error reading replacement field data." */
  ZEMA_MSG_MSS_TYPES_ALLOC = 8483,
  ZEMA_MSG_MSS_SQLTYPE = 8484,
  ZEMA_MSG_MSS_UTF16_STATEMENT_ALLOC = 8485,
  ZEMA_MSG_MSS_SEARCH_BUFFER_ALLOC = 8486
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

/* Oracle lookup data source (libzema_lds_oracle). 6157 and 8195 have no catalogue record. Two ids of
 * the lookup service refuse what the lookup cannot run without: a connect without a table (5902)
 * and a lookup without an output column (5914). */
enum {
  ZEMA_MSG_LKP_NO_TABLE = 5902,
  ZEMA_MSG_LKP_NO_OUTPUT_COLUMNS = 5914,
  ZEMA_MSG_ORA_NULL_TOKEN = 6144,
  ZEMA_MSG_ORA_CONNECTIONS_OPEN = 6157,
  ZEMA_MSG_ORA_USER_MEMORY = 8181,
  ZEMA_MSG_ORA_PASSWORD_MEMORY = 8182,
  ZEMA_MSG_ORA_CONNSTR_MEMORY = 8183,
  ZEMA_MSG_ORA_SCHEMA_MEMORY = 8184,
  ZEMA_MSG_ORA_TABLE_MEMORY = 8185,
  ZEMA_MSG_ORA_QUALIFIER_MEMORY = 8186,
  ZEMA_MSG_ORA_COLUMNS_MEMORY = 8187,
  ZEMA_MSG_ORA_COLNAME_MEMORY = 8188,
  ZEMA_MSG_ORA_WIDE_COLNAME_MEMORY = 8189,   /* COLINDEX */
  ZEMA_MSG_ORA_COLUMN_NOT_FOUND = 8190,      /* COLNAME */
  ZEMA_MSG_ORA_STMT_MEMORY = 8191,
  ZEMA_MSG_ORA_BINDS_MEMORY = 8192,
  ZEMA_MSG_ORA_DEFINES_MEMORY = 8193,
  ZEMA_MSG_ORA_NO_MORE_ROWS = 8195,
  ZEMA_MSG_ORA_NODE_MEMORY = 8196,
  ZEMA_MSG_ORA_CONN_OBJECT = 8197,
  ZEMA_MSG_ORA_NO_CONNECTIONS = 8198,
  ZEMA_MSG_ORA_TOKEN_NOT_FOUND = 8199,
  ZEMA_MSG_ORA_STATEMENT_MEMORY = 8200,
  ZEMA_MSG_ORA_COLNAME_CONVERT = 8201,       /* COLINDEX */
  ZEMA_MSG_ORA_WORK_MEMORY = 8202,
  ZEMA_MSG_ORA_NO_FIELDS = 8203,
  ZEMA_MSG_ORA_COLNAME_UTF16 = 8204,         /* COLINDEX */
  ZEMA_MSG_ORA_ENV = 8205,
  ZEMA_MSG_ORA_ERROR_HANDLE = 8206,
  ZEMA_MSG_ORA_SERVER_HANDLE = 8207,
  ZEMA_MSG_ORA_SVCCTX_HANDLE = 8208,
  ZEMA_MSG_ORA_SESSION_HANDLE = 8209,
  ZEMA_MSG_ORA_STMT_HANDLE = 8210,
  ZEMA_MSG_ORA_ATTACH = 8211,
  ZEMA_MSG_ORA_SET_SERVER = 8212,
  ZEMA_MSG_ORA_SET_USER = 8213,
  ZEMA_MSG_ORA_SET_PASSWORD = 8214,
  ZEMA_MSG_ORA_LOGIN = 8215,
  ZEMA_MSG_ORA_CHARSET = 8216,
  ZEMA_MSG_ORA_SET_SESSION = 8217,
  ZEMA_MSG_ORA_SESSION_END = 8218,
  ZEMA_MSG_ORA_PREPARE = 8219,
  ZEMA_MSG_ORA_BIND = 8220,                  /* COLNAME */
  ZEMA_MSG_ORA_DEFINE = 8221,                /* COLNAME */
  ZEMA_MSG_ORA_BIND_DATETIME = 8222,         /* COLNAME */
  ZEMA_MSG_ORA_BIND_DATE = 8223,             /* COLNAME */
  ZEMA_MSG_ORA_BIND_NCHAR = 8224,            /* COLNAME */
  ZEMA_MSG_ORA_BIND_UTF16 = 8225,            /* COLNAME */
  ZEMA_MSG_ORA_DEFINE_NCHAR = 8226,          /* COLNAME */
  ZEMA_MSG_ORA_DEFINE_UTF16 = 8227,          /* COLNAME */
  ZEMA_MSG_ORA_EXECUTE = 8228,
  ZEMA_MSG_ORA_FETCH = 8229,
  ZEMA_MSG_ORA_DESCRIBE_HANDLE = 8230,
  ZEMA_MSG_ORA_DESCRIBE = 8231,              /* TABLENAME */
  ZEMA_MSG_ORA_TABLE_PARAM = 8232,
  ZEMA_MSG_ORA_COLUMN_COUNT = 8233,
  ZEMA_MSG_ORA_COLUMN_LIST = 8234,
  ZEMA_MSG_ORA_COLUMN_PARAM = 8235,          /* COLINDEX from here to 8245 */
  ZEMA_MSG_ORA_COLUMN_NAME = 8236,
  ZEMA_MSG_ORA_COLUMN_CHARSET = 8237,
  ZEMA_MSG_ORA_COLUMN_TYPE = 8238,
  ZEMA_MSG_ORA_COLUMN_CHAR_SIZE = 8239,
  ZEMA_MSG_ORA_BIND_DESCRIPTOR = 8240,
  ZEMA_MSG_ORA_DEFINE_DESCRIPTOR = 8241,
  ZEMA_MSG_ORA_COLUMN_NULLABLE = 8242,
  ZEMA_MSG_ORA_COLUMN_DATA_SIZE = 8243,
  ZEMA_MSG_ORA_COLUMN_PRECISION = 8244,
  ZEMA_MSG_ORA_COLUMN_SCALE = 8245,
  ZEMA_MSG_ORA_FREE_STMT = 8246,
  ZEMA_MSG_ORA_GET_DATE = 8247,              /* COLNAME */
  ZEMA_MSG_ORA_GET_TIME = 8248,              /* COLNAME */
  ZEMA_MSG_ORA_GET_TIMESTAMP = 8249          /* COLNAME */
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
  ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC = 7057,
  ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER = 7113 /* "Keyword ... not valid for provider ...": a SEED that the
                                               provider would not key with; tokens PARMKEY, PROVIDER */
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
  ZEMA_MSG_JNI_NO_FIELD_DATA = 7226,
  ZEMA_MSG_JNI_NOT_MASKED = 7230,              /* "Failed to mask the value." */
  ZEMA_MSG_JNI_DATATYPE = 7237,                /* "Argument data type %ZEMA_TOKID_DATATYPE% not supported." */
  ZEMA_MSG_JNI_SOURCE_TOO_LONG = 7240,         /* "Source value too long." */
  ZEMA_MSG_JNI_SOURCE_CONVERSION = 7242,       /* "Failed to convert the source value." */
  ZEMA_MSG_JNI_MASKED_CONVERSION = 7243        /* "Failed to convert the masked value." */
};

#endif
