/*
 * Paints comic pages with cairo and Pango while noting the text placed in every bubble, and scores
 * a reading against those notes. Both page makers run the same drawing routine with a language
 * flag, and the same size, seed and language choose the same texts and line breaks. Layers go down
 * in a fixed order, artwork, then bubbles, then the caption, because each paints over what lies
 * beneath. The bubbles are stored in drawing order, which is the order the joined truth text
 * follows. The score ignores order and white space, so that joined text can be compared with a
 * reading directly.
 */
#include "ComicPage.h"

#include <cmath>
#include <map>
#include <random>

#include <pango/pangocairo.h>

#include "core/Unicode.h"
#include "graphics/CairoBitmap.h"

namespace quillmore::testing {
namespace {

// Bubble i takes entry (seed * 7 + i * 3) % 15, so seed 1 picks 7, 10, 13 and 1. The four bubbles
// differ because steps of 3 through 15 entries repeat only after five.
const char* const kJapanese[] = {
    "どこへ行くの", "駅まで走るよ", "待って一緒に",     "早く帰ろう", "今日は雨だね",
    "傘を忘れた",   "大丈夫だよ",   "本当にありがとう", "また明日ね", "お腹が空いた",
    "何を食べたい", "学校に遅れる", "先生が来た",       "静かにして", "電車が来るぞ",
};
// Here steps of 3 through 12 entries repeat after four, just enough for four different bubbles;
// seed 1 picks 5, 8, 11 and 2. Another count of entries needs the same check.
const char* const kEnglish[] = {
    "Where are you going so late?", "To the station, I missed it!", "Wait for me, I'm coming!",
    "Hurry up or we'll be late!",   "It is raining again today.",   "I forgot my umbrella.",
    "Don't worry about it.",        "Thank you so much!",           "See you tomorrow then.",
    "I'm really hungry now.",       "What do you want to eat?",     "We are late for school!",
};

// Spacing is measured along the panel's top edge, so the gap between lines is spacing *
// sin(angle): 9 at 0.6 radians leaves about 5 pixels. It must be above zero or the loop would not
// end.
void hatch(cairo_t* cr, const Rect& panel, double spacing, double angle)
{
    // The clip would otherwise stay in force and cut off everything drawn after this panel.
    cairo_save(cr);
    cairo_rectangle(cr, panel.x, panel.y, panel.width, panel.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_set_line_width(cr, 1.6);
    // Lines start well outside the panel on both sides, since a slanted line can enter through a
    // side edge; the clip trims the excess.
    const double reach = panel.width + panel.height;
    for (double d = -reach; d < reach; d += spacing) {
        cairo_move_to(cr, panel.x + d, panel.y);
        cairo_line_to(cr, panel.x + d + std::cos(angle) * reach, panel.y + std::sin(angle) * reach);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The point x, y is the top left corner of the layout, not a baseline. The width is read only for
// centred text, where it is also the limit at which Pango wraps.
void showText(cairo_t* cr, const std::string& text, double x, double y, double size,
              const char* font, bool centred, double width)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    // An absolute size is in device units, so the text does not change with the font map's
    // resolution.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // The layout keeps its own copy of the description.
    pango_font_description_free(description);
    if (centred) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    }
    pango_layout_set_text(layout, text.data(), int(text.size()));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Splits `text` into lines of at most `perLine` characters at spaces (English) or anywhere.
std::vector<std::string> wrapped(const std::string& text, std::size_t perLine, bool words)
{
    // In word mode a word longer than the limit stays whole on a line of its own. With a limit of
    // 11, "Where are you going so late?" becomes "Where are", "you going" and "so late?".
    std::vector<std::string> lines;
    if (!words) {
        std::string line;
        std::size_t count = 0;
        for (auto character : unicode::characters(text)) {
            line += std::string(character);
            // Six characters at four a line give lines of four and two; an exact multiple leaves
            // nothing over for the check after the loop.
            if (++count == perLine) {
                lines.push_back(line);
                line.clear();
                count = 0;
            }
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        const std::string word = text.substr(start, end == std::string::npos ? end : end - start);
        // The 1 is the space that would join the word: "Where are" plus "you" needs 13, so a new
        // line starts.
        if (!line.empty() && line.size() + 1 + word.size() > perLine) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

ComicPage drawPage(int width, int height, unsigned seed, bool japanese)
{
    // Drawn from once per Japanese bubble, to choose columns of four or five characters.
    std::mt19937 random(seed);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    // Two rows of two panels with gutters, each hatched in its own direction.
    const double gutter = width * 0.025;
    // Three gutters: left, middle and right. At width 1200 the gutter is 30 and a panel 555 wide.
    const double panelW = (width - 3 * gutter) / 2;
    const double panelH = (height - 3 * gutter) / 2;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const Rect panel{gutter + column * (panelW + gutter), gutter + row * (panelH + gutter),
                             panelW, panelH};
            // Spacing grows 9, 11, 13, 15 from panel to panel, while the angle follows row +
            // column: 0.6, 1.1, 1.1 and 1.6 radians.
            hatch(cr, panel, 9 + (row * 2 + column) * 2, 0.6 + 0.5 * (row + column));
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 5);
            cairo_rectangle(cr, panel.x, panel.y, panel.width, panel.height);
            cairo_stroke(cr);
        }
    }
    // Strong lines across the whole page: motion lines, a horizon.
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    // The left ends sit at 10, 30, 50, 70 and 90 percent of the height, the right ends at 25, 40,
    // 55, 70 and 85, so the first line falls, the fourth is level and the last rises.
    for (int i = 0; i < 5; ++i) {
        cairo_set_line_width(cr, 2 + i);
        cairo_move_to(cr, 0, height * (0.1 + 0.2 * i));
        cairo_line_to(cr, width, height * (0.25 + 0.15 * i));
        cairo_stroke(cr);
    }

    ComicPage page;
    const double size = width / (japanese ? 26.0 : 30.0);
    const char* font = japanese ? "Noto Sans CJK JP" : "Sans Bold";
    for (int i = 0; i < 4; ++i) {
        const int row = i / 2;
        const int column = i % 2;
        const double cx = gutter + column * (panelW + gutter) + panelW * (0.45 + 0.1 * column);
        const double cy = gutter + row * (panelH + gutter) + panelH * 0.42;
        ComicPage::Speech speech;
        speech.vertical = japanese;
        if (japanese) {
            const std::string text = kJapanese[(seed * 7 + i * 3) % std::size(kJapanese)];
            speech.lines = wrapped(text, 4 + random() % 2, false);
        } else {
            const std::string text = kEnglish[(seed * 5 + i * 3) % std::size(kEnglish)];
            speech.lines = wrapped(text, 11, true);
        }
        // Columns right to left, one character under the other.
        const double columnStep = size * 1.35;
        const double lineStep = size * 1.3;
        double textW, textH;
        std::size_t longest = 0;
        for (const auto& line : speech.lines) {
            longest = std::max(longest, unicode::graphemeCount(line));
        }
        // The box is estimated from the character count, not measured. Two columns of at most four
        // characters take 2.7 by 4.48 times the size.
        if (japanese) {
            textW = columnStep * double(speech.lines.size());
            textH = size * 1.12 * double(longest);
        } else {
            textW = size * 0.62 * double(longest);
            textH = lineStep * double(speech.lines.size());
        }
        // An ellipse holds the text's box when its half axes are the box's times sqrt(2).
        const double rx = textW / 2 * 1.45 + size * 0.6;
        // The factor 1.45 is slightly over sqrt(2), and the added 0.6 of the size keeps very short
        // texts off the outline.
        const double ry = textH / 2 * 1.45 + size * 0.6;
        // Half of the 4 pixel outline lies outside the ellipse, hence 2 more on each side.
        speech.outline = {cx - rx - 2, cy - ry - 2, 2 * rx + 4, 2 * ry + 4};
        cairo_new_path(cr); // the text leaves its current point behind
        // The scaling turns a unit circle into the ellipse. It is undone before the stroke, or the
        // pen would be stretched too; the path itself survives the restore.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        if (japanese) {
            for (std::size_t c = 0; c < speech.lines.size(); ++c) {
                std::string stacked; // one character a line
                for (auto character : unicode::characters(speech.lines[c])) {
                    stacked += (stacked.empty() ? "" : "\n") + std::string(character);
                }
                // Column 0 is the rightmost, and each glyph is centred in its step. With two
                // columns the left edges are at cx + 0.175 and cx - 1.175 times the size.
                const double x =
                    cx + textW / 2 - columnStep * double(c + 1) + (columnStep - size) / 2;
                PangoLayout* layout = pango_cairo_create_layout(cr);
                PangoFontDescription* description = pango_font_description_from_string(font);
                pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
                pango_layout_set_font_description(layout, description);
                pango_font_description_free(description);
                pango_layout_set_line_spacing(layout, 0.78f);
                pango_layout_set_text(layout, stacked.data(), int(stacked.size()));
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, x, cy - textH / 2);
                pango_cairo_show_layout(cr, layout);
                g_object_unref(layout);
            }
        } else {
            std::string text;
            for (const auto& line : speech.lines) {
                text += (text.empty() ? "" : "\n") + line;
            }
            // One size of extra room on each side keeps a line wider than the estimate from
            // wrapping again, and the text stays centred on cx.
            showText(cr, text, cx - textW / 2 - size, cy - textH / 2, size, font, true,
                     textW + 2 * size);
        }
        page.bubbles.push_back(std::move(speech));
    }

    // A narration box in the lower right panel's corner.
    {
        // The caption is written horizontally on Japanese pages too, so vertical keeps its default
        // of false.
        ComicPage::Speech caption;
        caption.lines = {japanese ? "その夜" : "That night"};
        const double boxW = japanese ? size * 4.2 : size * 7;
        const double boxH = size * 1.9;
        const double x = width - gutter - boxW - 20;
        const double y = height - gutter - boxH - 20;
        caption.outline = {x, y, boxW, boxH};
        cairo_new_path(cr);
        cairo_rectangle(cr, x, y, boxW, boxH);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        showText(cr, caption.lines.front(), x + size * 0.5, y + size * 0.35, size, font, false, 0);
        page.bubbles.push_back(std::move(caption));
    }

    cairo_destroy(cr);
    // The pixels have to be read before the surface is released.
    page.image = bitmapFromSurface(surface);
    cairo_surface_destroy(surface);
    return page;
}

} // namespace

ComicPage japaneseComicPage(int width, int height, unsigned seed)
{
    return drawPage(width, height, seed, true);
}

ComicPage englishComicPage(int width, int height, unsigned seed)
{
    return drawPage(width, height, seed, false);
}

// English lines run together, as in "Where areyou going", which does no harm to a score that skips
// white space.
std::string truthText(const ComicPage& page)
{
    std::string text;
    for (const auto& bubble : page.bubbles) {
        for (const auto& line : bubble.lines) {
            text += line;
        }
    }
    return text;
}

// Reading "abbx" against "abb" matches three characters: precision is 3/4, recall 1 and the score
// about 0.857.
double characterF1(const std::string& read, const std::string& truth)
{
    std::map<char32_t, long> wanted;
    long truthCount = 0;
    unicode::forEachScalar(truth, [&](char32_t c) {
        if (!unicode::isWhiteSpace(c)) {
            ++wanted[c];
            ++truthCount;
        }
    });
    long readCount = 0;
    long matched = 0;
    unicode::forEachScalar(read, [&](char32_t c) {
        if (unicode::isWhiteSpace(c)) {
            return;
        }
        ++readCount;
        auto it = wanted.find(c);
        if (it != wanted.end() && it->second > 0) {
            // Each match uses up one wanted occurrence, so a character read more often than it
            // occurs lowers precision.
            --it->second;
            ++matched;
        }
    });
    // This also covers an empty reading or truth, where the divisions below would have a zero
    // divisor; two empty texts score 0.
    if (matched == 0) {
        return 0;
    }
    const double precision = double(matched) / double(readCount);
    const double recall = double(matched) / double(truthCount);
    return 2 * precision * recall / (precision + recall);
}

} // namespace quillmore::testing
