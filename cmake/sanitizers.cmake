# Sanitizer builds: -DSONETTA_SANITIZE=address,undefined or -DSONETTA_SANITIZE=thread
# instruments every target of the build (the program, the libraries, the tests and
# the build-time generators). The first report ends the process with a failure, so
# a report anywhere fails its test.
#
# SONETTA_SANITIZER_ENV is what a process of such a build needs in its environment:
# the options that make reports fatal and the suppression files for the libraries
# that are not ours (tests/sanitizers/). The test registrations add it to every
# test, and the desktop rig passes it on to the program it starts.

set(SONETTA_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, address,undefined or thread")
set(SONETTA_SANITIZER_ENV "")
if(NOT SONETTA_SANITIZE)
  return()
endif()

set(sanitize "${SONETTA_SANITIZE}")
if(NOT sanitize MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
  message(FATAL_ERROR "SONETTA_SANITIZE=${sanitize}: expected address,undefined or thread")
endif()

# No recovery: a report is a failure, never a warning in a log nobody reads.
# Frame pointers keep the stacks in reports whole at -O1 and above.
add_compile_options(-fsanitize=${sanitize} -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=${sanitize})

set(supp ${PROJECT_SOURCE_DIR}/tests/sanitizers)
set(common "halt_on_error=1:print_stacktrace=1")
if(sanitize MATCHES "address")
  list(APPEND SONETTA_SANITIZER_ENV
    "ASAN_OPTIONS=${common}:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0")
endif()
if(sanitize MATCHES "undefined")
  list(APPEND SONETTA_SANITIZER_ENV "UBSAN_OPTIONS=${common}")
endif()
if(sanitize STREQUAL "thread")
  # Qt, libpulse and SDL are not instrumented: their own threads hand memory to
  # each other through atomics that ThreadSanitizer cannot see. Their memory
  # accesses inside intercepted calls are not checked (their locks still order
  # ours); every access our own code makes is.
  list(APPEND SONETTA_SANITIZER_ENV
    "TSAN_OPTIONS=${common}:ignore_noninstrumented_modules=1:second_deadlock_stack=1:suppressions=${supp}/tsan.supp")
endif()
