// The strict reader: a good trace is read field by field; each kind of bad input is refused
// with one message that names the line and what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "trace/TraceReader.h"

#include "support/CaseName.h"

namespace {

const std::string kHeader =
    R"({"format":"korvant-fwupdate-trace","version":1,"program":"p","program_version":"1.0.0",)"
    R"("platform":"linux-x86_64","started":"2026-12-21T01:02:03Z"})"
    "\n";
const std::string kOpen =
    R"({"event":"open","t_us":5,"path":"usbstor#\u00e9","share":"excl","opened":true})"
    "\n";
// The length is 2 but only 1 byte was transferred, which shows that "data" must hold "length"
// bytes, not "transferred" bytes. The cdb has 24 digits, so 12 bytes; CdbTooLong adds ten digits
// after FF and gets 17 bytes, one above the limit of 16.
const std::string kRequest =
    R"({"event":"request","t_us":9,"path":"usbstor#x","share":"rw","dir":"in",)"
    R"("cdb":"1200000002000000000000FF","length":2,"timeout_s":10,"carried_out":true,)"
    R"("status":0,"transferred":1,"duration_us":3,"sense":"","data":"ab00"})"
    "\n";
// A null in "paths" is an entry without a path. It keeps its place in the list, so the entries
// after it keep their index.
const std::string kDisks = R"({"event":"disks","t_us":12,"listed":true,"paths":["a",null]})"
                           "\n";

TEST(TraceReader, ReadsEveryFieldOfAGoodTrace) {
    Trace trace;
    std::string error;
    ASSERT_TRUE(ParseTrace(kHeader + kOpen + kRequest + kDisks, "t", nullptr, trace, error))
        << error;
    EXPECT_EQ(trace.header.program, "p");
    EXPECT_EQ(trace.header.platform, "linux-x86_64");
    ASSERT_EQ(trace.events.size(), 3u);
    const TraceEvent& open = trace.events[0];
    EXPECT_EQ(open.line, 2u);
    // The escape comes out as one byte, not as the two bytes that UTF-8 would use for the same
    // character.
    EXPECT_EQ(open.path, "usbstor#\xE9");
    EXPECT_EQ(open.share, ShareMode::Exclusive);
    EXPECT_TRUE(open.opened);
    const TraceEvent& request = trace.events[1];
    EXPECT_EQ(request.kind, TraceEvent::Kind::Request);
    EXPECT_EQ(request.cdb.size(), 12u);
    EXPECT_EQ(request.cdb.back(), 0xFF);
    EXPECT_EQ(request.length, 2u);
    EXPECT_EQ(request.transferred, 1u);
    EXPECT_EQ(request.data, (std::vector<std::uint8_t>{0xAB, 0x00}));
    const TraceEvent& disks = trace.events[2];
    ASSERT_TRUE(disks.disks.has_value());
    EXPECT_EQ(disks.disks->size(), 2u);
    // The outer optional says whether there is a list at all, the inner one whether this entry has
    // a path.
    EXPECT_FALSE((*disks.disks)[1].has_value());
}

TEST(TraceReader, AcceptsLinesEndedTheWindowsWay) {
    std::string text = kHeader + kOpen;
    // Inserts the "\r" just before the final "\n", so the second line ends in "\r\n" while the
    // header still ends in "\n": one trace may mix both endings.
    text.insert(text.size() - 1, "\r");
    Trace trace;
    std::string error;
    EXPECT_TRUE(ParseTrace(text, "t", nullptr, trace, error)) << error;
}

// Changes the first occurrence of `from` only, so `from` must be long enough to hit the right
// place: "\"open\"" with its quotes finds the event's name and not the key "opened". When `from`
// is missing, the expectation fails and std::string::replace then throws std::out_of_range, so a
// case cannot quietly run on unedited text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// A carried image of 128 bytes 0, 1, 2, ... and a digest that stands for it.
TraceImage SmallImage() {
    // Byte i has the value i, so resolved data show directly which offset they were taken from.
    TraceImage image;
    for (std::uint8_t i = 0; i < 128; ++i) {
        image.bytes.push_back(i);
    }
    image.digest.fill(0xAA);
    return image;
}
// The constants from here to kBadInputs are built at run time, in the order they are defined in
// this file. kBadInputs uses kHeaderV2 and the digests, so it has to stay below them.
const TraceImage kImage = SmallImage();
// The digest of SmallImage as text: 32 bytes of 0xAA written as 64 hex digits. It must be kept in
// step with the fill value there.
const std::string kDigest(64, 'a');
const std::string kOtherDigest(64, 'b');

// The same header in version 2, the version in which "data" may be a reference to the image as
// well as hex.
const std::string kHeaderV2 = Replace(kHeader, "\"version\":1", "\"version\":2");
// The request, its two bytes of data given as bytes 5 and 6 of the image.
std::string Referring(const std::string& reference) {
    // Only the data text changes; "length" stays 2, and that is what tells the reader how many
    // image bytes to take.
    return Replace(kRequest, "\"ab00\"", "\"" + reference + "\"");
}

// A reference gives a digest and a start offset. With @5 and a length of 2 the event's data become
// image bytes 5 and 6, so users of the trace see plain bytes and need not know how they were
// written.
TEST(TraceReader, ResolvesAReferenceToTheCarriedImage) {
    Trace trace;
    std::string error;
    ASSERT_TRUE(ParseTrace(kHeaderV2 + Referring("sha256:" + kDigest + "@5") + kRequest, "t",
                           &kImage, trace, error))
        << error;
    ASSERT_EQ(trace.events.size(), 2u);
    EXPECT_EQ(trace.events[0].data, (std::vector<std::uint8_t>{5, 6}));
    EXPECT_EQ(trace.events[1].data, (std::vector<std::uint8_t>{0xAB, 0x00}));  // hex in version 2
}

// One refused trace. The text is a std::string because it is put together from the lines above at
// run time.
struct BadInput {
    const char* name;
    std::string text;
    const char* message;  // the whole message after the trace's name
};

// The columns count from 1 and show where reading stopped, which may be after the fault: in
// DuplicateKey the second "t_us" starts at column 26, but the message gives 34, just past its
// value. The range in ReferencePastTheImage excludes its end: offset 127 plus length 2 gives 129,
// above the 128 bytes of the image, so 126 is the last offset that fits. 4294967296 is 2 to the
// power of 32, one more than a 32-bit offset can hold.
const BadInput kBadInputs[] = {
    {"Empty", "", "line 1: the trace is empty: no header line"},
    {"Truncated", kHeader + kOpen.substr(0, 30),
     "line 2: truncated: the last line has no end, the trace was cut off"},
    {"TruncatedAtALineEnd", kHeader + kRequest.substr(0, 60) + "\n",
     "line 2: not JSON of this format: the line ends where '\"' was expected (column 61)"},
    {"NotJson", "hello\n", "line 1: not JSON of this format: '{' expected (column 1)"},
    {"TextAfterTheObject", kHeader + Replace(kOpen, "}\n", "} x\n"),
     "line 2: not JSON of this format: text after the end of the object (column 80)"},
    {"Nested", Replace(kHeader, "\"p\"", "{}"),
     "line 1: not JSON of this format: not a value (column 58)"},
    {"NegativeNumber", kHeader + Replace(kOpen, "5", "-5"),
     "line 2: not JSON of this format: not a value (column 24)"},
    {"Fraction", kHeader + Replace(kOpen, "5", "5.0"),
     "line 2: not JSON of this format: not a whole number (column 25)"},
    {"DuplicateKey", kHeader + Replace(kOpen, "\"t_us\":5", "\"t_us\":5,\"t_us\":6"),
     "line 2: not JSON of this format: the key \"t_us\" comes twice (column 34)"},
    {"EscapeAboveOneByte", kHeader + Replace(kOpen, "\\u00e9", "\\u0100"),
     "line 2: not JSON of this format: a \\u escape above \\u00ff, which this format does not "
     "write (column 48)"},
    {"OtherFormat", Replace(kHeader, "korvant-fwupdate-trace", "other"),
     "line 1: not a trace of this tool (format \"other\")"},
    {"OtherVersion", Replace(kHeader, "\"version\":1", "\"version\":3"),
     "line 1: format version 3, but this tool reads versions 1 to 2"},
    {"VersionZero", Replace(kHeader, "\"version\":1", "\"version\":0"),
     "line 1: format version 0, but this tool reads versions 1 to 2"},
    {"HeaderFieldMissing", Replace(kHeader, ",\"platform\":\"linux-x86_64\"", ""),
     "line 1: the field \"platform\" is missing"},
    {"UnknownField", kHeader + Replace(kOpen, "\"opened\"", "\"x\":1,\"opened\""),
     "line 2: unknown field \"x\""},
    {"UnknownEvent", kHeader + Replace(kOpen, "\"open\"", "\"close\""),
     "line 2: unknown event \"close\""},
    {"WrongType", kHeader + Replace(kOpen, "true", "1"),
     "line 2: the field \"opened\" is not true or false"},
    {"BadShare", kHeader + Replace(kOpen, "excl", "none"),
     "line 2: the field \"share\" is neither \"rw\" nor \"excl\""},
    {"BadDirection", kHeader + Replace(kRequest, "\"in\"", "\"both\""),
     "line 2: the field \"dir\" is neither \"in\" nor \"out\""},
    {"BadHex", kHeader + Replace(kRequest, "ab00", "ab0g"),
     "line 2: the field \"data\" is not hexadecimal bytes"},
    {"DataNotOfItsLength", kHeader + Replace(kRequest, "ab00", "ab"),
     "line 2: the field \"data\" does not hold \"length\" bytes"},
    {"CdbTooLong", kHeader + Replace(kRequest, "FF\"", "FF0000000000\""),
     "line 2: the field \"cdb\" does not hold 1 to 16 bytes"},
    {"MoreTransferredThanAsked",
     kHeader + Replace(kRequest, "\"transferred\":1", "\"transferred\":3"),
     "line 2: the field \"transferred\" is above \"length\""},
    {"StatusOutOfRange", kHeader + Replace(kRequest, "\"status\":0", "\"status\":256"),
     "line 2: the field \"status\" is out of range"},
    {"NumberTooLong", kHeader + Replace(kOpen, "5", "99999999999999999999"),
     "line 2: not JSON of this format: not a number this format writes (column 44)"},
    // References to the image, resolved against kImage.
    {"ReferenceToAnotherImage", kHeaderV2 + Referring("sha256:" + kOtherDigest + "@5"),
     "line 2: the data refer to the firmware image of SHA-256 "
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbb, which this program does not carry"},
    {"ReferencePastTheImage", kHeaderV2 + Referring("sha256:" + kDigest + "@127"),
     "line 2: the data refer to bytes 127 to 129 of the firmware image, which has 128"},
    {"ReferenceInVersion1", kHeader + Referring("sha256:" + kDigest + "@5"),
     "line 2: the field \"data\" is not hexadecimal bytes"},
    {"ReferenceWithoutOffset", kHeaderV2 + Referring("sha256:" + kDigest),
     "line 2: the field \"data\" is neither hexadecimal bytes nor a reference "
     "\"sha256:<digest>@<offset>\""},
    {"ReferenceWithBadOffset", kHeaderV2 + Referring("sha256:" + kDigest + "@5x"),
     "line 2: the field \"data\" is neither hexadecimal bytes nor a reference "
     "\"sha256:<digest>@<offset>\""},
    {"ReferenceOffsetAbove32Bits", kHeaderV2 + Referring("sha256:" + kDigest + "@4294967296"),
     "line 2: the field \"data\" is neither hexadecimal bytes nor a reference "
     "\"sha256:<digest>@<offset>\""},
    {"ReferenceWithShortDigest", kHeaderV2 + Referring("sha256:abcd@5"),
     "line 2: the field \"data\" is neither hexadecimal bytes nor a reference "
     "\"sha256:<digest>@<offset>\""},
};

class TraceReaderBadInput : public ::testing::TestWithParam<BadInput> {};

// kImage is passed for all cases, so a refused reference fails for the reason its case names and
// not because no image was there. The whole message is compared, so a second complaint added to it
// would fail the test.
TEST_P(TraceReaderBadInput, IsRefusedWithOneClearMessage) {
    Trace trace;
    std::string error;
    EXPECT_FALSE(ParseTrace(GetParam().text, "bad.jsonl", &kImage, trace, error));
    EXPECT_EQ(error, std::string("bad.jsonl ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceReaderBadInput, ::testing::ValuesIn(kBadInputs), CaseName());

// Having no image gives the same message as having a different one, and the digest in it tells the
// user which image the trace needs.
TEST(TraceReader, AReferenceWithoutACarriedImageNamesItsDigest) {
    Trace trace;
    std::string error;
    EXPECT_FALSE(
        ParseTrace(kHeaderV2 + Referring("sha256:" + kDigest + "@5"), "t", nullptr, trace, error));
    EXPECT_EQ(error, "t line 2: the data refer to the firmware image of SHA-256 " + kDigest +
                         ", which this program does not carry");
}

TEST(TraceReader, AMissingFileIsNamed) {
    Trace trace;
    std::string error;
    EXPECT_FALSE(ReadTraceFile("/no/such/trace.jsonl", nullptr, trace, error));
    // Only the start is compared, since the text after the colon is not fixed by this test.
    EXPECT_TRUE(error.starts_with("cannot open the trace \"/no/such/trace.jsonl\": ")) << error;
}

}  // namespace
