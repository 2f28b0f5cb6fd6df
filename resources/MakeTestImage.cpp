// Writes a test image (resources/TestImage.h) to a file: make_test_image <file> [size].
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "resources/TestImage.h"

// Exits with 2 for bad arguments, before the output file is touched, and with 1 when the file
// cannot be opened or written.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        (void)std::fprintf(stderr, "usage: %s <file> [size]\n", argv[0]);
        return 2;
    }
    std::uint32_t size = kTestImageSize;
    if (argc == 3) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(argv[2], &end, 10);
        // No digits at all, as in "k", or anything after them, as in "12k", is refused. The bound
        // is checked before the value is narrowed to 32 bits.
        if (end == argv[2] || *end != '\0' || value > 0x7FFFFFFFul) {
            (void)std::fprintf(stderr, "%s: bad size '%s'\n", argv[0], argv[2]);
            return 2;
        }
        size = static_cast<std::uint32_t>(value);
    }
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        image[i] = TestImageByte(i);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose comes first in the condition so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) {
        (void)std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
