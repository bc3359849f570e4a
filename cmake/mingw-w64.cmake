# Cross-compiling for 64-bit Windows with MinGW-w64 (posix threads) on Debian.
# RAVELPIX_WIN_PREFIX: the folder where scripts/build-windows.sh installed the
# static libraries the program needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

if(NOT RAVELPIX_WIN_PREFIX AND DEFINED ENV{RAVELPIX_WIN_PREFIX})
  set(RAVELPIX_WIN_PREFIX $ENV{RAVELPIX_WIN_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RAVELPIX_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${RAVELPIX_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see the cross libraries only
set(ENV{PKG_CONFIG_LIBDIR} ${RAVELPIX_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run through wine; the project's test commands need no change.
find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
