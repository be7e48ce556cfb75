# The scripts webcrate runs in the browser, made into C++ string constants
# at configure time by one mechanism: each .js file may hold placeholders,
# @NAME@ (capitals, digits and _), each filled with a value given here; a
# value is a name (a C++ string constant as well, so the program and its
# scripts cannot disagree on it) or another script's filled text. A
# placeholder with no value, or a value no script uses, stops the build.
#
#   webcrate_page_scripts(<output.cpp>
#     [NAME <placeholder> <C++ constant> <text>]...
#     [PART <placeholder> <file.js>]...        # filled, then a value
#     [SCRIPT <C++ constant> <file.js>]...)    # filled, then written out
#
# The items are taken in order, so a PART comes before what uses it.

function(_webcrate_fill_script file out_text)
  file(READ ${file} text)
  string(REGEX MATCHALL "@[A-Z][A-Z0-9_]*@" found "${text}")
  list(REMOVE_DUPLICATES found)
  foreach(placeholder IN LISTS found)
    string(REGEX REPLACE "^@(.*)@$" "\\1" name "${placeholder}")
    if(NOT DEFINED _webcrate_value_${name})
      message(FATAL_ERROR "${file}: unknown placeholder ${placeholder}")
    endif()
    string(REPLACE "${placeholder}" "${_webcrate_value_${name}}" text "${text}")
    set_property(GLOBAL APPEND PROPERTY _webcrate_used_placeholders ${name})
  endforeach()
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

function(_webcrate_raw_string text out_literal)
  if(text MATCHES "\\)webcrate_js\"")
    message(FATAL_ERROR "a page script holds the end of its own C++ string: )webcrate_js\"")
  endif()
  set(${out_literal} "R\"webcrate_js(${text})webcrate_js\"" PARENT_SCOPE)
endfunction()

function(webcrate_page_scripts output)
  set_property(GLOBAL PROPERTY _webcrate_used_placeholders "")
  set(defined "")
  set(body "")
  set(depends "")
  set(rest ${ARGN})
  list(LENGTH rest left)
  while(left GREATER 0)
    list(POP_FRONT rest kind)
    if(kind STREQUAL "NAME")
      list(POP_FRONT rest placeholder constant value)
      set(_webcrate_value_${placeholder} "${value}")
      list(APPEND defined ${placeholder})
      string(APPEND body "const char* const ${constant} = \"${value}\";\n\n")
    elseif(kind STREQUAL "PART")
      list(POP_FRONT rest placeholder file)
      _webcrate_fill_script(${file} text)
      set(_webcrate_value_${placeholder} "${text}")
      list(APPEND defined ${placeholder})
      list(APPEND depends ${file})
    elseif(kind STREQUAL "SCRIPT")
      list(POP_FRONT rest constant file)
      _webcrate_fill_script(${file} text)
      _webcrate_raw_string("${text}" literal)
      string(APPEND body "const char* const ${constant} = ${literal};\n\n")
      list(APPEND depends ${file})
    else()
      message(FATAL_ERROR "webcrate_page_scripts: NAME, PART or SCRIPT expected, not ${kind}")
    endif()
    list(LENGTH rest left)
  endwhile()
  get_property(used GLOBAL PROPERTY _webcrate_used_placeholders)
  foreach(placeholder IN LISTS defined)
    if(NOT placeholder IN_LIST used)
      message(FATAL_ERROR "placeholder @${placeholder}@ is given a value but no page script holds it")
    endif()
  endforeach()
  # Written only when it changed, so that a reconfigure rebuilds nothing.
  file(WRITE ${output}.new
"// Made by the build (cmake/PageScripts.cmake) from the page scripts in
// src/capture/browser/; edit those.
#include \"capture/browser/Scripts.h\"

namespace webcrate::browser {

${body}}  // namespace webcrate::browser
")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
  if(CMAKE_PROJECT_NAME)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
  endif()
endfunction()
