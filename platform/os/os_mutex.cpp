// Mutexes on the caller's 40-byte object: exactly the size of a glibc pthread mutex, whose all-zero
// state is the static initialiser, so a zero object at load is already usable.
#include <pthread.h>

#include <atomic>

#include "zema/os.h"
#include "zema/os_testing.h"

// Compilation stops if pthread_mutex_t outgrows MutexObject, since Native places the mutex inside
// the object's bytes.
static_assert(sizeof(pthread_mutex_t) <= sizeof(MutexObject), "a pthread mutex fits the caller's object");

namespace {
std::atomic<bool> gFailNextIncrement{false};
// Views the caller's byte storage as the pthread mutex itself; nothing is allocated.
pthread_mutex_t *Native(MutexObject *m) { return reinterpret_cast<pthread_mutex_t *>(m->u.bytes); }
}  // namespace

ZEMA_EXPORT int MutexCreate(MutexObject *pMutex) {
  if (pMutex == nullptr) return ZEMA_OS_MUTEX_CREATE_FAILED;
  return pthread_mutex_init(Native(pMutex), nullptr) == 0 ? 0 : ZEMA_OS_MUTEX_CREATE_FAILED;
}

// The second argument is unnamed and ignored, so the lock always waits until it is acquired.
ZEMA_EXPORT int MutexLock(MutexObject *pMutex, int) {
  if (pMutex == nullptr) return ZEMA_OS_MUTEX_LOCK_FAILED;
  return pthread_mutex_lock(Native(pMutex)) == 0 ? 0 : ZEMA_OS_MUTEX_LOCK_FAILED;
}

ZEMA_EXPORT int MutexUnLock(MutexObject *pMutex) {
  if (pMutex == nullptr) return ZEMA_OS_MUTEX_UNLOCK_FAILED;
  return pthread_mutex_unlock(Native(pMutex)) == 0 ? 0 : ZEMA_OS_MUTEX_UNLOCK_FAILED;
}

ZEMA_EXPORT int MutexDestroy(MutexObject *pMutex) {
  if (pMutex == nullptr) return ZEMA_OS_MUTEX_DESTROY_FAILED;
  return pthread_mutex_destroy(Native(pMutex)) == 0 ? 0 : ZEMA_OS_MUTEX_DESTROY_FAILED;
}

// The one-shot failure hook is checked before locking. On every failure path the counter is left
// unchanged, and callers sharing `pMutex` lose no increments.
ZEMA_EXPORT int LockedIncrement(int32_t *piCounter, MutexObject *pMutex) {
  if (piCounter == nullptr || pMutex == nullptr) return ZEMA_OS_MUTEX_LOCK_FAILED;
  if (gFailNextIncrement.exchange(false)) return ZEMA_OS_MUTEX_LOCK_FAILED;
  if (pthread_mutex_lock(Native(pMutex)) != 0) return ZEMA_OS_MUTEX_LOCK_FAILED;
  ++*piCounter;
  pthread_mutex_unlock(Native(pMutex));
  return 0;
}

// Arms the hook so that only the next LockedIncrement fails.
ZEMA_EXPORT void ZEMAOSTest_FailNextLockedIncrement(void) { gFailNextIncrement.store(true); }
