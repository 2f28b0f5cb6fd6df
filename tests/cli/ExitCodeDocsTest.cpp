// The exit codes as the README and the manual page list them: both are written from the one
// table of cli/ExitCode.h, the manual page by the build and the README by hand, and must say
// what it says.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/ExitCode.h"

namespace {

std::string FileText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The README's table, as it must read.
std::string ReadmeTable() {
    std::string table = "| Exit status | Meaning |\n|---|---|\n";
    for (const ExitCodeMeaning& row : kExitCodes) {
        table += "| " + std::to_string(ToInt(row.code)) + " | " + std::string(row.meaning) + " |\n";
    }
    return table;
}

TEST(ExitCodeDocs, TheReadmeListsTheTable) {
    const std::string readme = FileText(FW_README);
    ASSERT_FALSE(readme.empty()) << FW_README;
    EXPECT_NE(readme.find(ReadmeTable()), std::string::npos)
        << "README.md's exit status table must read:\n"
        << ReadmeTable();
}

#ifdef FW_CLI_MAN_PAGE
TEST(ExitCodeDocs, TheManualPageListsEveryCode) {
    const std::string page = FileText(FW_CLI_MAN_PAGE);
    const std::size_t section = page.find(".SH EXIT STATUS\n");
    ASSERT_NE(section, std::string::npos) << FW_CLI_MAN_PAGE;
    std::size_t at = section;
    for (const ExitCodeMeaning& row : kExitCodes) {
        std::string meaning(row.meaning);
        meaning.front() =
            static_cast<char>(std::toupper(static_cast<unsigned char>(meaning.front())));
        std::string roff;
        for (const char c : meaning) {
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        const std::string entry =
            ".TP\n.B " + std::to_string(ToInt(row.code)) + "\n" + roff + ".\n";
        const std::size_t found = page.find(entry, at);
        EXPECT_NE(found, std::string::npos) << "missing after the previous code:\n" << entry;
        at = found == std::string::npos ? at : found + entry.size();
    }
}
#endif

}  // namespace
