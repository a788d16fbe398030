# PCRE2 (8-bit, with its JIT) as the target arkvue::pcre2: Debian's
# libpcre2-dev on Linux; for Windows the static library that
# scripts/build-pcre2-windows.sh builds from Debian's source, in the folder
# given as ARKVUE_PCRE2_WINDOWS (the Makefile passes it).
if(TARGET arkvue::pcre2)
  return()
endif()
if(WIN32)
  set(ARKVUE_PCRE2_WINDOWS "" CACHE PATH "PCRE2 for Windows, as scripts/build-pcre2-windows.sh installs it")
  # A build folder configured before PCRE2 came in never got the option; the
  # Makefile's pcre2-windows step leaves the folder's name in it.
  if(NOT ARKVUE_PCRE2_WINDOWS AND EXISTS "${CMAKE_BINARY_DIR}/pcre2-prefix")
    file(STRINGS "${CMAKE_BINARY_DIR}/pcre2-prefix" _arkvue_pcre2_prefix LIMIT_COUNT 1)
    set_property(CACHE ARKVUE_PCRE2_WINDOWS PROPERTY VALUE "${_arkvue_pcre2_prefix}")
  endif()
  set(_arkvue_pcre2_lib "${ARKVUE_PCRE2_WINDOWS}/lib/libpcre2-8.a")
  if(NOT EXISTS "${_arkvue_pcre2_lib}" OR NOT EXISTS "${ARKVUE_PCRE2_WINDOWS}/include/pcre2.h")
    message(FATAL_ERROR "No PCRE2 for Windows in '${ARKVUE_PCRE2_WINDOWS}': build it with "
      "scripts/build-pcre2-windows.sh and configure with -DARKVUE_PCRE2_WINDOWS=<the folder it prints> "
      "(make windows does both for a new build folder)")
  endif()
  add_library(arkvue::pcre2 STATIC IMPORTED)
  set_target_properties(arkvue::pcre2 PROPERTIES
    IMPORTED_LOCATION "${_arkvue_pcre2_lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${ARKVUE_PCRE2_WINDOWS}/include")
  # Without it pcre2.h declares its functions as a DLL's.
  target_compile_definitions(arkvue::pcre2 INTERFACE PCRE2_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  add_library(arkvue::pcre2 INTERFACE IMPORTED)
  target_link_libraries(arkvue::pcre2 INTERFACE PkgConfig::PCRE2)
endif()
target_compile_definitions(arkvue::pcre2 INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
