/* Compiles the shared headers as C: their static assertions hold for C callers too. */
#include "zema/convert.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/structs.h"
#include "zema/types.h"

int zema_structs_c_check(void) { return (int)sizeof(MK_BLK_DEF_I); }
