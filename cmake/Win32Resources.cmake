# Resource scripts of the Windows build.
#
# fw_add_resource_object(<target> <template.rc.in> [<file>...]): an object library holding the
# resource script configured from the template (its @VARIABLES@ from the caller's scope). The
# resource compiler's dependency scan does not see the files a script names, so they are given
# here: a change to any of them rebuilds the script's object.
function(fw_add_resource_object target template)
  get_filename_component(name ${template} NAME_WLE)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}/${name})
  configure_file(${template} ${script} @ONLY)
  add_library(${target} OBJECT ${script})
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${ARGN}")
endfunction()

# fw_add_program_identity(<target> NAME <program> DESCRIPTION <text> MANIFEST <file>
#                         ICON <file.ico>): an object library with the identity of a program:
# its icon, its version information (the project's version, the product and the description
# Explorer shows) and its manifest.
function(fw_add_program_identity target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;DESCRIPTION;MANIFEST;ICON" "")
  set(FW_RESOURCE_IDS ${PROJECT_SOURCE_DIR}/win32/resources/ResourceIds.h)
  set(FW_ICON_FILE ${ARG_ICON})
  set(FW_MANIFEST_FILE ${ARG_MANIFEST})
  set(FW_PROGRAM_NAME ${ARG_NAME})
  set(FW_FILE_DESCRIPTION ${ARG_DESCRIPTION})
  set(FW_COMPANY "${FWTOOL_COMPANY}")
  set(FW_PRODUCT "${FWTOOL_PRODUCT}")
  set(FW_COPYRIGHT "${FWTOOL_COPYRIGHT}")
  set(version ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(JOIN version "," FW_VERSION_COMMAS)
  list(JOIN version "." FW_VERSION_DOTS)
  fw_add_resource_object(${target} ${PROJECT_SOURCE_DIR}/win32/resources/ProgramIdentity.rc.in
                         ${FW_RESOURCE_IDS} ${FW_ICON_FILE} ${FW_MANIFEST_FILE})
endfunction()
