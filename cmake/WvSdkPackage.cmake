# The installed SDK: `cmake --install <build> --prefix P --component sdk` puts wv_sdk2 into P for
# modules built in projects of their own (docs/sdk.md). The runtime and the drawing layer are
# installed as headers and sources: a deliverable compiles them with its own toolchain, so one
# prefix serves the Linux plug-ins and the 32-bit Windows DLLs (SSE arithmetic, static runtime),
# and every deliverable carries its own copy of the runtime, as in this build.
#   include/wv_sdk2/, include/gdi/gdi.h           the headers, included as "wv_sdk2/..." and "gdi/gdi.h"
#   share/wv_sdk2/src/                            the runtime's, the entry's and the drawing layer's sources
#   lib/cmake/wv_sdk2/                            the CMake package: wv_sdk2Config.cmake, its version file,
#                                                 WvDeliverable.cmake with the export lists, and the
#                                                 MinGW-w64 toolchain files
#   share/pkgconfig/wv_sdk2.pc                    the same for builds without CMake
# The package's version is the one every deliverable reports: WV_SDK_VERSION of wv_boundary.h.
include(CMakePackageConfigHelpers)

file(STRINGS ${CMAKE_SOURCE_DIR}/wv_sdk2/wv_boundary.h WV_SDK_VERSION_LINE
     REGEX "^inline constexpr std::int32_t WV_SDK_VERSION = [0-9]+")
string(REGEX MATCH "WV_SDK_VERSION = ([0-9]+)" WV_SDK_VERSION "${WV_SDK_VERSION_LINE}")
set(WV_SDK_VERSION "${CMAKE_MATCH_1}")
if(NOT WV_SDK_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no WV_SDK_VERSION found in wv_sdk2/wv_boundary.h")
endif()

set(WV_SDK_CMAKE_DIR lib/cmake/wv_sdk2)
set(WV_SDK_SOURCE_DIR share/wv_sdk2/src)
set(WV_SDK_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/sdk-package)

# The sources, as the targets of this build list them; the package names them relative to its
# source folder.
function(wv_sdk_relative_sources target out)
  get_target_property(sources ${target} SOURCES)
  set(names)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    list(APPEND names wv_sdk2/${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
wv_sdk_relative_sources(wv_sdk2 WV_SDK_RUNTIME_SOURCES)
wv_sdk_relative_sources(wv_sdk2_gui WV_SDK_GUI_SOURCES)

file(GLOB WV_SDK_HEADERS ${CMAKE_SOURCE_DIR}/wv_sdk2/*.h)
install(FILES ${WV_SDK_HEADERS} DESTINATION include/wv_sdk2 COMPONENT sdk)
install(FILES ${CMAKE_SOURCE_DIR}/gdi/gdi.h DESTINATION include/gdi COMPONENT sdk)
foreach(source ${WV_SDK_RUNTIME_SOURCES} ${WV_SDK_GUI_SOURCES})
  install(FILES ${CMAKE_SOURCE_DIR}/${source} DESTINATION ${WV_SDK_SOURCE_DIR}/wv_sdk2 COMPONENT sdk)
endforeach()
install(FILES ${WV_LIBRARY_ENTRY_SOURCE} DESTINATION ${WV_SDK_SOURCE_DIR}/wv_sdk2/entry COMPONENT sdk)
install(FILES ${CMAKE_SOURCE_DIR}/gdi/gdi.cpp DESTINATION ${WV_SDK_SOURCE_DIR}/gdi COMPONENT sdk)

# The package: the configuration file names the sources as this build lists them.
list(JOIN WV_SDK_RUNTIME_SOURCES " " WV_SDK_RUNTIME_SOURCE_LIST)
list(JOIN WV_SDK_GUI_SOURCES " " WV_SDK_GUI_SOURCE_LIST)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/wv_sdk2Config.cmake.in
               ${WV_SDK_PACKAGE_BUILD}/wv_sdk2Config.cmake @ONLY)
# A deliverable built for a newer runtime reports the newer version; sources, so any architecture.
write_basic_package_version_file(${WV_SDK_PACKAGE_BUILD}/wv_sdk2ConfigVersion.cmake
                                 VERSION ${WV_SDK_VERSION} COMPATIBILITY AnyNewerVersion
                                 ARCH_INDEPENDENT)
install(FILES ${WV_SDK_PACKAGE_BUILD}/wv_sdk2Config.cmake
              ${WV_SDK_PACKAGE_BUILD}/wv_sdk2ConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/WvDeliverable.cmake
              ${CMAKE_CURRENT_LIST_DIR}/exports.map
              ${CMAKE_CURRENT_LIST_DIR}/exports.def
              ${CMAKE_CURRENT_LIST_DIR}/mingw32.cmake
              ${CMAKE_CURRENT_LIST_DIR}/package/toolchain-mingw32.cmake
        DESTINATION ${WV_SDK_CMAKE_DIR} COMPONENT sdk)

# pkg-config: the flags, and the sources and export lists as variables.
set(WV_SDK_PC_RUNTIME "")
foreach(source ${WV_SDK_RUNTIME_SOURCES})
  string(APPEND WV_SDK_PC_RUNTIME " \${srcdir}/${source}")
endforeach()
set(WV_SDK_PC_GUI "")
foreach(source ${WV_SDK_GUI_SOURCES})
  string(APPEND WV_SDK_PC_GUI " \${srcdir}/${source}")
endforeach()
string(STRIP "${WV_SDK_PC_RUNTIME}" WV_SDK_PC_RUNTIME)
string(STRIP "${WV_SDK_PC_GUI}" WV_SDK_PC_GUI)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/wv_sdk2.pc.in ${WV_SDK_PACKAGE_BUILD}/wv_sdk2.pc
               @ONLY)
install(FILES ${WV_SDK_PACKAGE_BUILD}/wv_sdk2.pc DESTINATION share/pkgconfig COMPONENT sdk)
