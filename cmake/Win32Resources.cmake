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
