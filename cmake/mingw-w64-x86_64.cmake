# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-threads flavour), linked
# statically so that brindle.exe needs no DLL beyond those Windows ships.
#
# Libraries are taken only from the prefixes in BRINDLE_MINGW_PREFIXES (a list; scripts/windows
# builds them from Debian's sources into one prefix per package), never from the host. The list
# can also come from the environment variable of the same name, separated by colons.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRINDLE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRINDLE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRINDLE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRINDLE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BRINDLE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRINDLE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT BRINDLE_MINGW_PREFIXES AND DEFINED ENV{BRINDLE_MINGW_PREFIXES})
  string(REPLACE ":" ";" BRINDLE_MINGW_PREFIXES "$ENV{BRINDLE_MINGW_PREFIXES}")
endif()
set(BRINDLE_MINGW_PREFIXES "${BRINDLE_MINGW_PREFIXES}" CACHE STRING
    "Prefixes holding the cross-built libraries (a list)")
# try_compile projects read this file again: hand them the list too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRINDLE_MINGW_PREFIXES)

set(CMAKE_FIND_ROOT_PATH ${BRINDLE_MINGW_PREFIXES} /usr/${BRINDLE_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH ${BRINDLE_MINGW_PREFIXES})
# Libraries, headers and CMake packages from the prefixes only; programs (nasm, pkg-config, the
# compilers' helpers) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefixes' .pc files, whose paths are already absolute.
set(brindle_pc_dirs)
foreach(prefix IN LISTS BRINDLE_MINGW_PREFIXES)
  list(APPEND brindle_pc_dirs ${prefix}/lib/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" brindle_pc_dirs "${brindle_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${brindle_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Debian 12's wine64 package installs its loader here, not on PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# No DLLs: the C and C++ runtimes and the threads library come from their archives.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
