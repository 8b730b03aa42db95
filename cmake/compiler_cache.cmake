# Compiles through Debian's ccache when it is installed, so that a new clone, another preset's
# folder or a second build tree on the same machine reuses what was compiled before. The cache
# lives outside the clone (KELVO_COMPILER_CACHE_DIR); paths inside the source tree are hashed
# relative to it, so clones in different folders share entries. A machine without ccache
# compiles as before.
option(KELVO_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_cache_dir "$ENV{XDG_CACHE_HOME}/kelvo-hub/ccache")
else()
  set(default_cache_dir "$ENV{HOME}/.cache/kelvo-hub/ccache")
endif()
set(KELVO_COMPILER_CACHE_DIR "${default_cache_dir}" CACHE PATH "Where ccache keeps its entries")

find_program(KELVO_CCACHE ccache)
find_program(KELVO_ENV env)
if(KELVO_COMPILER_CACHE AND KELVO_CCACHE AND KELVO_ENV)
  # The compiler's own working folder and the absolute source paths stay out of the hash; the
  # size keeps three presets (dev, fuzz, win32) of this project.
  set(launcher ${KELVO_ENV} CCACHE_DIR=${KELVO_COMPILER_CACHE_DIR}
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=6G
      ${KELVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  message(STATUS "Compiler cache: ${KELVO_CCACHE} in ${KELVO_COMPILER_CACHE_DIR}")
endif()
