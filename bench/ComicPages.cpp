// What the comic path paints on real pages: each page is read bubble by bubble, every block
// gets a stand-in English translation of about the length a translation has (so no engine is
// needed), and the painted page is written as a PNG to look at. Per block it prints the reading
// order, where the block stands (in a bubble, or loose on the page), whether it was painted
// over, the font size of the painted text and how much of its room the text fills.
//   build/bench/comic_pages [--from LANG] [--out DIR] PAGE...
// The totals at the end say how many loose blocks (sound effects, signs, artwork read as text)
// were painted over, and the median size and fill of the painted text.
//
// Pages measured (none is kept here): kha-white/mokuro, tests/data/input/test0/vol1/*.jpg, an
// excerpt of the Manga109-s set (うちの猫’ず日記 © がぁさん, for research use), the two halves of
// 001 also joined side by side as a spread; njean42/kumiko, tests/images/*/xkcd*.jpg and
// regular_expressions.jpg (xkcd by Randall Munroe, CC BY-NC 2.5).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cairo.h>

#include "core/Unicode.h"
#include "graphics/CairoBitmap.h"
#include "graphics/PictureCodec.h"
#include "images/BubbleRecognizer.h"
#include "images/ImageTranslator.h"
#include "images/Overlay.h"

namespace {

using namespace quillmore;

// Words of a plain English sentence, cycled to the wanted length.
constexpr const char* kWords[] = {
    "where", "are",  "you",       "going", "with", "that", "lizard", "again",   "we",  "talked",
    "about", "this", "yesterday", "so",    "let",  "it",   "go",     "outside", "now", "please"};

std::string standIn(const std::string& text)
{
    std::size_t cjk = 0;
    std::size_t other = 0;
    unicode::forEachScalar(text, [&](char32_t c) {
        if (isCjkScalar(c)) {
            ++cjk;
        } else if (c != U' ') {
            ++other;
        }
    });
    const std::size_t wanted = std::max<std::size_t>(4, cjk * 5 / 2 + other * 11 / 10);
    std::string out;
    for (std::size_t i = 0; out.size() < wanted; ++i) {
        out += (out.empty() ? "" : " ") + std::string(kWords[i % std::size(kWords)]);
    }
    out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out + ".";
}

// An engine that answers every item with its stand-in.
class StandInEngine final : public TranslationEngine {
public:
    TranslationResult translate(const TranslationRequest& request, std::stop_token) const override
    {
        TranslationResult result;
        for (const auto& item : request.items) {
            result.translations.push_back(standIn(item));
        }
        return result;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> from;
    std::filesystem::path out = "comic-pages";
    std::vector<std::filesystem::path> pages;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
            from = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            pages.emplace_back(argv[i]);
        }
    }
    std::filesystem::create_directories(out);
    int loosePainted = 0;
    int loose = 0;
    int inBubbles = 0;
    std::vector<double> sizes;
    std::vector<double> fills;
    for (const auto& page : pages) {
        std::ifstream file(page, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const auto picture = decodePicture(bytes);
        if (!picture) {
            std::fprintf(stderr, "%s: not a picture\n", page.c_str());
            continue;
        }
        ImageTranslator translator;
        translator.engine = std::make_shared<StandInEngine>();
        translator.recognizer = std::make_shared<BubbleRecognizer>();
        translator.source = from;
        translator.target = "en";
        const auto image = std::make_shared<const Bitmap>(*picture);
        ImageTranslator::Result result;
        try {
            result = translator.translate(image, TextKind::comic, {});
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", page.filename().c_str(), e.what());
            continue;
        }
        const auto placements = Overlay::placements(*image, result.blocks, result.translations);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_t* context = cairo_create(surface);
        std::printf("%s (%d x %d): %zu blocks\n", page.filename().c_str(), image->width,
                    image->height, result.blocks.size());
        for (std::size_t i = 0; i < result.blocks.size(); ++i) {
            const TextBlock& block = result.blocks[i];
            const auto placement =
                std::find_if(placements.begin(), placements.end(),
                             [&](const Overlay::Placement& p) { return p.block == block; });
            const bool painted = placement != placements.end();
            std::string where = block.bubble ? "bubble" : "loose";
            if (block.bubble) {
                ++inBubbles;
            } else {
                ++loose;
                loosePainted += painted ? 1 : 0;
            }
            std::printf("  %2zu %5.0f,%-5.0f %4.0fx%-4.0f %s %-6s %-7s", i + 1, block.rect.x,
                        block.rect.y, block.rect.width, block.rect.height,
                        block.vertical ? "V" : "H", where.c_str(), painted ? "painted" : "kept");
            if (painted) {
                const double size = Overlay::fittedSize(*placement, context);
                const double fill = Overlay::filledShare(*placement, context);
                sizes.push_back(size);
                fills.push_back(fill);
                std::printf(" size %4.1f in %3.0fx%-3.0f fill %3.0f%%", size, placement->area.width,
                            placement->area.height, 100 * fill);
            }
            std::printf("  %s\n", block.text.c_str());
        }
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        const auto png = encodePng(result.image);
        if (png) {
            std::ofstream(out / (page.stem().string() + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
    }
    std::printf("\nblocks in bubbles %d; loose blocks %d, painted over %d\n", inBubbles, loose,
                loosePainted);
    std::printf("painted text: median size %.1f px, median fill of its room %.0f%%\n",
                median(sizes), 100 * median(fills));
    return 0;
}
