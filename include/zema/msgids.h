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

/* Error retrieval and formatting (libzema_errors). */
enum {
  ZEMA_MSG_ERRH_BAD_VERSION = 96,     /* "Invalid structure version" */
  ZEMA_MSG_ERRH_NOT_FOUND = 7189      /* "An error message corresponding to the error code was not found" */
};

#endif
