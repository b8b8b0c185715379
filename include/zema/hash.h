/* The hash library (libzema_hash.so.11.3, loaded at run time) and the e-mail provider's client of it.
 *
 * Masked data that users store depends on the values below, so the scheme is fixed:
 *
 *   Key.   A service opened without a seed operand hashes with plain SHA-256. A service opened with an
 *          integer seed s hashes with HMAC-SHA-256 keyed by the four bytes of s, most significant
 *          first. A service opened with the text "HMAC" hashes with HMAC-SHA-256 keyed by the exit
 *          key: every byte of the file that the environment variable ZEMA_HASH_KEY_FILE names, exactly
 *          as stored (a trailing newline is part of the key), 1 to 4096 bytes. The library has no
 *          built-in key; an unset variable, a file that cannot be opened or is not a regular file (a
 *          FIFO, a device, a directory: taken to be sure the open never waits), or an empty or oversized
 *          file fails the open.
 *   Per call. A non-zero seed argument of mod_hash_algorithm keys that one value with its four bytes
 *          (most significant first) in place of the service's key; 0 keeps the service's key.
 *   Value. The first four bytes of the 32-byte digest, most significant first; when the maximum is
 *          below 0xFFFFFFFF the value is taken modulo (maximum + 1).
 *
 * Example: "abc" unkeyed gives SHA-256 ba7816bf..., so the value 0xBA7816BF (3128432319).
 *
 * Valid C and C++. */
#ifndef ZEMA_HASH_H
#define ZEMA_HASH_H

#include "zema/operands.h"
#include "zema/structs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one algorithm the hash library offers is ZEMA_ALGO_SHA256; the seed operand handed to
 * mod_hash_init has id ZEMA_OPR_HASHLIB_SEED (both in zema/operands.h). */
/* Services open at once; mod_hash_init refuses one more with ZEMA_MSG_HASH_NO_MEMORY. */
#define ZEMA_HASH_MAX_SERVICES 16384
/* Size of a full digest from mod_hash_digest. */
#define ZEMA_HASH_DIGEST_BYTES 32
/* Environment variable of the hash library that names the exit key file. */
#define ZEMA_HASH_KEY_FILE_ENV "ZEMA_HASH_KEY_FILE"

struct ErrorMessageRequest;

/* mod_hash_init(out token, seed operand or null, out information message id). */
typedef int (*ZEMAModHashInit)(uint32_t *puiSvcToken, const MK_INIT_OP_DEF *pSeed,
                               uint32_t *puiInfoMsgId);
/* What a failed exit key was, for the client's error record: texts only, never a byte of the key (a
 * path is no secret). */
typedef struct ZEMAHashKeyFileDetail {
  char szKeySize[24];    /* ZEMA_MSG_HASH_KEY_SIZE: the key file's size in bytes, in decimal */
  char szProblem[1280];  /* ZEMA_MSG_HASH_NO_EXIT_KEY: what is wrong with ZEMA_HASH_KEY_FILE, after
                            its name: "is not set", "names /k, which cannot be opened (No such file or
                            directory)", "names /k, which is not a regular file", ... */
} ZEMAHashKeyFileDetail;
/* mod_hash_init_detail(out token, seed operand or null, out information message id, out detail or
 * null): mod_hash_init, which also fills the detail when the exit key fails the open. The client
 * calls it where the library has it. */
typedef int (*ZEMAModHashInitDetail)(uint32_t *puiSvcToken, const MK_INIT_OP_DEF *pSeed,
                                     uint32_t *puiInfoMsgId, ZEMAHashKeyFileDetail *pDetail);
/* mod_hash_digest(token, data, length, digest buffer, in: its capacity / out: bytes written). */
typedef int (*ZEMAModHashDigest)(uint32_t uiSvcToken, const void *pData, uint64_t ulDataLen,
                                 uint8_t *pDigest, uint32_t *puiDigestLen);
/* mod_hash_algorithm(token, data, length, seed, maximum value, out value). */
typedef int (*ZEMAModHashAlgorithm)(uint32_t uiSvcToken, const void *pData, uint64_t ulDataLen,
                                    uint32_t uiSeed, uint32_t uiMaxHashValue, uint32_t *puiHashValue);
/* mod_hash_term(token). */
typedef int (*ZEMAModHashTerm)(uint32_t uiSvcToken);
/* mod_get_message(request): fills the request's three texts. */
typedef int (*ZEMAModGetMessage)(struct ErrorMessageRequest *pRequest);

/* The table of the bound entry points, one per initialised SHA-256 service. */
typedef struct HashLibApi {
  ZEMAModHashInit mod_hash_init;
  ZEMAModHashDigest mod_hash_digest;
  ZEMAModHashAlgorithm mod_hash_algorithm;
  ZEMAModHashTerm mod_hash_term;
  ZEMAModGetMessage mod_get_message;
  void *pLibHandle; /* set only once all five entry points are bound */
} HashLibApi;

ZEMA_STATIC_ASSERT(sizeof(HashLibApi) == 48, "HashLibApi size");
ZEMA_STATIC_ASSERT(offsetof(HashLibApi, mod_hash_digest) == 8, "HashLibApi.mod_hash_digest");
ZEMA_STATIC_ASSERT(offsetof(HashLibApi, mod_hash_algorithm) == 16, "HashLibApi.mod_hash_algorithm");
ZEMA_STATIC_ASSERT(offsetof(HashLibApi, mod_hash_term) == 24, "HashLibApi.mod_hash_term");
ZEMA_STATIC_ASSERT(offsetof(HashLibApi, mod_get_message) == 32, "HashLibApi.mod_get_message");
ZEMA_STATIC_ASSERT(offsetof(HashLibApi, pLibHandle) == 40, "HashLibApi.pLibHandle");

/* The client, compiled into the e-mail provider (not exported). */
int ZEMALoadHashLibrary(MK_BLK_DEF_I *pCtrlBlk, HashLibApi *pHashLibApi);
int ZEMAHashInit(HashLibApi *pHashLibApi, uint32_t uiHashAlgo, uint32_t uiSeedVal, uint8_t bSeedHMAC,
                 uint32_t *puiHashSvcToken);
/* ZEMAHashInit, which also fills *pDetail (when not null) when the exit key fails the open. */
int ZEMAHashInitDetailed(HashLibApi *pHashLibApi, uint32_t uiHashAlgo, uint32_t uiSeedVal, uint8_t bSeedHMAC,
                         uint32_t *puiHashSvcToken, ZEMAHashKeyFileDetail *pDetail);
/* The tokens that the record of a failed exit key names (the key size for ZEMA_MSG_HASH_KEY_SIZE; the
 * variable and what is wrong with it for ZEMA_MSG_HASH_NO_EXIT_KEY; none for any other id): captured
 * on the control block's newest record when pCtrlBlk is not null. Returns how many. */
int16_t ZEMAHashCaptureKeyFileTokens(MK_BLK_DEF_I *pCtrlBlk, int iMsgId, const ZEMAHashKeyFileDetail *pDetail);
int ZEMAHashAlgorithm(HashLibApi *pHashLibApi, uint32_t uiSvcToken, const void *pData,
                      int32_t iDataLenBytes, uint32_t uiSeed, uint32_t uiMaxHashValue,
                      uint32_t *puiHashValue);
int ZEMAHashTerm(HashLibApi *pHashLibApi, uint32_t uiSvcToken);
int ZEMAGetMessage(HashLibApi *pHashLibApi, int32_t iMsgID, uint8_t bIsError);
int ZEMAUnloadHashLibrary(void *pLibHandle);

#ifdef __cplusplus
}
#endif

#endif
