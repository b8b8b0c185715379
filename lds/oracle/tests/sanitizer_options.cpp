// The lookup library carries the common runtime and exports it, as libzema_errors (which the
// framework brings along) does: the same definitions, by design, in two libraries of one process.
// AddressSanitizer still reports such a pair when the two definitions differ in size.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() { return "detect_odr_violation=1"; }
#endif
