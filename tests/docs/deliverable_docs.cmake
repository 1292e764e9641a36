# The documents that present every deliverable, checked against the build's one list:
#   docs/modules.md          a section "## <name>: <title>" and an index line "- [<name>](#<anchor>)"
#                            that points at it
#   docs/examples/<name>.json  an example patch with an instance of the deliverable
#   README.md, docs/lv2.md   a row "| `<name>` | ..." in the table of modules (of plug-ins)
#   docs/musicians-readme.txt  a section headed "<name in the host>  (<name>.dll)"
#
#   cmake -DWV_SOURCE_DIR=<tree> -DWV_DELIVERABLE_LIST=<build>/deliverables.txt
#         [-DWV_DELIVERABLE=<name>] -P deliverable_docs.cmake
# With WV_DELIVERABLE, checks that one deliverable has all of them; without, checks that each of
# them names a deliverable of the list, so that none outlives its module.
cmake_minimum_required(VERSION 3.25)
include(${WV_SOURCE_DIR}/cmake/WvModuleSections.cmake)

set(modules_doc ${WV_SOURCE_DIR}/docs/modules.md)
set(readme ${WV_SOURCE_DIR}/README.md)
set(lv2_doc ${WV_SOURCE_DIR}/docs/lv2.md)
set(guide ${WV_SOURCE_DIR}/docs/musicians-readme.txt)
set(examples ${WV_SOURCE_DIR}/docs/examples)

# The deliverable names that `regex` finds in `file`, one per matching line, in file order; the
# regex's first group is the name.
function(names_in file regex out)
  set(names)
  if(EXISTS ${file})
    file(STRINGS ${file} lines REGEX "${regex}")
    foreach(line ${lines})
      string(REGEX MATCH "${regex}" matched "${line}")
      list(APPEND names ${CMAKE_MATCH_1})
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(row_regex "^\\| `(vh_[a-z0-9_]+)` \\|")
set(guide_regex "^[^ ].*  \\((vh_[a-z0-9_]+)\\.dll\\)$")
set(index_regex "^- \\[(vh_[a-z0-9_]+)\\]\\(#")

wv_module_sections(${modules_doc} section_names section_anchors)
names_in(${modules_doc} "${index_regex}" index_names)
names_in(${readme} "${row_regex}" readme_names)
names_in(${lv2_doc} "${row_regex}" lv2_names)
names_in(${guide} "${guide_regex}" guide_names)

set(problems)

# Whether docs/examples/<name>.json parses and makes an instance of <name>.
function(check_example name)
  set(file ${examples}/${name}.json)
  if(NOT EXISTS ${file})
    set(problems ${problems} "docs/examples/${name}.json is missing: write an example patch"
      PARENT_SCOPE)
    return()
  endif()
  file(READ ${file} patch)
  string(JSON count ERROR_VARIABLE error LENGTH "${patch}" instances)
  if(error)
    set(problems ${problems} "docs/examples/${name}.json: no instances (${error})" PARENT_SCOPE)
    return()
  endif()
  set(found FALSE)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${patch}" instances ${i})
      string(JSON deliverable ERROR_VARIABLE error GET "${patch}" instances ${key} deliverable)
      if(deliverable STREQUAL name)
        set(found TRUE)
      endif()
    endforeach()
  endif()
  if(NOT found)
    set(problems ${problems} "docs/examples/${name}.json has no instance of ${name}" PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED WV_DELIVERABLE)
  set(name ${WV_DELIVERABLE})
  list(FIND section_names ${name} at)
  if(at EQUAL -1)
    list(APPEND problems "docs/modules.md has no section \"## ${name}: <title>\"")
  else()
    list(GET section_anchors ${at} anchor)
    file(STRINGS ${modules_doc} index REGEX "^- \\[${name}\\]\\(#${anchor}\\)")
    if(NOT index)
      list(APPEND problems
        "docs/modules.md's index has no line \"- [${name}](#${anchor}): ...\" for its section")
    endif()
  endif()
  check_example(${name})
  if(NOT name IN_LIST readme_names)
    list(APPEND problems "README.md's table of modules has no row \"| `${name}` | ...\"")
  endif()
  if(NOT name IN_LIST lv2_names)
    list(APPEND problems "docs/lv2.md's table of plug-ins has no row \"| `${name}` | ...\"")
  endif()
  if(NOT name IN_LIST guide_names)
    list(APPEND problems
      "docs/musicians-readme.txt has no section headed \"<name in the host>  (${name}.dll)\"")
  endif()
else()
  file(STRINGS ${WV_DELIVERABLE_LIST} listed)
  file(GLOB example_files RELATIVE ${examples} ${examples}/vh_*.json)
  string(REPLACE ".json" "" example_names "${example_files}")
  foreach(place
      "docs/modules.md's sections;section_names" "docs/modules.md's index;index_names"
      "docs/examples;example_names" "README.md's table;readme_names"
      "docs/lv2.md's table;lv2_names" "docs/musicians-readme.txt;guide_names")
    list(GET place 0 where)
    list(GET place 1 variable)
    foreach(name ${${variable}})
      if(NOT name IN_LIST listed)
        list(APPEND problems "${where} presents ${name}, which is no deliverable of the build")
      endif()
    endforeach()
  endforeach()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "deliverable_docs:\n  ${text}\n"
    "scripts/new-module.sh writes all of these for a new module (modules/README.md)")
endif()
