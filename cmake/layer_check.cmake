# Every include of the project's own headers points down the stack: a folder may include its own
# headers and those of the layers below it, never those above. Run as a test:
#   cmake -DSOURCE_DIR=<checkout> -P layer_check.cmake
# The link dependencies of the layers' libraries enforce the same order for code; this also
# catches a header-only include that would otherwise build.

set(stack core names platform i18n store audio services ui app screens)
# What each folder may include besides itself. audio and services sit side by side on the store.
set(allowed_core)
set(allowed_names core)
set(allowed_platform core)
set(allowed_i18n core platform)
set(allowed_store core platform i18n)
set(allowed_audio core platform i18n store)
set(allowed_services core names platform i18n store)
set(allowed_ui core names platform i18n store audio services)
set(allowed_app core names platform i18n store audio services ui)
set(allowed_screens core names platform i18n store audio services ui app)
set(allowed_server core names)
set(allowed_tools core)
# The game's program sits on top of everything: it builds the shell from the screen table.
set(allowed_app_main.cpp ${allowed_app} screens)

set(faults "")
foreach(folder IN LISTS stack ITEMS server tools)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(src IN LISTS sources)
    file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file
      endif()
      string(REGEX REPLACE "/.*$" "" target "${header}")
      if(target STREQUAL folder)
        continue()
      endif()
      list(FIND stack "${target}" in_stack)
      if(in_stack EQUAL -1 AND NOT target STREQUAL "server")
        continue()  # not one of the project's layers (a library's own folder)
      endif()
      get_filename_component(name "${src}" NAME)
      if(DEFINED allowed_${folder}_${name})
        list(FIND allowed_${folder}_${name} "${target}" ok)
      else()
        list(FIND allowed_${folder} "${target}" ok)
      endif()
      if(ok EQUAL -1)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${src}")
        string(APPEND faults "  ${rel} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that run up the stack:\n${faults}")
endif()
message(STATUS "every include points down the stack")
