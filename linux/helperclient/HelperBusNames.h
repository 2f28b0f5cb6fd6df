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

// Method signatures. Open(path, exclusive) -> (refusal, detail, reason, opened, error);
// PassThrough(cdb, direction, transfer length, timeout, data) -> (refusal, detail, reason,
// carried out, SCSI status, transferred, data in); Close(); BeginUpdate(path) -> (begun,
// held, refusal); EndUpdate().
inline constexpr const char* kOpenIn = "sb";
inline constexpr const char* kOpenOut = "yusbi";
inline constexpr const char* kPassThroughIn = "ayyuuay";
inline constexpr const char* kPassThroughOut = "yusbyuay";
inline constexpr const char* kBeginUpdateIn = "s";
inline constexpr const char* kBeginUpdateOut = "bbs";
