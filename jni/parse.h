// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The parse of a masking definition into a service definition.
#ifndef ZEMA_JNI_PARSE_H
#define ZEMA_JNI_PARSE_H

#include <cstdint>

#include "reporting.h"
#include "zema/structs.h"

namespace zema::jni {

// A masking definition through the parser's two passes (count, then fill) into the key/value pairs
// that the adapter turns into `pSvcDef` and its service id. Returns 0 or the failure's code, whose
// text (in `room`) ThrowParseFailure raises.
int ZEMAParseParameters(const char *pParamString, int32_t iParmStrBytes, int32_t iCodePage, char cDBMSType,
                        MK_SVC_DEF *pSvcDef, char *pSvcId, int32_t iSvcIdBytes, ParseRoom &room);

}  // namespace zema::jni

#endif
