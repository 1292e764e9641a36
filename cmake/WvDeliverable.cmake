# wv_add_deliverable(<name> SOURCES <files...> [EDITOR] [TEST_ONLY] [VERSION_SCRIPT <file>])
#
# Builds one plug-in: a shared library named exactly <name>.so / <name>.dll (no "lib" prefix) that
# exports getModuleProperties and makeModule and nothing else. EDITOR links the editor side of the
# runtime and the drawing layer.
# A test-only plug-in passes TEST_ONLY: it lands in WV_TEST_PLUGIN_DIR and is listed in
# WV_TEST_DELIVERABLES instead of the product list WV_DELIVERABLES. Its VERSION_SCRIPT may export
# set-up hooks beside the two entry points.
# It needs the targets wv_sdk2 and wv_sdk2_gui, WV_LIBRARY_ENTRY_SOURCE, WV_PLUGIN_DIR,
# WV_TEST_PLUGIN_DIR and WV_PLUGIN_UNDEFINED_ALLOWED; the export lists lie beside this file. The
# pack's build sets them up, and so does the installed package (wv_sdk2Config.cmake).
function(wv_add_deliverable name)
  cmake_parse_arguments(ARG "EDITOR;TEST_ONLY" "VERSION_SCRIPT" "SOURCES" ${ARGN})
  if(NOT ARG_VERSION_SCRIPT)
    set(ARG_VERSION_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES} ${WV_LIBRARY_ENTRY_SOURCE})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Only the two entry points leave a deliverable, whatever the project sets for its other targets.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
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
    # The toolchain links the compiler runtime statically. A product exports exactly the names of
    # the module definition file; a test-only plug-in exports what its sources mark for export
    # (set-up hooks, or a deliberately missing entry point).
    if(NOT ARG_TEST_ONLY)
      target_link_options(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.def)
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.def)
    endif()
  else()
    # A version script keeps even the weak template instances of the standard library private.
    target_link_options(${name} PRIVATE -Wl,--version-script=${ARG_VERSION_SCRIPT} -Wl,--as-needed)
    if(NOT WV_PLUGIN_UNDEFINED_ALLOWED)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
  if(ARG_TEST_ONLY)
    # Beside the product folder, finding the drawing layer there.
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${WV_TEST_PLUGIN_DIR}
      RUNTIME_OUTPUT_DIRECTORY ${WV_TEST_PLUGIN_DIR})
    if(NOT WIN32)
      set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/../plugins")
    endif()
    set_property(GLOBAL APPEND PROPERTY WV_TEST_DELIVERABLES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY WV_DELIVERABLES ${name})
  endif()
endfunction()
