# The distribution's hardening, for the program and everything linked into it: fortified libc
# calls, the strong stack protector, a position-independent executable and full RELRO with
# immediate binding (what dpkg-buildflags gives with hardening=+all). The Debian package carries
# the program of this build, so the whole build is hardened. On by default; the sanitizer build
# turns it off, as fortified calls would hide faults from AddressSanitizer.
option(HALVORAN_HARDENING "build with fortify, stack protector, PIE and full RELRO" ON)
if(HALVORAN_HARDENING)
  # Position-independent code for an executable (-fPIE, not the libraries' -fPIC), as every
  # object here ends up in an executable.
  add_compile_options(-fPIE -fstack-protector-strong)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
  # Fortified calls need optimization (-O2 in RelWithDebInfo and Release).
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now)
endif()
