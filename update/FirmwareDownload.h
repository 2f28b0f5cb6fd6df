// Writes the embedded firmware image into a bridge with WRITE BUFFER, reads the bridge's
// buffer back with READ BUFFER and compares, with a second attempt when the first fails.
// A bridge running from its boot ROM first gets the ROM loader image.
#pragma once

#include <cstdint>
#include <span>

#include "device/IDEAccess.h"
#include "platform/ResourceStore.h"
#include "platform/UiHost.h"
#include "update/UpdateFailure.h"
#include "update/UpdateObserver.h"

// Buffers and sizes.
inline constexpr std::uint32_t kImageBufferSize = 524288;     // the largest image the tool takes
inline constexpr std::uint32_t kPieceSize = 1024;             // every buffer transfer
inline constexpr std::uint32_t kImageDownloadLength = 66560;  // image bytes a download carries
inline constexpr std::uint32_t kImageSizeGranule = 256;       // image size rounding (R)
inline constexpr std::uint32_t kTransferGranule = 512;        // transfer total rounding (T)
inline constexpr std::uint32_t kRomLoaderSize = 65536;

// The verified span: bytes [0, 512) and [1024, 66560) of the image.
inline constexpr std::uint32_t kUnverifiedBegin = 512;
inline constexpr std::uint32_t kUnverifiedEnd = 1024;
inline constexpr std::uint32_t kVerifiedEnd = 66560;

inline constexpr int kUpdateAttempts = 2;
inline constexpr int kRomWriteTries = 3;
inline constexpr std::uint32_t kLoaderSettleMs = 2000;      // after the loader download
inline constexpr std::uint32_t kLoaderStartSettleMs = 500;  // after each SetNvram sub-code 3

// READ BUFFER / WRITE BUFFER on the bridge's firmware buffer.
inline constexpr std::uint8_t kFirmwareBufferId = 0;
inline constexpr std::uint8_t kWriteBufferModeActivate = 0x06;      // the ROM loader
inline constexpr std::uint8_t kWriteBufferModeSaveDeferred = 0x0E;  // firmware pieces
inline constexpr std::uint8_t kBoundaryPieces = 0x0A;               // offsets in multiples of 1024
inline constexpr std::uint8_t kBoundaryOffsetZero = 0xFF;           // only offset 0: boot ROM
inline constexpr std::uint32_t kRomDescriptorCapacity = 0xC400;
inline constexpr std::uint8_t kSetNvramStartLoader = kSetNvramSubCodeStartLoader;  // no data
inline constexpr std::uint32_t kBridgeInfoDownloadMode = 6;  // info byte; 0 means boot ROM

class FirmwareDownload {
public:
    // `images` holds the firmware and loader images; `ui` pumps messages between pieces.
    FirmwareDownload(IDEAccess& ide, const ResourceStore& images, UiHost& ui)
        : ide_(ide), images_(images), ui_(ui), observer_(&NoObserver()) {}

    // Who is told of the phases, pieces and failed attempts; none when null.
    void SetObserver(UpdateObserver* observer);
    // The attempt UpdateFirmware made last, counted from 1.
    int Attempt() const { return attempt_; }

    // Loads the firmware image, writes it to the bridge behind `path` and verifies it.
    // 1 when written and verified, 0 otherwise. Nothing is sent unless the image loads with
    // a size from 66,560 bytes up to the image buffer. A device that would not open before
    // any write reached the port fails with CannotOpen.
    int UpdateFirmware(const char* path);

    // One download of `image` (the image buffer). `length` image bytes must reach the
    // bridge (the caller passes 66,560); a bridge whose buffer takes fewer, or more than
    // `image` holds, is refused before anything is written, and so is one whose buffer the
    // read-back of `readBackLength` bytes that follows could not verify. 1 when every piece
    // was accepted.
    int DownloadFirmware(const char* path, std::span<const std::uint8_t> image,
                         std::uint32_t length, bool romMode, std::uint32_t readBackLength);

    // Reads the bridge's buffer back into `destination` (`destinationLength` bytes, the rest
    // beyond the buffer's capacity zero). 1 when every piece was read in full.
    int ReadBackFirmware(const char* path, std::uint8_t* destination,
                         std::uint32_t destinationLength);

    // Why the last of the three operations above failed; no reason after a success.
    const UpdateFailure& Failure() const { return failure_; }

private:
    static UpdateObserver& NoObserver();
    // UpdateFirmware's own work: the image loaded, both attempts; a refused open is DeviceGone.
    int WriteAndVerify(const char* path);

    struct Descriptor {
        std::uint8_t boundary = 0;
        std::uint32_t capacity = 0;
    };
    // Reads the descriptor and checks its boundary byte; 1 when it was read in full and
    // matches `boundary`.
    int ReadDescriptor(const char* path, std::uint8_t boundary, Descriptor& descriptor);
    // Checks that the capacity can be written from `available` image bytes and read back.
    int CheckCapacity(std::uint32_t capacity, std::uint32_t length, std::size_t available,
                      std::uint32_t readBackLength);
    int DownloadFromRom(const char* path, std::span<const std::uint8_t> image, std::uint32_t length,
                        std::uint32_t readBackLength);
    // Sends `total` bytes of `data` in pieces at their own offsets; 1 when all were accepted.
    int WritePieces(const char* path, const std::uint8_t* data, std::uint32_t total,
                    bool pumpMessages);

    // Clears the reason at the start of an operation.
    void Begin();
    // Records the reason of a failure and returns 0.
    int Fail(UpdateFailureReason reason, std::uint32_t detail = 0, bool romLoader = false);

    IDEAccess& ide_;
    const ResourceStore& images_;
    UiHost& ui_;
    UpdateObserver* observer_;
    int attempt_ = 1;
    UpdateFailure failure_;
    std::uint32_t refusedOpensAtBegin_ = 0;
};
