# The layers of the portable core and the folders each one may include from. The folders of the
# ports, the simulator, the programs and the tests are above every layer: the core includes
# none of them.
set(FW_LAYERS platform device resources update ui)
set(FW_LAYER_USES_platform platform)
set(FW_LAYER_USES_device platform device)
set(FW_LAYER_USES_resources platform resources)
set(FW_LAYER_USES_update platform device update)
set(FW_LAYER_USES_ui platform device resources update ui)
set(FW_ABOVE_THE_CORE sim linux win32 app tests bench)
