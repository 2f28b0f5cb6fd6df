/*
 * Copies the screen area under a window's client area until two copies in a row are identical,
 * then stores that copy as a bitmap file. Look fills a Picture, SaveClientPicture compares it with
 * the one before, and Write saves it once they agree. The capture and the file share one header
 * layout and one row size, so the pixel rows go from screen to disk without conversion.
 */
#include "tests/win32/smoke/ClientPicture.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kRowAlignment = 4;
constexpr int kSteadyLooks = 40;  // looks at most, kLookMs apart, until two agree
constexpr DWORD kLookMs = 100;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // top to bottom, each padded to kRowAlignment
};

// Rounds up to the next multiple of four, the row size a DIB and a BMP file both use: width 5
// needs 15 bytes and gets 16, width 4 needs 12 and stays at 12.
int RowBytes(int width) {
    return (width * kBytesPerPixel + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

BITMAPINFOHEADER HeaderFor(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = -height;  // top-down
    header.biPlanes = 1;
    header.biBitCount = kBytesPerPixel * 8;
    header.biCompression = BI_RGB;
    return header;
}

// Reads from the screen's DC, not the window's, so anything lying over the window is in the
// picture too.
bool Look(HWND window, Picture& picture) {
    RECT client;
    POINT origin{0, 0};
    if (GetClientRect(window, &client) == FALSE || ClientToScreen(window, &origin) == FALSE) {
        return false;
    }
    picture.width = client.right;
    picture.height = client.bottom;
    // This size also sets how many bytes are copied out of the bitmap below, so it has to match
    // the layout HeaderFor describes.
    picture.rows.assign(static_cast<std::size_t>(RowBytes(picture.width)) * picture.height, 0);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = HeaderFor(picture.width, picture.height);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory != nullptr && bitmap != nullptr) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y,
                    SRCCOPY) != FALSE;
        // GDI may batch its calls; the flush makes sure the copy has finished before the bits are
        // read directly.
        GdiFlush();
        if (ok) {
            const auto* from = static_cast<const std::uint8_t*>(bits);
            picture.rows.assign(from, from + picture.rows.size());
        }
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory, previous);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
    return ok;
}

bool Write(const Picture& picture, const char* path) {
    const BITMAPINFOHEADER header = HeaderFor(picture.width, picture.height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + picture.rows.size());
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                         std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                         std::fwrite(picture.rows.data(), picture.rows.size(), 1, out) == 1;
    // Closing comes first in the expression so that the file is closed even after a failed write;
    // its result also reports buffered data that could not be written.
    return std::fclose(out) == 0 && written;
}

}  // namespace

bool SaveClientPicture(HWND window, const char* path) {
    // The window's own painting reaches the screen a little after it is done.
    UpdateWindow(window);
    Picture last;
    if (!Look(window, last)) {
        return false;
    }
    // The look above counts as the first, so at most 39 more follow, after about 3.9 seconds of
    // sleeping in all. A window that keeps changing yields false and no file.
    for (int look = 1; look < kSteadyLooks; ++look) {
        Sleep(kLookMs);
        Picture now;
        if (!Look(window, now)) {
            return false;
        }
        if (now.width == last.width && now.height == last.height && now.rows == last.rows) {
            return Write(now, path);
        }
        last = std::move(now);
    }
    return false;
}
