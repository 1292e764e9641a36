# The sections of docs/modules.md, one per deliverable: a heading "## vh_name: title". Read by the
# one list of deliverables (its order and anchors) and by the documentation test, so both see the
# same sections; plain CMake, usable in script mode (cmake -P).

# The anchor a Markdown renderer gives a heading's text: lower case, the characters other than
# letters, digits, blanks, "_" and "-" dropped, blanks as "-".
function(wv_heading_anchor text out)
  string(TOLOWER "${text}" anchor)
  string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
  string(REPLACE " " "-" anchor "${anchor}")
  set(${out} "${anchor}" PARENT_SCOPE)
endfunction()

# The deliverables that have a section in `doc`, in the order of the sections, and each section's
# anchor; a file that does not exist has none.
function(wv_module_sections doc out_names out_anchors)
  set(names)
  set(anchors)
  if(EXISTS ${doc})
    file(STRINGS ${doc} headings REGEX "^## vh_[a-z0-9_]+: ")
    foreach(heading ${headings})
      string(REGEX REPLACE "^## (vh_[a-z0-9_]+): .*$" "\\1" name "${heading}")
      string(REGEX REPLACE "^## " "" text "${heading}")
      wv_heading_anchor("${text}" anchor)
      list(APPEND names ${name})
      list(APPEND anchors ${anchor})
    endforeach()
  endif()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_anchors} ${anchors} PARENT_SCOPE)
endfunction()
