// The names under which the privileged helper serves on the system bus, and the polkit
// actions it asks for.
#pragma once

inline constexpr const char* kHelperBusName = "com.korvant.FwUpdate1";
inline constexpr const char* kHelperObjectPath = "/com/korvant/FwUpdate1";
inline constexpr const char* kHelperInterface = "com.korvant.FwUpdate1";
inline constexpr const char* kHelperProgram = "korvant-fwupdate-helper";

// Reading the disks and bridges (INQUIRY and the command set's reads): yes for the user at the
// active seat, an administrator's password otherwise.
inline constexpr const char* kInspectAction = "com.korvant.fwupdate.inspect";
// One firmware update of one enclosure: an administrator's password, kept for a while.
inline constexpr const char* kUpdateAction = "com.korvant.fwupdate.update";

// Method signatures. Request(path, exclusive, cdb, direction, transfer length, timeout, data
// out) -> (refusal, detail, reason, opened, error, carried out, SCSI status, transferred, data
// in): the open, the request and the close in one call, the refusal that of the open where it
// was refused, else that of the request; BeginUpdate(path) -> (begun, held, refusal);
// EndUpdate(); Connect() -> (a socket of a direct connection).
inline constexpr const char* kRequestIn = "sbayyuuay";
inline constexpr const char* kRequestOut = "yusbibyuay";
inline constexpr const char* kBeginUpdateIn = "s";
inline constexpr const char* kBeginUpdateOut = "bbs";
