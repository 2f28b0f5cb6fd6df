# Every top-level folder of sources and the folders its files may include from. The check
# fails on a folder of sources that is not listed here, so a new one is placed before it builds.
#
# The layers of the portable core.
set(FW_LAYERS platform device resources update ui trace lock firewall)
set(FW_LAYER_USES_platform platform)
set(FW_LAYER_USES_device platform device)
set(FW_LAYER_USES_resources platform resources)
set(FW_LAYER_USES_update platform device update)
set(FW_LAYER_USES_ui platform device resources update ui)
# Traces of a run sit on the device layer; the start-up lock step on the ports alone.
set(FW_LAYER_USES_trace platform device trace)
set(FW_LAYER_USES_lock platform lock)
# The command firewall judges requests by the command set and by what the update writes.
set(FW_LAYER_USES_firewall platform device update firewall)

# Above the core. The command-line program's logic is portable: the core, and neither a port
# (the windows on screen are the ports') nor the simulator (which implements its ports).
set(FW_LAYER_USES_cli ${FW_LAYERS} cli)
set(FW_LAYER_USES_sim ${FW_LAYERS} cli sim)
# The platform ports, each on the core alone. The Linux ports carry no window (the Qt view is
# qt/'s), so the form's own layer is not theirs; the Windows port's window is part of it.
set(fw_core_but_ui ${FW_LAYERS})
list(REMOVE_ITEM fw_core_but_ui ui)
set(FW_LAYER_USES_linux ${fw_core_but_ui} linux)
set(FW_LAYER_USES_win32 ${FW_LAYERS} win32)
# SHA-256 from a library (libcrypto, or Windows' CNG): the port interface alone.
set(FW_LAYER_USES_digest platform digest)
# The Qt view is portable: the core, and no port (the program hands it what is the platform's).
set(FW_LAYER_USES_qt ${FW_LAYERS} qt)
# The programs' mains put the ports together.
set(FW_LAYER_USES_app ${FW_LAYERS} cli sim linux win32 qt app)
# The fuzz targets run the core and the command-line program on the simulator; the
# benchmarks too, and the platform ports whose cost they measure (a trace written to
# /dev/null through the real file opener). The tests reach everything but them.
set(FW_LAYER_USES_fuzz ${FW_LAYERS} cli sim fuzz)
set(FW_LAYER_USES_bench ${FW_LAYERS} cli sim linux win32 bench)
set(FW_LAYER_USES_tests ${FW_LAYERS} cli sim linux win32 qt app tests)

set(FW_FOLDERS ${FW_LAYERS} cli sim linux win32 digest qt app fuzz bench tests)
