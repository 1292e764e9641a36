# 32-bit Windows DLLs with MinGW-w64, for a project that finds the installed wv_sdk2:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/wv_sdk2/toolchain-mingw32.cmake ...
# The pack's own toolchain (mingw32.cmake beside this file: SSE arithmetic, the compiler runtime
# linked statically), which searches only the MinGW-w64 tree, and this prefix searched as well so
# that find_package(wv_sdk2) finds the package it came with.
include(${CMAKE_CURRENT_LIST_DIR}/mingw32.cmake)
get_filename_component(WV_SDK2_TOOLCHAIN_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH ${WV_SDK2_TOOLCHAIN_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${WV_SDK2_TOOLCHAIN_PREFIX})
