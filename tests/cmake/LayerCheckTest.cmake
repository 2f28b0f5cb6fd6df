# Runs the layer check on trees written here: the check passes a tree that keeps the layers
# and fails one with an include its folder's rule does not allow, naming the file, or with a
# folder of sources that has no rule.
cmake_minimum_required(VERSION 3.25)

# check_tree(<name> <expect: pass|fail> [NAMING <text>] <file> <line> ...): a tree of the given
# files, each holding the one line, checked. A failure must name <text>, by default the first
# file.
function(check_tree name expect)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAMING" "")
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  set(args ${arg_UNPARSED_ARGUMENTS})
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
      message(FATAL_ERROR "${name}: the check passed a tree that breaks the layers")
    endif()
    if(NOT DEFINED arg_NAMING)
      list(GET arg_UNPARSED_ARGUMENTS 0 arg_NAMING)
    endif()
    string(FIND "${errors}" "${arg_NAMING}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the failure does not name ${arg_NAMING}:\n${errors}")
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

# Above the core: what each folder uses today.
check_tree(above_the_core pass
  cli/Survey.cpp "#include \"ui/fwupdate_main.h\""
  cli/CliProgram.cpp "#include \"lock/StartupLock.h\""
  cli/Trace.cpp "#include \"trace/TraceSession.h\""
  sim/SimCliPorts.h "#include \"cli/CliPorts.h\""
  fuzz/CliRun.h "#include \"sim/SimCliPorts.h\""
  bench/cli/CliUpdateBench.cpp "#include \"cli/CliProgram.h\""
  linux/hotplug/UeventMonitor.cpp "#include \"linux/udev/UdevPtr.h\""
  linux/hotplug/HotplugMonitor.cpp "#include \"platform/WindowMessages.h\""
  linux/image/LinuxImageFiles.h "#include \"linux/user/InvokingUser.h\""
  digest/Sha256OpenSsl.cpp "#include \"platform/Sha256.h\""
  qt/MainWindow.h "#include \"ui/fwupdate_main.h\""
  app/linux/HotplugDeviceEvents.h "#include \"qt/DeviceEventSource.h\""
  app/cli/linux/main.cpp "#include \"linux/hotplug/UeventMonitor.h\""
  tests/qt/MainWindowTest.cpp "#include \"qt/QtUiHost.h\""
  tests/cli/linux/ConsoleTest.cpp "#include \"app/cli/linux/LinuxConsole.h\"")
check_tree(cli_uses_a_port fail cli/Wait.cpp "#include \"linux/hotplug/UeventMonitor.h\"")
check_tree(cli_uses_the_windows_port fail cli/Wait.cpp "#include <win32/Win32DeviceIo.h>")
check_tree(cli_uses_the_simulator fail cli/Survey.cpp "#include \"sim/SimBridge.h\"")
check_tree(cli_uses_a_program fail cli/CliProgram.cpp "#include \"app/cli/linux/LinuxConsole.h\"")
check_tree(fuzz_uses_a_port fail fuzz/CliRun.h "#include \"linux/scsi/SgIoDeviceIo.h\"")
check_tree(fuzz_uses_the_tests fail fuzz/CliRun.h "#include \"tests/support/SimFixture.h\"")
check_tree(sim_uses_a_port fail sim/SimHotplug.cpp "#include \"linux/hotplug/UeventMonitor.h\"")
check_tree(a_port_uses_a_program fail linux/hotplug/HotplugMonitor.cpp "#include \"app/demo/DemoDevices.h\"")
check_tree(a_port_uses_the_form fail linux/hotplug/UeventMonitor.cpp "#include \"ui/fwupdate_main.h\"")
check_tree(a_port_uses_the_view fail linux/hotplug/HotplugMonitor.h "#include \"qt/DeviceEventSource.h\"")
check_tree(the_digest_uses_the_engine fail digest/Sha256OpenSsl.cpp "#include \"update/ImageDigest.h\"")
check_tree(the_view_uses_a_port fail qt/QtUiHost.h "#include \"linux/hotplug/HotplugMonitor.h\"")
check_tree(the_view_uses_the_windows_port fail qt/MainWindow.cpp "#include <win32/Win32MainWindow.h>")
check_tree(the_view_uses_a_program fail qt/QtUiHost.cpp "#include \"app/demo/DemoDevices.h\"")
check_tree(the_view_uses_the_simulator fail qt/QtUiHost.cpp "#include \"sim/SimHotplug.h\"")

# Relative names are taken from the including file's folder, as the compiler looks there first.
check_tree(relative_within_a_folder pass
  bench/trace/TraceBench.cpp "#include \"../update/BenchEnclosure.h\""
  bench/update/BenchEnclosure.h "#include <memory>"
  ui/Form.cpp "#include \"sim/Local.h\""
  ui/sim/Local.h "#include <cstdint>")
check_tree(relative_up_a_layer fail device/Commands.cpp "#include \"../update/Engine.h\"")
check_tree(relative_from_a_subfolder fail
  cli/json/Writer.cpp "#include \"../../qt/MainWindow.h\"")
check_tree(dot_relative fail ui/Form.cpp "#include \"./../sim/SimBridge.h\"")
check_tree(relative_out_of_the_tree fail ui/Form.cpp "#include \"../../outside/Header.h\"")

# Every folder of sources has a rule; build trees and folders without sources need none.
check_tree(folder_without_a_rule fail NAMING "extras/:" extras/Tool.cpp "#include <cstdio>")
check_tree(build_trees_and_other_folders pass
  build/default/CMakeCache.txt "# a build tree"
  build/default/app/moc_Window.cpp "#include \"../../../app/Window.h\""
  docs/notes.md "#include \"sim/SimBridge.h\""
  ui/Form.h "#include <cstdint>")
