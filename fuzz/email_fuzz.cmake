# The e-mail provider loads the hash library at run time from the OS layer's folder.
add_dependencies(${ZEMA_FUZZ_TARGET} zema_hash)
