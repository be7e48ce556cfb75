# Run by ctest with -DCASE=unknown|unused -DWORK=<folder>: the page script
# generator must stop at a placeholder it has no value for, and at a value
# that no script uses, rather than build a script that silently misses.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PageScripts.cmake)
file(WRITE ${WORK}/known.js "const name = '@KNOWN@';\n")
file(WRITE ${WORK}/unknown.js "const name = '@KNOWN@' + '@NOPE@';\n")
if(CASE STREQUAL "unknown")
  webcrate_page_scripts(${WORK}/out.cpp NAME KNOWN kKnown known SCRIPT kScript ${WORK}/unknown.js)
elseif(CASE STREQUAL "unused")
  webcrate_page_scripts(${WORK}/out.cpp NAME KNOWN kKnown known NAME SPARE kSpare spare SCRIPT kScript ${WORK}/known.js)
else()
  webcrate_page_scripts(${WORK}/out.cpp NAME KNOWN kKnown known SCRIPT kScript ${WORK}/known.js)
  file(READ ${WORK}/out.cpp made)
  if(NOT made MATCHES "kScript = R\"webcrate_js\\(const name = 'known';")
    message(FATAL_ERROR "the placeholder was not filled:\n${made}")
  endif()
  message(STATUS "filled")
endif()
