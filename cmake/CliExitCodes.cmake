# The command-line program's exit codes for its manual page, read from the one table in
# cli/ExitCode.h (one row per line, row i being code i): fw_cli_exit_status_roff(<var>) sets
# <var> to the roff of the EXIT STATUS section's entries. A change to the table configures
# again.
function(fw_cli_exit_status_roff out_var)
  set(header ${PROJECT_SOURCE_DIR}/cli/ExitCode.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} rows REGEX "^ *ExitCodeMeaning\\{ExitCode::[A-Za-z]+, \".*\"\\},$")
  set(roff "")
  set(code 0)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ *ExitCodeMeaning\\{ExitCode::[A-Za-z]+, \".*\"\\},$")
      message(FATAL_ERROR "${header}: a row of the exit codes that cannot be read: ${row}")
    endif()
    string(REGEX REPLACE "^ *ExitCodeMeaning\\{ExitCode::[A-Za-z]+, \"(.*)\"\\},$" "\\1" meaning
           "${row}")
    # First letter up, a full stop, and hyphens as roff wants them in options.
    string(SUBSTRING "${meaning}" 0 1 first)
    string(SUBSTRING "${meaning}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(REPLACE "-" "\\-" rest "${rest}")
    string(APPEND roff ".TP\n.B ${code}\n${first}${rest}.\n")
    math(EXPR code "${code} + 1")
  endforeach()
  if(code EQUAL 0)
    message(FATAL_ERROR "no exit code rows found in ${header}")
  endif()
  string(REGEX REPLACE "\n$" "" roff "${roff}")
  set(${out_var} "${roff}" PARENT_SCOPE)
endfunction()
