// The letterer's capital I that Tesseract reads as a bar, mended in Latin lettering.
#include "images/BubbleRecognizer.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(CapitalI, BarsThatStandForAnIAreMended)
{
    const struct {
        const char* read;
        const char* mended;
    } cases[] = {
        {"| AM GOING TO SCHOOL.", "I AM GOING TO SCHOOL."},
        {"|'M FULLY VACCINATED.", "I'M FULLY VACCINATED."},
        {"|\xE2\x80\x99LL GO.", "I\xE2\x80\x99LL GO."},
        {"WH|CH ONE?", "WHICH ONE?"},
        {"CAN | VISIT THEM", "CAN I VISIT THEM"},
        {"MY NEIGHBORS AND |", "MY NEIGHBORS AND I"},
        {"H|!", "HI!"},
        // Not an I: a bar between words in lower case, a column rule, no Latin at all.
        {"left | right", "left | right"},
        {"A || B", "A || B"},
        {"12 | 34", "12 | 34"},
        {"\xE3\x81\x82 | \xE3\x81\x84", "\xE3\x81\x82 | \xE3\x81\x84"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BubbleRecognizer::mendedCapitalI(c.read), c.mended) << c.read;
    }
}

} // namespace
} // namespace quillmore
