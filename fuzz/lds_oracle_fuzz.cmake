# The target writes each input's lookup table with SQLite before the lookup source reads it.
find_package(SQLite3 REQUIRED)
target_link_libraries(${ZEMA_FUZZ_TARGET} PRIVATE SQLite::SQLite3)
