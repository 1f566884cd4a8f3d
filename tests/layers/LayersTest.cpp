// Keeps the layering of the source tree true: a folder includes only project headers of its own
// folder or of folders below it, and no worker folder includes Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each folder's rank, lowest first, from the build's list of layers ("core|net graphics|..."):
// folders of one rank do not include each other.
std::map<std::string, int> ranks()
{
    std::map<std::string, int> rank;
    std::istringstream list(QUILLMORE_LAYERS);
    std::string folders;
    for (int i = 0; std::getline(list, folders, '|'); ++i) {
        std::istringstream words(folders);
        std::string folder;
        while (words >> folder) {
            rank.emplace(folder, i);
        }
    }
    return rank;
}

TEST(Layers, IncludesPointDownAndWorkersStayFreeOfQt)
{
    const std::map<std::string, int> rankOf = ranks();
    ASSERT_EQ(rankOf.count(QUILLMORE_FIRST_QT_LAYER), 1u);
    const int firstQtRank = rankOf.at(QUILLMORE_FIRST_QT_LAYER); // app/ and above may use Qt
    const fs::path root = QUILLMORE_SOURCE_DIR;
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::size_t files = 0;
    for (const auto& [folder, rank] : rankOf) {
        if (!fs::is_directory(root / folder)) {
            ADD_FAILURE() << "the layer " << folder << "/ is listed but not in the tree";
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
                if (rank < firstQtRank) {
                    EXPECT_FALSE(std::regex_search(target, std::regex("^Qt|^Q[A-Z]"))) << where;
                }
                const auto slash = target.find('/');
                if (slash == std::string::npos) {
                    continue;
                }
                const auto used = rankOf.find(target.substr(0, slash));
                if (used == rankOf.end() || used->first == folder) {
                    continue;
                }
                EXPECT_LT(used->second, rank) << where;
            }
        }
    }
    EXPECT_GT(files, 0u);
}

} // namespace
