// How the command-line program names a disk: its label without the padding of the INQUIRY
// fields, its bus as the window's list names it, its path and label together. The window's
// own list item keeps the label as the device sent it; only the program's text is tidied.
#pragma once

#include <string>

#include "ui/RefreshResult.h"

// The vendor (the label's first 8 bytes) and the product (the rest), each without its
// leading and trailing blanks, joined by one blank: "Tolvi R9 M.2 NVMe". Blanks inside a
// field stay as the device sent them.
std::string TidyLabel(const std::string& label);

// "usb", "uas" or "1394", for the JSON document.
const char* BusKey(DiskBus bus);

// The bus prefix of the window's list and the tidy label, "<<USB>> Tolvi R9 M.2 NVMe", made
// safe for a terminal; empty when the label is unknown.
std::string DeviceText(const DiskRow& row);

// "usbstor#/dev/sg2 (<<USB>> Tolvi R9 M.2 NVMe)", made safe for a terminal.
std::string Named(const DiskRow& row);
