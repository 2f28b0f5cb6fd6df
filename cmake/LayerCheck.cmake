# The layer check: a build step that scans the includes of every folder of sources
# (CheckLayerIncludes.cmake) and fails the build on one that its folder's rule does not allow,
# or on a folder without a rule. Every core library waits for it; it runs again whenever a
# source changes, and the build configures again when a folder or a source appears.
include(${CMAKE_CURRENT_LIST_DIR}/LayerSources.cmake)

fw_layer_source_folders(fw_layer_folders ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS)

set(fw_layer_stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(
  OUTPUT ${fw_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${fw_layer_stamp}
          -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake
  DEPENDS ${fw_layer_folders_FILES} ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake
          ${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake ${CMAKE_CURRENT_LIST_DIR}/LayerSources.cmake
  COMMENT "Checking that no include runs against the layers"
  VERBATIM)
add_custom_target(fw_layer_check ALL DEPENDS ${fw_layer_stamp})

# fw_check_layer(<target>): <target> is built only after the layer check has passed.
function(fw_check_layer target)
  add_dependencies(${target} fw_layer_check)
endfunction()
