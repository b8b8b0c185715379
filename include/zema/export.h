/* The one marker of what a library exports. Everything else is hidden (-fvisibility=hidden). */
#ifndef ZEMA_EXPORT_H
#define ZEMA_EXPORT_H

#ifdef __cplusplus
#define ZEMA_EXTERN_C extern "C"
#else
#define ZEMA_EXTERN_C
#endif

#define ZEMA_EXPORT ZEMA_EXTERN_C __attribute__((visibility("default")))

#endif
