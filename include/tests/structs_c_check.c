/* The shared headers are valid C: every one of them is compiled as C here (all_headers.h is written by
 * the build from the folder's contents), with their static assertions. */
#include "all_headers.h"

int zema_structs_c_check(void) { return (int)sizeof(MK_BLK_DEF_I); }
