# The layer check: a build step that scans the core's includes (CheckLayerIncludes.cmake) and
# fails the build on one that runs from a lower layer to a higher one. Every core library
# waits for it; it runs again whenever a file of the core changes.
include(${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake)

set(fw_layer_sources "")
foreach(layer IN LISTS FW_LAYERS)
  file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/${layer}/*.h" "${PROJECT_SOURCE_DIR}/${layer}/*.cpp")
  list(APPEND fw_layer_sources ${layer_sources})
endforeach()

set(fw_layer_stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(
  OUTPUT ${fw_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${fw_layer_stamp}
          -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake
  DEPENDS ${fw_layer_sources} ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake
          ${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake
  COMMENT "Checking that no include runs against the layers"
  VERBATIM)
add_custom_target(fw_layer_check ALL DEPENDS ${fw_layer_stamp})

# fw_check_layer(<target>): <target> is built only after the layer check has passed.
function(fw_check_layer target)
  add_dependencies(${target} fw_layer_check)
endfunction()
