/* The lookup data source interface: what the framework's lookup service and the two lookup libraries
 * (libzema_lds_oracle, libzema_lds_mss) share. Each library exports the eight ZEMALDS entry points
 * under these names; nothing links the libraries, the framework binds the entry points by name after
 * loading one at run time.
 *
 * Calling order: ZEMALDSEnvInit once; per connection ZEMALDSConnect, ZEMALDSGetColInfo with every
 * column the lookups use, any number of ZEMALDSGetData calls, ZEMALDSCloseFetch when the statement is
 * no longer needed (also before a lookup with other columns), ZEMALDSDisconnect; ZEMALDSEnvTerm once
 * after the last disconnect. Each entry point returns 0 or a message id. Valid C and C++. */
#ifndef ZEMA_LDS_H
#define ZEMA_LDS_H

#include "zema/export.h"
#include "zema/operands.h"
#include "zema/structs.h"

/* ZEMALDSConnect reads the ZEMA_OPR_LDS_ operands of zema/operands.h (wide text unless said there;
 * ZEMA_OPR_LDS_CONJUNCTION an integer, ZEMA_LDS_CONJ_OR joining the search terms with OR); a later
 * operand of an id replaces an earlier one, a text operand counts only when its wide value is present. */

/* The lookup token: names one open connection of one library. The first connection of an empty list
 * gets ZEMA_LDS_FIRST_TOKEN, each further one the last node's token plus 1. */
typedef int32_t ZEMA_LDS_TOKEN;
#define ZEMA_LDS_FIRST_TOKEN 0x10000000

/* One column of a lookup, built and owned by the caller: a column to describe, a search value or an
 * output value of a destination row. */
typedef struct LDS_COL_DEF {
  struct LDS_COL_DEF *pNext;    /* null ends the list */
  MK_STRUCT_HDR hdr;            /* the framework's */
  uint8_t bIsNull;              /* search value: 1 binds a NULL; fetched value: 1 when NULL */
  int32_t iValueCapacity;       /* bytes of pValue */
  int32_t iStatus;              /* why this value was not delivered; set, never cleared */
  int32_t iReserved1;           /* the framework's */
  int32_t iFetchLength;         /* set by ZEMALDSGetColInfo: bytes the database delivers */
  int32_t iColPosition;         /* set by ZEMALDSGetColInfo: 1-based position in the table */
  uint8_t reserved2[8];         /* the framework's */
  MK_FIELD_DEF_I *pTargetField; /* the service field the value is for */
  MK_FIELD_DEF_I *pLookupCol;   /* the table column: its wide name names it; described by GetColInfo */
  void *pValue;                 /* search value in, fetched value out */
  int32_t iValueLength;         /* bytes of the value */
} LDS_COL_DEF;

/* One destination row of ZEMALDSGetData, built and owned by the caller. The first row's columns are
 * the select list; every row carries the same columns in the same order, each with its own buffer. */
typedef struct LDS_ROW_DEF {
  struct LDS_ROW_DEF *pNext;    /* null ends the list */
  MK_STRUCT_HDR hdr;            /* the framework's */
  int32_t iReserved;            /* the framework's */
  int32_t iRowStatus;           /* the status of a value of this row that was not delivered */
  LDS_COL_DEF *pFirstCol;
} LDS_ROW_DEF;

ZEMA_STATIC_ASSERT(sizeof(LDS_COL_DEF) == 80, "LDS_COL_DEF size");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, hdr) == 8, "LDS_COL_DEF.hdr");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, bIsNull) == 16, "LDS_COL_DEF.bIsNull");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iValueCapacity) == 20, "LDS_COL_DEF.iValueCapacity");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iStatus) == 24, "LDS_COL_DEF.iStatus");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iReserved1) == 28, "LDS_COL_DEF.iReserved1");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iFetchLength) == 32, "LDS_COL_DEF.iFetchLength");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iColPosition) == 36, "LDS_COL_DEF.iColPosition");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, reserved2) == 40, "LDS_COL_DEF.reserved2");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, pTargetField) == 48, "LDS_COL_DEF.pTargetField");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, pLookupCol) == 56, "LDS_COL_DEF.pLookupCol");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, pValue) == 64, "LDS_COL_DEF.pValue");
ZEMA_STATIC_ASSERT(offsetof(LDS_COL_DEF, iValueLength) == 72, "LDS_COL_DEF.iValueLength");
ZEMA_STATIC_ASSERT(sizeof(LDS_ROW_DEF) == 32, "LDS_ROW_DEF size");
ZEMA_STATIC_ASSERT(offsetof(LDS_ROW_DEF, hdr) == 8, "LDS_ROW_DEF.hdr");
ZEMA_STATIC_ASSERT(offsetof(LDS_ROW_DEF, iReserved) == 16, "LDS_ROW_DEF.iReserved");
ZEMA_STATIC_ASSERT(offsetof(LDS_ROW_DEF, iRowStatus) == 20, "LDS_ROW_DEF.iRowStatus");
ZEMA_STATIC_ASSERT(offsetof(LDS_ROW_DEF, pFirstCol) == 24, "LDS_ROW_DEF.pFirstCol");

/* 6030 "Lookup data not found": the database had no (more) rows. Returned, never captured. */
#define ZEMA_LDS_NO_DATA 6030

/* The entry points, as the framework binds them. */
typedef int (*ZEMALDSEnvInitFn)(void);
typedef int (*ZEMALDSConnectFn)(MK_BLK_DEF_I *pCtrlBlk, ZEMA_LDS_TOKEN *pLdsToken, MK_OPR_DEF_I *pOperands,
                                int16_t sOprCount);
typedef int (*ZEMALDSGetColInfoFn)(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pLdsColDefs, int16_t sFldCount,
                                   MK_OPR_DEF_I *pOperands, int16_t sOprCount);
typedef int (*ZEMALDSGetDataFn)(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pSearchCols, LDS_ROW_DEF *pDstRows,
                                MK_OPR_DEF_I *pOperands, int16_t sOprCount, int32_t iMaxRows,
                                uint8_t bFetchMultiple, int32_t *pRowsFetched);
typedef int (*ZEMALDSCloseFetchFn)(ZEMA_LDS_TOKEN iLdsToken);
typedef int (*ZEMALDSDisconnectFn)(ZEMA_LDS_TOKEN iLdsToken);
typedef int (*ZEMALDSEnvTermFn)(void);
typedef int (*ZEMALDSGetInfoFn)(void);

/* Creates the library's mutex. */
ZEMA_EXPORT int ZEMALDSEnvInit(void);
/* Opens one connection from the operands and stores its token. The operand records and their texts
 * stay the caller's and must live until ZEMALDSDisconnect. */
ZEMA_EXPORT int ZEMALDSConnect(MK_BLK_DEF_I *pCtrlBlk, ZEMA_LDS_TOKEN *pLdsToken, MK_OPR_DEF_I *pOperands,
                               int16_t sOprCount);
/* Describes each listed column from the table's catalogue: its lookup column definition, fetch length
 * and position. */
ZEMA_EXPORT int ZEMALDSGetColInfo(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pLdsColDefs, int16_t sFldCount,
                                  MK_OPR_DEF_I *pOperands, int16_t sOprCount);
/* Runs the lookup: search values bound, up to iMaxRows rows fetched into the destination rows; 6030
 * when the rows ran out. With bFetchMultiple the cursor stays open for the next call. */
ZEMA_EXPORT int ZEMALDSGetData(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pSearchCols, LDS_ROW_DEF *pDstRows,
                               MK_OPR_DEF_I *pOperands, int16_t sOprCount, int32_t iMaxRows,
                               uint8_t bFetchMultiple, int32_t *pRowsFetched);
/* Ends the lookup statement of the connection; the next ZEMALDSGetData builds it anew. */
ZEMA_EXPORT int ZEMALDSCloseFetch(ZEMA_LDS_TOKEN iLdsToken);
/* Closes the connection and frees its node. */
ZEMA_EXPORT int ZEMALDSDisconnect(ZEMA_LDS_TOKEN iLdsToken);
/* Destroys the mutex when no connection is open; otherwise returns the library's warning id. */
ZEMA_EXPORT int ZEMALDSEnvTerm(void);
/* No request is defined: -1. */
ZEMA_EXPORT int ZEMALDSGetInfo(void);

#endif
