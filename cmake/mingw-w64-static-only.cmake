# Read after CMake's Windows platform files (through
# CMAKE_USER_MAKE_RULES_OVERRIDE), which would otherwise make find_library,
# and so pkg_check_modules' imported targets, prefer an import library such
# as libz.dll.a: the program would then need zlib1.dll at run time. Only
# static archives may be found.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
