# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::jthread work) and runs what it builds under wine.
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DVELMORA_WIN_DEPS="$(scripts/install-windows-deps.sh)"
#
# VELMORA_WIN_DEPS is the prefix that scripts/install-windows-deps.sh builds
# (brotli, libsodium, libzip, GoogleTest, nlohmann-json). Every program is
# linked fully static, so the .exe imports only DLLs that Windows ships.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELMORA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELMORA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMORA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The toolchain file is read again for every try_compile project; the deps
# prefix has to travel into those as well.
set(VELMORA_WIN_DEPS "${VELMORA_WIN_DEPS}" CACHE PATH
    "Prefix with the Windows builds of the third-party libraries (scripts/install-windows-deps.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE})
if(VELMORA_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${VELMORA_WIN_DEPS}")
endif()
# Programs (code generators, tools) come from the build machine; headers,
# libraries and package files only from the Windows roots above.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never answer with the build machine's own .pc files: a
# Linux libsodium on a Windows link line fails late and confusingly.
set(_velmora_pc_dirs "/usr/${VELMORA_MINGW_TRIPLE}/lib/pkgconfig")
if(VELMORA_WIN_DEPS)
  set(_velmora_pc_dirs "${VELMORA_WIN_DEPS}/lib/pkgconfig:${VELMORA_WIN_DEPS}/share/pkgconfig:${_velmora_pc_dirs}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${_velmora_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(_velmora_pc_dirs)

# Windows 10 is the oldest system the program supports; wide-character Win32
# calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE)

# Only static archives are found by find_library; see the file for why.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-only.cmake")

# Fully static: no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll
# beside the program, and no third-party DLL either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest (and gtest_discover_tests) run the Windows programs through wine.
get_filename_component(_velmora_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_velmora_wine_run}")
unset(_velmora_wine_run)
