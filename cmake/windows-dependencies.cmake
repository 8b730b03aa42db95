# The Windows build's libraries: cross-built from Debian 12's source packages into a folder
# outside the build tree (scripts/windows-deps.sh, which builds a library again only when its
# source version, its recipe or the cross compiler changed), then offered under the target names
# that cmake/dependencies.cmake gives the Linux build, so that every library's CMakeLists.txt
# links the same names on both systems. New clones and build trees on the machine reuse them.

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_deps "$ENV{XDG_CACHE_HOME}/kelvo-hub/windows-deps")
else()
  set(default_deps "$ENV{HOME}/.cache/kelvo-hub/windows-deps")
endif()
set(KELVO_WINDOWS_DEPS ${default_deps} CACHE PATH
    "Where the Windows libraries are built and kept (scripts/windows-deps.sh)")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh ${KELVO_WINDOWS_DEPS}
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps.sh could not build the Windows libraries "
    "(its messages are above; logs in ${KELVO_WINDOWS_DEPS}/src/<package>/)")
endif()
set(deps_prefix ${KELVO_WINDOWS_DEPS}/prefix)
set(mingw_root /usr/${KELVO_MINGW_PREFIX})

find_package(Threads REQUIRED)

# kelvo_windows_library(<target> LIBRARIES <archives> [DEFINITIONS ...] [LINK ...])
function(kelvo_windows_library target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;DEFINITIONS;LINK" ${ARGN})
  list(GET ARG_LIBRARIES 0 main)
  foreach(library IN LISTS ARG_LIBRARIES)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "${library} is missing; remove ${KELVO_WINDOWS_DEPS}/stamps and configure again")
    endif()
  endforeach()
  list(REMOVE_AT ARG_LIBRARIES 0)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${main}
    INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${ARG_LIBRARIES};${ARG_LINK}")
endfunction()

kelvo_windows_library(PkgConfig::SODIUM LIBRARIES ${deps_prefix}/lib/libsodium.a
  DEFINITIONS SODIUM_STATIC)
# brotlidec and brotlienc share brotlicommon, which comes last.
kelvo_windows_library(PkgConfig::BROTLI LIBRARIES ${deps_prefix}/lib/libbrotlidec-static.a
  ${deps_prefix}/lib/libbrotlienc-static.a ${deps_prefix}/lib/libbrotlicommon-static.a)
kelvo_windows_library(PkgConfig::IDN2 LIBRARIES ${deps_prefix}/lib/libidn2.a)
kelvo_windows_library(PkgConfig::LIBZIP LIBRARIES ${deps_prefix}/lib/libzip.a
  ${mingw_root}/lib/libz.a LINK bcrypt advapi32)
kelvo_windows_library(CURL::libcurl LIBRARIES ${deps_prefix}/lib/libcurl.a
  DEFINITIONS CURL_STATICLIB LINK ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi normaliz)

# nlohmann-json is header-only and the same for every target; a link keeps the host's other
# headers out of the cross compiler's search path.
set(KELVO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KELVO_HOST_HEADERS})
if(NOT EXISTS ${KELVO_HOST_HEADERS}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${KELVO_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${KELVO_HOST_HEADERS}
  INTERFACE_INCLUDE_DIRECTORIES ${KELVO_HOST_HEADERS})

# What every source that includes <windows.h> is compiled with.
add_library(kelvo_win32_api INTERFACE)
target_compile_definitions(kelvo_win32_api INTERFACE
  UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
