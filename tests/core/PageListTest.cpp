#include "core/PageList.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(PageList, NamesPagesAsASentenceDoes)
{
    struct Row {
        std::vector<std::size_t> pages;
        std::string list;
    };
    const Row rows[] = {
        {{}, ""},
        {{7}, "7"},
        {{2, 3}, "2 and 3"},
        {{2, 5, 9}, "2, 5 and 9"},
        {{1, 2, 3, 4, 5, 6}, "1, 2, 3, 4, 5 and 6"},
        {{1, 2, 3, 4, 5, 6, 7}, "1, 2, 3, 4, 5 and 2 more"},
        {{1204, 99999, 100000, 1, 2, 3, 4}, "1,204, 99,999, 100,000, 1, 2 and 2 more"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pageList(row.pages), row.list);
    }
    // Labels other than numbers are listed as they are.
    EXPECT_EQ(pageList(std::vector<std::string>{"6 (06.jpg)", "9 (09.png)"}),
              "6 (06.jpg) and 9 (09.png)");
    EXPECT_EQ(pageList(std::vector<std::string>{"a", "b", "c", "d"}, 2), "a, b and 2 more");
    EXPECT_EQ(groupedNumber(0), "0");
    EXPECT_EQ(groupedNumber(999), "999");
    EXPECT_EQ(groupedNumber(1000), "1,000");
    EXPECT_EQ(groupedNumber(1234567), "1,234,567");
}

} // namespace
} // namespace quillmore
