# wv_add_deliverable(<name> SOURCES <files...> [EDITOR])
#
# Builds one plug-in: a shared library named exactly <name>.so / <name>.dll (no "lib" prefix) that
# exports getModuleProperties and makeModule and nothing else. EDITOR links the editor side of the
# runtime and the drawing layer.
function(wv_add_deliverable name)
  cmake_parse_arguments(ARG "EDITOR" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES} ${WV_LIBRARY_ENTRY_SOURCE})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_EDITOR)
    target_link_libraries(${name} PRIVATE wv_sdk2_gui)
  else()
    target_link_libraries(${name} PRIVATE wv_sdk2)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${WV_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${WV_PLUGIN_DIR})
  if(WIN32)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
      ${CMAKE_SOURCE_DIR}/cmake/exports.def)
  else()
    # A version script keeps even the weak template instances of the standard library private.
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined -Wl,--as-needed)
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
  set_property(GLOBAL APPEND PROPERTY WV_DELIVERABLES ${name})
endfunction()
