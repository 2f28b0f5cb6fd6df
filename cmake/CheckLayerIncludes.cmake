# Fails when a file of a core layer includes a header of a folder its layer may not use.
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P CheckLayerIncludes.cmake
# On success touches STAMP, when given.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake)

set(project_folders ${FW_LAYERS} ${FW_ABOVE_THE_CORE})
set(violations "")
foreach(layer IN LISTS FW_LAYERS)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/.*" "\\1" folder
                           "${line}")
      if(folder IN_LIST project_folders AND NOT folder IN_LIST FW_LAYER_USES_${layer})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND violations "\n  ${shown}: ${line} (${layer} may use: "
                                 "${FW_LAYER_USES_${layer}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "An include runs against the layers:${violations}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
