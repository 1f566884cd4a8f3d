// The window starts without the libraries of the heavy subsystems: with every tab built, no
// Poppler, eSpeak, PulseAudio, Tesseract, FFmpeg, libvips, Pango or Cairo is mapped into the
// process until a tab first uses one. A program of its own, so no other test has opened a module
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "app/AppModel.h"
#include "audio/EspeakSynthesizer.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/QtTestSupport.h"
#include "ui/MainWindow.h"

namespace quillmore {
namespace {

// The file names of the shared objects mapped into this process now.
std::set<std::string> mappedLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> names;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            names.insert(line.substr(slash + 1));
        }
    }
    return names;
}

TEST(WindowLibraries, EveryTabBuiltAndNoHeavyLibraryLoaded)
{
    testing::ModelHome home;
    auto model = home.makeModel(testing::FakePacks::intoEnglish());
    // As the program makes it: the real synthesizer and the window's own screen translator.
    MainWindow window(*model, std::make_shared<EspeakSynthesizer>());
    window.resize(1000, 700);
    window.show();
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        ASSERT_NE(window.tab(static_cast<Tab>(i)), nullptr);
        testing::spin(20);
    }
    const std::set<std::string> libraries = mappedLibraries();
    // Mapped under their files' own names, such as libQt6Widgets.so.6.4.2.
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const std::string& name) {
        return name.starts_with("libQt6Widgets");
    })) << "no map was read";
#ifdef QUILLMORE_SANITIZED_TESTS
    // The sanitized test programs link libvips themselves, and with it Pango and Cairo; the
    // pictures and overlay modules must still wait.
    const std::string linkedByTests;
#else
    const std::string linkedByTests = "libvips|libpango|libcairo|";
#endif
    const std::regex heavy(R"(^(libpoppler|libespeak-ng|libpulse|libtesseract|libavcodec|)"
                           R"(libavformat|)" +
                           linkedByTests +
                           R"(quillmore_(pdf|voice|ocr|sound|pictures|overlay))\b.*)");
    for (const std::string& library : libraries) {
        EXPECT_FALSE(std::regex_match(library, heavy)) << "the window loaded " << library;
    }
}

} // namespace
} // namespace quillmore
