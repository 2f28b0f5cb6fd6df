/*
 * Maps a raw CDB to the simulated command it stands for, and a command to a printable name.
 * Standard commands and some vendor ones are told apart by opcode alone; the 0xDF and 0xFF
 * families need further bytes. Anything unmatched becomes Unknown, which SimBridge::Execute
 * refuses with CHECK CONDITION.
 */
#include "sim/SimCommand.h"

SimCommand ClassifyCdb(const std::uint8_t* cdb, std::size_t cdbLength) {
    // Must come first, since an empty CDB has no opcode byte to read.
    if (cdbLength == 0) {
        return SimCommand::Unknown;
    }
    switch (cdb[0]) {
        case 0x12:
            return SimCommand::Inquiry;
        case 0x03:
            return SimCommand::RequestSense;
        case 0x3C:
            return SimCommand::ReadBuffer;
        case 0x3B:
            return SimCommand::WriteBuffer;
        case 0xE0:
            return SimCommand::BridgeInfo;
        case 0xFE:
            return SimCommand::BridgeInfoAlt;
        case 0xB5:
            return SimCommand::VendorB5;
        default:
            break;
    }
    // The remaining families are selected by bytes up to index 11, so a shorter CDB is Unknown.
    // SimBridge's NVRAM and xdata handling also relies on this when it reads address bytes up to
    // index 10.
    if (cdbLength < 12) {
        return SimCommand::Unknown;
    }
    if (cdb[0] == 0xDF) {
        switch (cdb[11]) {
            case 0xFF:
                return SimCommand::BridgeId;
            case 0xFA:
                return SimCommand::GetNvram;
            case 0xFB:
                return SimCommand::SetNvram;
            case 0xFD:
                return SimCommand::ReadXdata;
            default:
                return SimCommand::Unknown;
        }
    }
    // Here byte 2 selects, once byte 1 is 0x04: FF 04 23 is FlashType, while FF 05 23 is Unknown.
    if (cdb[0] == 0xFF && cdb[1] == 0x04) {
        switch (cdb[2]) {
            case 0x12:
                return SimCommand::BusyStatus;
            case 0x15:
                return SimCommand::FlashId;
            case 0x23:
                return SimCommand::FlashType;
            case 0x30:
                return SimCommand::ChipName;
            default:
                return SimCommand::Unknown;
        }
    }
    return SimCommand::Unknown;
}

const char* CommandName(SimCommand command) {
    switch (command) {
        case SimCommand::Inquiry:
            return "INQUIRY";
        case SimCommand::RequestSense:
            return "REQUEST_SENSE";
        case SimCommand::ReadBuffer:
            return "READ_BUFFER";
        case SimCommand::WriteBuffer:
            return "WRITE_BUFFER";
        case SimCommand::BridgeInfo:
            return "BRIDGE_INFO";
        case SimCommand::BridgeInfoAlt:
            return "BRIDGE_INFO_ALT";
        case SimCommand::BridgeId:
            return "BRIDGE_ID";
        case SimCommand::GetNvram:
            return "GET_NVRAM";
        case SimCommand::SetNvram:
            return "SET_NVRAM";
        case SimCommand::ReadXdata:
            return "READ_XDATA";
        case SimCommand::BusyStatus:
            return "BUSY_STATUS";
        case SimCommand::FlashId:
            return "FLASH_ID";
        case SimCommand::FlashType:
            return "FLASH_TYPE";
        case SimCommand::ChipName:
            return "CHIP_NAME";
        case SimCommand::VendorB5:
            return "VENDOR_B5";
        case SimCommand::Unknown:
            break;
    }
    // Reached for Unknown and for a value outside the enumerators, so the result is never null.
    return "UNKNOWN";
}
