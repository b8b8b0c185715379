/* The C boundary of an exported function (C++ only): no C++ exception leaves a library. */
#ifndef ZEMA_BOUNDARY_H
#define ZEMA_BOUNDARY_H

#ifdef __cplusplus
#include <cxxabi.h>

#include <utility>

namespace zema {

/* Runs the body of an exported function and returns what it returns. A C++ exception that the body
 * lets out (std::bad_alloc above all; the standard library also reports some allocation failures as
 * length_error) ends the call with `failure` instead. Locks and memory that the body holds must be held
 * by scoped owners, so that unwinding releases them before the caller sees the result. Thread
 * cancellation still unwinds through, as it must. Usage:
 *
 *   ZEMA_EXPORT int Entry(...) {
 *     return zema::Boundary(NO_MEMORY_ID, [&] { ...; return rc; });
 *   }
 */
template <typename Result, typename Body>
Result Boundary(Result failure, Body &&body) {
  try {
    return std::forward<Body>(body)();
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    return failure;
  }
}

/* The same for an exported function without a result: a failure is dropped. */
template <typename Body>
void Boundary(Body &&body) {
  try {
    std::forward<Body>(body)();
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
  }
}

}  // namespace zema
#endif

#endif
