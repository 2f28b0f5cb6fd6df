# The layers of the portable core and the folders each one may include from. The folders of the
# ports, the simulator, the programs and the tests are above every layer: the core includes
# none of them.
set(FW_LAYERS platform device resources update ui trace lock)
set(FW_LAYER_USES_platform platform)
set(FW_LAYER_USES_device platform device)
set(FW_LAYER_USES_resources platform resources)
set(FW_LAYER_USES_update platform device update)
set(FW_LAYER_USES_ui platform device resources update ui)
# Traces of a run sit on the device layer; the start-up lock step on the ports alone.
set(FW_LAYER_USES_trace platform device trace)
set(FW_LAYER_USES_lock platform lock)
set(FW_ABOVE_THE_CORE sim linux win32 app tests bench)
