# Runs the layer check on trees written here: the check passes a tree that keeps the layers
# and fails one with an include that runs upwards, naming the file.
cmake_minimum_required(VERSION 3.25)

# check_tree(<name> <expect: pass|fail> <file> <line> ...): a tree of the given files, each
# holding the one line, checked.
function(check_tree name expect)
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args file line)
    file(WRITE ${tree}/${file} "${line}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed a tree that keeps the layers:\n${errors}")
  elseif(expect STREQUAL "fail")
    if(status EQUAL 0)
      message(FATAL_ERROR "${name}: the check passed an upward include")
    endif()
    list(GET ARGN 0 bad_file)
    string(FIND "${errors}" "${bad_file}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the failure does not name ${bad_file}:\n${errors}")
    endif()
  endif()
endfunction()

check_tree(downward pass
  ui/Form.cpp "#include \"update/Engine.h\""
  update/Engine.h "#include \"device/Commands.h\""
  device/Commands.h "#include \"platform/Io.h\""
  resources/Layout.cpp "#include <cstdint>"
  ui/Form.h "#include \"resources/Layout.h\"")
check_tree(device_uses_update fail device/Commands.cpp "#include \"update/Engine.h\"")
check_tree(update_uses_ui fail update/Engine.cpp "#include \"ui/fwupdate_main.h\"")
check_tree(resources_uses_device fail resources/Layout.h "#include \"device/Commands.h\"")
check_tree(core_uses_simulator fail ui/Form.cpp "#include \"sim/SimBridge.h\"")
check_tree(core_uses_a_port fail device/Io.cpp "#include <linux/scsi/SgIoDeviceIo.h>")
check_tree(platform_uses_device fail platform/DeviceIo.h "  #  include \"device/IDEAccess.h\" // indented")
