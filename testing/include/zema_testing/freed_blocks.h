/* A watch on the blocks that free releases: linked into a test program (never into a library, and
 * never with the failing heap, which has its own free), its free stands in front of the C library's
 * (or the sanitizer's) for every library of the process and shows the test each block just before it
 * goes, so that a test can see what a freed block still held. A block that realloc moves is released
 * inside the C library, unseen. */
#ifndef ZEMA_TESTING_FREED_BLOCKS_H
#define ZEMA_TESTING_FREED_BLOCKS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called with each block that free releases while the watch is set, and its usable size as the C
 * library (or the sanitizer) tells it. The watcher's own frees pass unseen. */
typedef void (*zema_freed_block_watch)(const void *block, size_t bytes, void *context);

/* Sets the watch; null ends it. */
void zema_watch_freed_blocks(zema_freed_block_watch watch, void *context);

#ifdef __cplusplus
}
#endif

#endif
