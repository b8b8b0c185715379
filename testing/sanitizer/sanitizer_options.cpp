// Every library that carries the common runtime exports its tables (gZEMA_DataTypes and the rest), so a
// process that holds the framework's libzema_errors and libzema_age holds the same constant globals
// twice, by design. AddressSanitizer would take the second copy for a broken one-definition rule.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
  return "detect_odr_violation=0";
}
