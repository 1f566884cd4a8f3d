// Keeps the layering of the source tree true: a folder includes only project headers of its own
// folder or of folders below it, and no worker folder includes Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Lowest first; folders of one rank do not include each other.
const std::map<std::string, int> kRank = {
    {"core", 0},    {"net", 1},    {"graphics", 1},  {"archive", 1}, {"models", 2},
    {"engines", 3}, {"images", 4}, {"documents", 5}, {"audio", 6},   {"screen", 6},
    {"app", 7},     {"cli", 8},    {"ui", 8},
};
const int kFirstQtRank = 7; // app/ and above may use Qt

TEST(Layers, IncludesPointDownAndWorkersStayFreeOfQt)
{
    const fs::path root = QUILLMORE_SOURCE_DIR;
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::size_t files = 0;
    for (const auto& [folder, rank] : kRank) {
        if (!fs::exists(root / folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".h" && extension != ".cpp") {
                continue;
            }
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) {
                    continue;
                }
                const std::string target = match[1];
                const std::string where = fs::relative(entry.path(), root).string() + ": " + line;
                if (rank < kFirstQtRank) {
                    EXPECT_FALSE(std::regex_search(target, std::regex("^Qt|^Q[A-Z]"))) << where;
                }
                const auto slash = target.find('/');
                if (slash == std::string::npos) {
                    continue;
                }
                const auto used = kRank.find(target.substr(0, slash));
                if (used == kRank.end() || used->first == folder) {
                    continue;
                }
                EXPECT_LT(used->second, rank) << where;
            }
        }
    }
    EXPECT_GT(files, 0u);
}

} // namespace
