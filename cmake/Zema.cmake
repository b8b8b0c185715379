# zema_library(<target> [MODULE] [OUTPUT_NAME <name>] [SOURCES ...] [LINK ...] [PRIVATE_LINK ...])
#   A shared library of the system. LINK names the libraries that the deliverable records as
#   NEEDED: they are linked with --no-as-needed, so a library that is named but not called still
#   shows in the ELF header, as the deployment expects.
function(zema_library target)
  cmake_parse_arguments(Z "MODULE" "OUTPUT_NAME" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  add_library(${target} SHARED ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE zema_headers ${Z_PRIVATE_LINK})
  if(Z_LINK)
    target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
    target_link_libraries(${target} PRIVATE ${Z_LINK})
  endif()
  # Several libraries export the same common-runtime family: each binds its own calls to its own copy.
  target_link_options(${target} PRIVATE "LINKER:--no-undefined" "LINKER:-Bsymbolic-functions"
                      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_compile_definitions(${target} PRIVATE ZEMA_BUILDING_LIBRARY=1)
  if(Z_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${Z_OUTPUT_NAME})
  endif()
  # `make demo` builds the system's libraries (zema_demo); the libraries of a tests/ folder are the
  # tests' own, and stay out of the folder that users load from.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests$")
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZEMA_TEST_LIBRARY_DIR})
  else()
    set_property(GLOBAL APPEND PROPERTY ZEMA_LIBRARIES ${target})
  endif()
endfunction()

# zema_test(<target> [ONE_TEST] [PREFIX <prefix>] SOURCES ... LINK ... [LABELS ...])
#   One GoogleTest program, registered with CTest test by test; with ONE_TEST as a single CTest test,
#   for a program whose tests share an expensive set-up (a database server) in one process. LABELS
#   mark its tests for `ctest -L`; PREFIX tells apart the tests of programs built from one source.
function(zema_test target)
  cmake_parse_arguments(Z "ONE_TEST" "PREFIX" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${target} ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE zema_headers GTest::gtest GTest::gtest_main ${Z_LINK})
  if(ZEMA_SANITIZE)
    # The sanitizer runtime finds a program's default options only among its exported symbols.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/sanitizer/sanitizer_options.cpp)
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=__asan_default_options")
  endif()
  if(Z_ONE_TEST)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS "${Z_LABELS}")
  else()
    gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 TEST_PREFIX "${Z_PREFIX}"
                         PROPERTIES TIMEOUT 300 LABELS "${Z_LABELS}")
  endif()
endfunction()
