#include "win32/Win32ImageFiles.h"

#include <cstdint>

#include "trace/TraceTarget.h"

namespace {

// Room for the program's path; a longer one is not guessed at.
constexpr DWORD kModulePathSize = 1024;
constexpr std::uint64_t kHighShift = 32;

// Closes the handle when it goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

ImageFileRead Problem(std::string problem) {
    ImageFileRead read;
    read.problem = std::move(problem);
    return read;
}

std::string Unreadable(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return "cannot be read (access denied)";
        case ERROR_SHARING_VIOLATION:
            return "cannot be read (another program holds it)";
        default:
            return "cannot be read (Windows error " + std::to_string(error) + ")";
    }
}

// The words of a failed open. A folder cannot be opened as a file at all; its attributes, read
// only for these words, say that it is one.
ImageFileRead OpenProblem(const std::string& path, DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return Problem("does not exist");
    }
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Problem("is a directory");
    }
    return Problem(Unreadable(error));
}

}  // namespace

std::string InstalledImagePath() {
    char module[kModulePathSize] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, module, kModulePathSize);
    if (length == 0 || length >= kModulePathSize) {
        return {};
    }
    std::string path(module, length);
    const std::size_t folderEnd = path.find_last_of("\\/");
    if (folderEnd == std::string::npos) {
        return {};
    }
    path.resize(folderEnd + 1);
    return path + kInstalledImageName;
}

ImageFileRead Win32ImageFiles::Read(const std::string& path, std::span<std::uint8_t> buffer) const {
    // A device is refused by its name: opening it would run the device's open.
    if (NamesWindowsDevice(path) || NamesWindowsNullDevice(path)) {
        return Problem("is not a regular file");
    }
    const FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return OpenProblem(path, ::GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(file.get(), &information) == 0 ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return Problem("is not a regular file");
    }
    const std::uint64_t size = static_cast<std::uint64_t>(information.nFileSizeHigh) << kHighShift |
                               information.nFileSizeLow;
    if (size > buffer.size()) {
        return Problem("is " + std::to_string(size) + " bytes, more than " +
                       std::to_string(buffer.size()));
    }
    // Read up to the buffer's end; one byte more means the file outgrew it.
    std::size_t total = 0;
    for (;;) {
        std::uint8_t extra = 0;
        const bool full = total == buffer.size();
        DWORD got = 0;
        const DWORD wanted = full ? 1 : static_cast<DWORD>(buffer.size() - total);
        if (::ReadFile(file.get(), full ? &extra : buffer.data() + total, wanted, &got, nullptr) ==
            0) {
            return Problem(Unreadable(::GetLastError()));
        }
        if (got == 0) {
            break;
        }
        if (full) {
            return Problem("is more than " + std::to_string(buffer.size()) + " bytes");
        }
        total += got;
    }
    ImageFileRead read;
    read.ok = true;
    read.size = static_cast<std::uint32_t>(total);
    return read;
}
