/*
 * Serialises the two blobs byte by byte, which keeps them little-endian and free of padding on any
 * machine. Both builders take the same path: a magic, a zero where the length belongs, the counts,
 * the payload, and last Finish, which patches the length. The writer checks nothing, so the counts
 * in a header must match what is appended after it.
 */
#include "tests/vm/gadget/FunctionFsDescriptors.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <utility>

namespace {

constexpr std::uint8_t kClassMassStorage = 0x08;
constexpr std::uint8_t kSubclassScsi = 0x06;
constexpr std::uint8_t kProtocolBulkOnly = 0x50;
constexpr std::uint8_t kInterfaceString = 1;
constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
// One interface and two endpoints; it has to change together with InterfaceAndEndpoints.
constexpr std::uint32_t kDescriptorsPerSpeed = 3;
constexpr std::size_t kLengthField = 4;  // the blob's length lives at bytes 4..7

class LittleEndianWriter {
public:
    void U8(std::uint32_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    void U16(std::uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(std::uint32_t value) {
        U16(value);
        U16(value >> 16);
    }
    void Text(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        U8(0);
    }
    // Writes the total length into its field and hands the bytes over.
    std::vector<std::uint8_t> Finish() {
        // The length covers the whole blob, header included. The descriptors take 20 bytes of
        // header and 23 for each speed, 66 in all, so bytes 4..7 become 42 00 00 00.
        const auto length = static_cast<std::uint32_t>(bytes_.size());
        for (std::size_t i = 0; i < 4; ++i) {
            bytes_[kLengthField + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

void InterfaceAndEndpoints(LittleEndianWriter& out, std::uint16_t packet) {
    out.U8(USB_DT_INTERFACE_SIZE);
    out.U8(USB_DT_INTERFACE);
    out.U8(0);  // interface number
    out.U8(0);  // alternate setting
    out.U8(2);  // endpoints
    out.U8(kClassMassStorage);
    out.U8(kSubclassScsi);
    out.U8(kProtocolBulkOnly);
    out.U8(kInterfaceString);
    // The addresses are 0x81 and 0x02. Their order decides which endpoint file is which, so
    // swapping them would break kBulkInFile and kBulkOutFile.
    for (const std::uint32_t address : {USB_DIR_IN | 1U, USB_DIR_OUT | 2U}) {
        out.U8(USB_DT_ENDPOINT_SIZE);
        out.U8(USB_DT_ENDPOINT);
        out.U8(address);
        out.U8(USB_ENDPOINT_XFER_BULK);
        out.U16(packet);
        out.U8(0);  // interval
    }
}

}  // namespace

std::vector<std::uint8_t> MassStorageDescriptors() {
    LittleEndianWriter out;
    out.U32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    out.U32(0);
    out.U32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    out.U32(kDescriptorsPerSpeed);
    out.U32(kDescriptorsPerSpeed);
    InterfaceAndEndpoints(out, kFullSpeedBulkPacket);
    InterfaceAndEndpoints(out, kHighSpeedBulkPacket);
    return out.Finish();
}

std::vector<std::uint8_t> MassStorageStrings(const std::string& interfaceName) {
    LittleEndianWriter out;
    out.U32(FUNCTIONFS_STRINGS_MAGIC);
    out.U32(0);
    out.U32(1);  // strings per language
    out.U32(1);  // languages
    out.U16(kLanguageEnglishUs);
    out.Text(interfaceName);
    return out.Finish();
}
