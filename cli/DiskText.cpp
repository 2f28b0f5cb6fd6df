/*
 * Builds the texts by which a disk is shown, from the raw label up: the label is tidied, then
 * given its bus prefix, then set behind the path.
 */
#include "cli/DiskText.h"

#include <algorithm>

#include "cli/PrintableText.h"
#include "ui/DeviceListRefresh.h"

namespace {

constexpr std::size_t kVendorLength = 8;  // INQUIRY bytes 8..15, the label's start

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // Some character is not a blank here, so the second search succeeds: "  R9 " gives first 2,
    // last 3, length 2.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string TidyLabel(const std::string& label) {
    const std::string_view text(label);
    const std::string vendor = Trimmed(text.substr(0, kVendorLength));
    // The start is capped because substr throws when it lies past the end; a label of 5 bytes
    // gives an empty product.
    const std::string product = Trimmed(text.substr(std::min(kVendorLength, text.size())));
    if (vendor.empty() || product.empty()) {
        return vendor + product;
    }
    return vendor + " " + product;
}

const char* BusKey(DiskBus bus) {
    switch (bus) {
        case DiskBus::Ieee1394:
            return "1394";
        case DiskBus::Uasp:
            return "uas";
        case DiskBus::Usb:
            break;
    }
    return "usb";
}

std::string DeviceText(const DiskRow& row) {
    const std::string label = TidyLabel(row.label);
    // Without a label the bus prefix is left out too, which lets Named show the path alone.
    return label.empty() ? std::string() : Printable(BusPrefix(row.bus) + label);
}

std::string Named(const DiskRow& row) {
    const std::string device = DeviceText(row);
    return Printable(row.path) + (device.empty() ? "" : " (" + device + ")");
}
