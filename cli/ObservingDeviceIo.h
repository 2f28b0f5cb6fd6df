// A device I/O port that passes every request on to the platform's port and watches what
// goes by: which paths were opened and whether they could be, and each exchange of the
// update's kinds (pieces written and read back, the buffer descriptor, the NVRAM block), so
// that the program can show the update's progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"

enum class ExchangeKind : std::uint8_t {
    Descriptor,     // READ BUFFER, descriptor mode
    WritePiece,     // WRITE BUFFER of a firmware piece
    ReadBackPiece,  // READ BUFFER of a piece
    GetNvram,
    SetNvram,
    Other,
};

struct ObservedExchange {
    ExchangeKind kind = ExchangeKind::Other;
    bool ok = false;             // carried out, GOOD status, every byte moved
    std::uint32_t offset = 0;    // of a buffer piece
    std::uint32_t capacity = 0;  // of a descriptor that was read
};

class ExchangeListener {
public:
    virtual ~ExchangeListener() = default;
    virtual void OnExchange(const ObservedExchange& exchange) = 0;
};

// A path the program has tried to open, in the order first tried.
struct OpenedPath {
    std::string path;
    bool everOpened = false;  // at least one open succeeded
    bool lastOpenFailed = false;
};

class ObservingDeviceIo : public DeviceIo {
public:
    explicit ObservingDeviceIo(DeviceIo& inner) : inner_(inner) {}

    void SetListener(ExchangeListener* listener) { listener_ = listener; }
    const std::vector<OpenedPath>& Paths() const { return paths_; }
    void ForgetPaths() { paths_.clear(); }

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

private:
    OpenedPath& Record(const char* path);

    DeviceIo& inner_;
    ExchangeListener* listener_ = nullptr;
    std::vector<OpenedPath> paths_;
    std::size_t lastOpened_ = 0;  // the entry of the latest open: most opens repeat it
};

// Paths compare without regard to ASCII case, as the core's device paths do.
bool SamePath(std::string_view a, std::string_view b);
