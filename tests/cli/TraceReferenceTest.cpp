// An update's trace refers to the firmware image in place of holding it: no piece of the image
// is in the file, a read-back that differs keeps its bytes in full, and the trace plays back
// through the program against the image it carries.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CliRig.h"
#include "sim/ProgramTraceImage.h"
#include "sim/ReplayDeviceIo.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "trace/JsonLine.h"
#include "update/FirmwareDownload.h"
#include "update/ImageDigest.h"

namespace {

constexpr std::uint32_t kCorruptedByte = 4242;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The bytes of every "data" field of the trace that holds hexadecimal bytes.
std::vector<std::vector<std::uint8_t>> HexData(const std::string& text) {
    std::vector<std::vector<std::uint8_t>> data;
    constexpr std::string_view kField = "\"data\":\"";
    for (std::size_t at = text.find(kField); at != std::string::npos;
         at = text.find(kField, at + 1)) {
        const std::size_t begin = at + kField.size();
        const std::string_view value(text.data() + begin, text.find('"', begin) - begin);
        std::vector<std::uint8_t> bytes;
        if (ParseHex(value, bytes)) {
            data.push_back(std::move(bytes));
        }
    }
    return data;
}

// Whether any `kPieceSize` bytes in a row of `data` equal the image's somewhere.
bool HoldsAPieceOfTheImage(const std::vector<std::vector<std::uint8_t>>& data,
                           const TraceImage& image) {
    const auto view = [](const std::uint8_t* bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes), kPieceSize);
    };
    std::unordered_set<std::string_view> windows;
    for (std::size_t i = 0; i + kPieceSize <= image.bytes.size(); ++i) {
        windows.insert(view(image.bytes.data() + i));
    }
    for (const auto& bytes : data) {
        for (std::size_t i = 0; i + kPieceSize <= bytes.size(); ++i) {
            if (windows.count(view(bytes.data() + i)) != 0) {
                return true;
            }
        }
    }
    return false;
}

struct ReferenceCase {
    const char* name;
    std::function<void(SimBridge&)> fault;
    ExitCode code;
    std::size_t pieces;  // data fields of a whole piece kept in hexadecimal
};

const ReferenceCase kCases[] = {
    {"UpdateSucceeds", [](SimBridge&) {}, ExitCode::Success, 0},
    // Both attempts read the piece at 4096 back with one byte changed.
    {"ReadBackDiffersInOneByte",
     [](SimBridge& bridge) { bridge.corruptReadBackAt = kCorruptedByte; }, ExitCode::Failure, 2},
};

class CliTraceReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(CliTraceReference, HoldsNoPieceOfTheImageAndPlaysBack) {
    const TraceImage* image = ProgramTraceImage();
    ASSERT_NE(image, nullptr);
    const TempFolder folder;
    const std::string path = folder / "update.jsonl";
    {
        CliRig rig;
        GetParam().fault(*rig.Enclosure());
        ASSERT_EQ(rig.Run({"update", "--yes", "--trace", path}), Code(GetParam().code))
            << rig.console.err;
    }
    const std::string text = ReadFile(path);
    EXPECT_TRUE(text.starts_with(R"({"format":"korvant-fwupdate-trace","version":2,)"));
    EXPECT_NE(text.find("\"data\":\"sha256:" + Sha256Hex(image->digest) + "@1024\""),
              std::string::npos);

    const auto data = HexData(text);
    EXPECT_FALSE(HoldsAPieceOfTheImage(data, *image));
    // A piece read back with one byte changed is kept whole, the changed byte in it.
    std::size_t pieces = 0;
    for (const auto& bytes : data) {
        if (bytes.size() != kPieceSize) {
            continue;
        }
        ++pieces;
        const std::uint32_t at = kCorruptedByte % kPieceSize;
        const std::uint32_t piece = kCorruptedByte - at;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + at, image->bytes.begin() + piece));
        EXPECT_NE(bytes[at], image->bytes[kCorruptedByte]);
        EXPECT_TRUE(
            std::equal(bytes.begin() + at + 1, bytes.end(), image->bytes.begin() + piece + at + 1));
    }
    EXPECT_EQ(pieces, GetParam().pieces);

    std::string error;
    const auto replay = ReplayDeviceIo::Load(path, image, error);
    ASSERT_NE(replay, nullptr) << error;
    CliRig rig;
    rig.deviceIo = replay.get();
    rig.diskList = replay.get();
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(GetParam().code)) << rig.console.err;
    EXPECT_TRUE(replay->Finished()) << replay->Failure();
}

INSTANTIATE_TEST_SUITE_P(Runs, CliTraceReference, ::testing::ValuesIn(kCases), CaseName());

TEST(CliTraceReference, ATraceOfAnotherImageIsRefusedNamingItsDigest) {
    const TempFolder folder;
    const std::string path = folder / "update.jsonl";
    {
        CliRig rig;
        rig.Enclosure();
        ASSERT_EQ(rig.Run({"update", "--yes", "--trace", path}), Code(ExitCode::Success));
    }
    TraceImage other = *ProgramTraceImage();
    other.digest.fill(0x11);
    std::string error;
    EXPECT_EQ(ReplayDeviceIo::Load(path, &other, error), nullptr);
    EXPECT_NE(
        error.find("the data refer to the firmware image of SHA-256 " +
                   Sha256Hex(ProgramTraceImage()->digest) + ", which this program does not carry"),
        std::string::npos)
        << error;
}

}  // namespace
