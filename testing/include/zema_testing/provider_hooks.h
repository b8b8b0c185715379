/* Test hooks of the provider framework stand-in. They are built only into the test build of the
 * framework (target zema_provider_hooked, libzema_provider.so in the build folder's testlib/), which
 * the test programs that hold a start or a service link in place of the shipped one: the framework
 * in build/lib has no hooks and exports no setter. A hook sees every definition and row set in clear
 * and can stall every start or service of the process, so no user's program may reach one.
 *
 * Valid C and C++. */
#ifndef ZEMA_TESTING_PROVIDER_HOOKS_H
#define ZEMA_TESTING_PROVIDER_HOOKS_H

#include "zema/export.h"
#include "zema/structs.h"

/* Called by Provider_Init with the service definition before the start reads it, on the starting
 * thread, as long as a provider library's load or start may take; null (the default) calls nothing. */
typedef void (*ZemaProviderStartHook)(const MK_SVC_DEF *pSvcDef);
ZEMA_EXPORT void ZEMAProviderTest_SetStartHook(ZemaProviderStartHook pfnHook);

/* Called by Provider_FrmwInit with the framework's start-up operands (null for the defaults) before
 * the start reads them, on the starting thread; null (the default) calls nothing. */
typedef void (*ZemaFrameworkStartHook)(const MK_FRMW_PARAMS_DEF *pParams);
ZEMA_EXPORT void ZEMAProviderTest_SetFrameworkStartHook(ZemaFrameworkStartHook pfnHook);

/* Called by Provider_Service with the token and the row set before the instance is looked up, on the
 * serving thread, while the caller holds whatever it handed over for the call; null (the default)
 * calls nothing. */
typedef void (*ZemaProviderServiceHook)(int32_t iToken, const MK_ROWSET_DEF *pRowSet);
ZEMA_EXPORT void ZEMAProviderTest_SetServiceHook(ZemaProviderServiceHook pfnHook);

#endif
