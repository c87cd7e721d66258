# Writes a C++ header that holds SQL files as string literals, in the order given:
#   cmake -DOUT=<header> -DNAMESPACE=<namespace> -DNAME=<array name> "-DFILES=<a|b|c>" -P embed_sql.cmake
# The server has no Qt resources; its SQL is compiled in this way, so the program needs no files
# beside it.
string(REPLACE "|" ";" FILES "${FILES}")  # "|" stands between the names on the command line
if(NOT OUT OR NOT NAMESPACE OR NOT NAME OR NOT FILES)
  message(FATAL_ERROR "embed_sql.cmake needs OUT, NAMESPACE, NAME and FILES")
endif()
set(delimiter "tilvana_sql")
set(text "// Made by cmake/embed_sql.cmake from the .sql files named below; edit those, not this.\n#pragma once\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\ninline constexpr const char* ${NAME}[] = {\n")
foreach(file IN LISTS FILES)
  file(READ "${file}" sql)
  string(FIND "${sql}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's closing delimiter )${delimiter}\"")
  endif()
  get_filename_component(shown "${file}" NAME)
  string(APPEND text "    // ${shown}\n    R\"${delimiter}(${sql})${delimiter}\",\n")
endforeach()
string(APPEND text "};\n\n}  // namespace ${NAMESPACE}\n")
# Written only when it changed, so a build after touching nothing compiles nothing again.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
