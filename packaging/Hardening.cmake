# Debian's hardening flags (what `dpkg-buildflags` gives with hardening=+all)
# for every build but the sanitizer one, whose own instrumentation they would
# only get in the way of: stack protector, format checks, fortified C library
# calls, position-independent executables, and a read-only relocation table
# bound at start (RELRO, BIND_NOW).
option(QOR_HARDENING "Build with Debian's hardening flags" ON)
set(QOR_HARDENED OFF)  # whether this build has them (the package test checks them then)
if(QOR_HARDENING AND NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  set(QOR_HARDENED ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    add_compile_options(-fcf-protection)
  endif()
  # Fortification needs the optimiser: a Debug build (-O0) goes without it.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
