/*
 * Opens a trace destination for writing and leaves existing contents alone until the handle has
 * shown what it is. Open first tries to create the path; when that fails, it inspects what is
 * there through a handle without data access, lets ActionForTraceTarget decide, reopens for
 * writing and compares the two looks. Only then is an old file emptied. Refusals and system errors
 * come back as an OpenedTrace with an error text, while a success carries a HandleOutput that owns
 * the handle until Close or destruction.
 */
#include "win32/Win32TraceFileOpener.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace {

constexpr DWORD kLookShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns one file handle. Empty is INVALID_HANDLE_VALUE, which CreateFileW returns on failure, so
// its result can be wrapped directly and tested with operator bool.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The caller takes over closing the handle; the destructor then finds nothing to close.
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Turns an error code into text that fits inside a longer message. The system allocates the
// buffer, hence LocalFree, and its trailing stop and line break are stripped: "Access is
// denied.\r\n" becomes "Access is denied". Without a system text the result is "error " and the
// number.
std::string SystemError(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : "";
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// Converts in two passes, one for the length and one to fill the string. An empty path or a failed
// conversion gives an empty string, which Open reports as an invalid name.
std::wstring Wide(const std::string& path) {
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        (void)::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                    wide.data(), size);
    }
    return wide;
}

// What `handle` is, and the file's identity where it has one.
struct Looked {
    TraceTargetKind kind = TraceTargetKind::Other;
    std::optional<BY_HANDLE_FILE_INFORMATION> info;
};

// Only a disk handle is asked for file information. If that call fails, both the attributes and
// the identity stay empty, and the kind becomes Other.
Looked Look(HANDLE handle, bool namesNull) {
    Looked looked;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = ::GetFileType(handle);
    std::optional<std::uint32_t> attributes;
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) != 0) {
        looked.info = info;
        attributes = info.dwFileAttributes;
    }
    looked.kind = Win32TraceTargetKind(type, attributes, namesNull);
    return looked;
}

// Files match by volume serial number and both halves of the file index. When neither look has an
// identity, as with a pipe, equal kinds are enough.
bool SameFile(const Looked& a, const Looked& b) {
    if (a.kind != b.kind || a.info.has_value() != b.info.has_value()) {
        return false;
    }
    return !a.info || (a.info->dwVolumeSerialNumber == b.info->dwVolumeSerialNumber &&
                       a.info->nFileIndexHigh == b.info->nFileIndexHigh &&
                       a.info->nFileIndexLow == b.info->nFileIndexLow);
}

// SetEndOfFile cuts at the current position, so the pointer has to be moved to the start first.
bool EmptyFile(HANDLE handle) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 &&
           ::SetEndOfFile(handle) != 0;
}

class HandleOutput : public TraceOutput {
public:
    explicit HandleOutput(UniqueHandle handle) : handle_(std::move(handle)) {}

    bool Write(const char* data, std::size_t size, std::string& error) override {
        while (size != 0) {
            // WriteFile takes a 32-bit count, so larger data goes out in pieces: 5368709120 bytes
            // become 4294967295 and then 1073741825, if each write completes. A shorter write
            // continues from where it stopped.
            const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
            DWORD written = 0;
            // Zero bytes written counts as a failure, since the loop would otherwise never end.
            if (::WriteFile(handle_.get(), data, chunk, &written, nullptr) == 0 || written == 0) {
                error = SystemError(::GetLastError());
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }
    bool Close(std::string& error) override {
        // Ownership is released before closing, so the destructor does not close the handle again,
        // even when CloseHandle fails.
        if (::CloseHandle(handle_.Release()) == 0) {
            error = SystemError(::GetLastError());
            return false;
        }
        return true;
    }

private:
    UniqueHandle handle_;
};

OpenedTrace Failure(std::string error) {
    OpenedTrace failed;
    failed.error = std::move(error);
    return failed;
}

OpenedTrace Opened(UniqueHandle handle, TraceTargetKind kind) {
    OpenedTrace opened;
    opened.target.kind = kind;
    opened.output = std::make_unique<HandleOutput>(std::move(handle));
    return opened;
}

}  // namespace

TraceTargetKind Win32TraceTargetKind(std::uint32_t fileType,
                                     std::optional<std::uint32_t> attributes,
                                     bool namesNullDevice) {
    switch (fileType) {
        case FILE_TYPE_PIPE:
            return TraceTargetKind::Pipe;
        case FILE_TYPE_CHAR:
            return namesNullDevice ? TraceTargetKind::NullDevice : TraceTargetKind::CharacterDevice;
        case FILE_TYPE_DISK:
            if (!attributes) {
                return TraceTargetKind::Other;
            }
            // Tested before the directory bit because a junction carries both attributes and must
            // be reported as a reparse point.
            if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                return TraceTargetKind::ReparsePoint;
            }
            if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return TraceTargetKind::Directory;
            }
            return (*attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? TraceTargetKind::CharacterDevice
                                                              : TraceTargetKind::File;
        default:
            return TraceTargetKind::Other;
    }
}

OpenedTrace Win32TraceFileOpener::Open(const std::string& path, ExistingTrace existing) {
    if (NamesWindowsDevice(path)) {
        return Failure(TraceTargetRefusal(path, TraceTargetKind::DevicePath));
    }
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        return Failure(TraceCreateFailure(path, SystemError(ERROR_INVALID_NAME)));
    }
    const bool namesNull = NamesWindowsNullDevice(path);
    // CREATE_NEW never opens an existing file, so this attempt cannot damage one. Sharing only
    // reads lets others follow the trace while it is written, but not write to it.
    UniqueHandle created(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (created) {
        const Looked looked = Look(created.get(), namesNull);
        if (ActionForTraceTarget(looked.kind, false, existing) == TraceTargetAction::Refuse) {
            return Failure(TraceTargetRefusal(path, looked.kind));
        }
        return Opened(std::move(created), looked.kind);
    }
    // Saved at once, because the calls that follow overwrite the thread's last error.
    const DWORD createError = ::GetLastError();
    // Something may be there (a link too): looked at with no access to its data, without
    // following a link; a directory opens only with backup semantics.
    UniqueHandle look(
        ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kLookShare, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // With nothing to look at, the create error is the useful one, for example a missing folder.
    if (!look) {
        return Failure(TraceCreateFailure(path, SystemError(createError)));
    }
    const Looked looked = Look(look.get(), namesNull);
    look.Reset();
    const TraceTargetAction action = ActionForTraceTarget(looked.kind, true, existing);
    if (action == TraceTargetAction::Refuse) {
        return Failure(TraceTargetRefusal(path, looked.kind));
    }
    // Only an "already exists" error leads on to reopening; any other, such as denied access, is
    // reported, but after a refusal has had its chance.
    if (createError != ERROR_FILE_EXISTS && createError != ERROR_ALREADY_EXISTS) {
        return Failure(TraceCreateFailure(path, SystemError(createError)));
    }
    // OPEN_EXISTING rather than a truncating mode keeps the old contents until the identity check
    // below has passed.
    UniqueHandle opened(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened) {
        return Failure(TraceCreateFailure(path, SystemError(::GetLastError())));
    }
    // The path may lead to something else by the second open, so the new handle is compared with
    // the earlier look.
    if (!SameFile(looked, Look(opened.get(), namesNull))) {
        return Failure(TraceRefusal(path, "it changed while it was being opened"));
    }
    // Emptied only now that the handle shows the file the user replaces.
    if (action == TraceTargetAction::Empty && !EmptyFile(opened.get())) {
        return Failure(TraceCreateFailure(path, SystemError(::GetLastError())));
    }
    return Opened(std::move(opened), looked.kind);
}
