# Clang aimed at 64-bit Windows with MinGW-w64's headers and C++ library, for one purpose: Clang's
# lock analysis of the Windows sources, which the MinGW g++ tree cannot run. It builds the
# libraries only; the programs are MinGW g++'s (mingw-w64-x86_64.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar)
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib)
# Nothing here is linked, so the compiler checks stop at a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Clang does not find the C++ headers of Debian's MinGW g++ by itself: the same ones it uses.
file(GLOB _mingw_cxx_dirs LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
list(SORT _mingw_cxx_dirs COMPARE NATURAL)
list(POP_BACK _mingw_cxx_dirs _mingw_cxx)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${_mingw_cxx} -isystem ${_mingw_cxx}/x86_64-w64-mingw32 -isystem ${_mingw_cxx}/backward")
