// Reading text starts no threads of its own: Tesseract's OpenMP teams would spin beside every
// other job of the program.
#include "images/TesseractRecognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TextPicture.h"

namespace quillmore {
namespace {

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(OcrThreads, ReadingAPageRunsOnTheCallingThreadAlone)
{
    const Bitmap picture = testing::drawPicture(
        1200, 600, {},
        {{"Every line of this page goes through the recognizer's neural network, whose layers "
          "Tesseract runs in OpenMP parallel regions. None of them may start a team of threads "
          "that waits, spinning, beside the other work of the program.",
          40, 40, 28, 1100}});
    const TesseractRecognizer recognizer;
    // The module and its libraries loaded, and one engine made, before counting.
    std::thread([&] { (void)recognizer.recognizeText(picture, "en", {}); }).join();
    const std::size_t before = threadsOfThisProcess();
    std::atomic<bool> done = false;
    std::size_t lines = 0;
    std::thread reader([&] {
        for (int i = 0; i < 3; ++i) {
            lines += recognizer.recognizeText(picture, "en", {}).size();
        }
        done = true;
    });
    std::size_t most = 0;
    while (!done) {
        most = std::max(most, threadsOfThisProcess());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_GE(lines, 9u);
    EXPECT_EQ(most, before + 1); // the reader itself
}

} // namespace
} // namespace quillmore
