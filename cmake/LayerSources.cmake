# What the layer check reads: the C++ sources of every top-level folder of the tree, except
# hidden folders and build trees (a folder that holds a CMakeCache.txt or a CMakeFiles folder,
# itself or up to two levels down, as build/<preset> and the folder of `cmake -B` do).
set(FW_LAYER_SOURCE_PATTERNS *.h *.hpp *.c *.cc *.cpp)
set(FW_BUILD_TREE_MARKS CMakeCache.txt CMakeFiles */CMakeCache.txt */CMakeFiles
                        */*/CMakeCache.txt */*/CMakeFiles)

# fw_layer_source_files(<out> <dir> [CONFIGURE_DEPENDS]): the sources under <dir>.
function(fw_layer_source_files out dir)
  list(TRANSFORM FW_LAYER_SOURCE_PATTERNS PREPEND "${dir}/" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE files ${ARGN} ${patterns})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# fw_layer_source_folders(<out> <source_dir> [CONFIGURE_DEPENDS]): the names of the top-level
# folders of <source_dir> that hold sources in <out>, their sources in <out>_FILES. With
# CONFIGURE_DEPENDS the build configures again when a folder or a source appears.
function(fw_layer_source_folders out source_dir)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${source_dir} ${ARGN} "${source_dir}/*")
  set(folders "")
  set(all_files "")
  foreach(name IN LISTS entries)
    set(dir ${source_dir}/${name})
    if(NOT IS_DIRECTORY ${dir} OR name MATCHES "^\\.")
      continue()
    endif()
    list(TRANSFORM FW_BUILD_TREE_MARKS PREPEND "${dir}/" OUTPUT_VARIABLE marks)
    file(GLOB found_marks LIST_DIRECTORIES true ${marks})
    if(found_marks)
      continue()
    endif()
    fw_layer_source_files(files ${dir} ${ARGN})
    if(files)
      list(APPEND folders ${name})
      list(APPEND all_files ${files})
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
  set(${out}_FILES ${all_files} PARENT_SCOPE)
endfunction()
