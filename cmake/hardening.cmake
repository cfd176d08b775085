# The distribution's hardening, in every build: stack protector, read-only
# relocations bound at start (relro, now), a position-independent program, and
# glibc's checked string and I/O calls (_FORTIFY_SOURCE=2).
#
# _FORTIFY_SOURCE needs optimisation (glibc warns without it, which -Wall builds
# must not), so a Debug build goes without it. The sanitizer and fuzzing builds go
# without it too: the checked variants replace the calls that AddressSanitizer
# intercepts, so it would see less, and ThreadSanitizer likewise; they check far
# more than fortification does anyway. Everything else applies to them as well.

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT SONETTA_SANITIZE AND NOT SONETTA_FUZZ)
  # Any definition the compiler brings is replaced, so that it is never redefined.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
