# The hardening Debian builds its packages with: fortified libc calls, stack
# protector, position-independent executables, full RELRO (the GOT is
# read-only before main). The sanitizer and fuzz builds instrument the same
# calls their own way and go without.
option(MRIMBOT_HARDENING "Build with FORTIFY, stack protector, PIE and full RELRO" ON)
if(MRIMBOT_HARDENING AND NOT MRIMBOT_SANITIZE AND NOT MRIMBOT_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # FORTIFY needs the optimizer: glibc warns (an error here) without it.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
