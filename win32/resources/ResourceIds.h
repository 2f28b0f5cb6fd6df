// Identifiers of the resources that the Windows programs carry, shared by the resource
// scripts and the code (the resource compiler reads only preprocessor definitions).
#ifndef FWTOOL_WIN32_RESOURCE_IDS_H
#define FWTOOL_WIN32_RESOURCE_IDS_H

// The program's icon: the window's and the task-bar button's.
#define FW_PROGRAM_ICON_ID 1

#endif
