# The target plays the ODBC driver itself: its own SQL functions come before the driver manager's.
target_include_directories(${ZEMA_FUZZ_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/lds/mss)
