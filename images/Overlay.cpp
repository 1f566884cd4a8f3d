/*
 * Replaces recognized text in a picture by its translation in two stages: placements() reads the
 * pixels to choose a cover colour and a free area for each translation, then paint() fills the
 * covers and draws the text with Pango. render() runs both on a copy of the picture; a caller with
 * its own Cairo context can run them itself, with fitAll() in between to settle the font sizes
 * early. Measuring and drawing both build their layouts with makeLayout(), so a size that fitted
 * when measured also fits when drawn. No state is kept between calls; what one stage learns
 * travels in the Placement.
 */
#include "Overlay.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include <pango/pangocairo.h>

#include "core/Unicode.h"
#include "graphics/CairoBitmap.h"

namespace quillmore {
namespace {

// The lower end of the size search in fit(). A text too long even at this size is still laid out
// at it and runs past its area.
constexpr double kSmallestSize = 5;
// Compared with the sum of the three channel differences: 13 off in each channel (39) still counts
// as background, 14 in each (42) does not.
constexpr int kColourTolerance = 40;
// How far beyond its lettering's own size a translation in a speech bubble may grow.
constexpr double kLargestGrowth = 1.3;

int distance(const Overlay::Rgb& a, const Overlay::Rgb& b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// Moves one side outward and leaves the other three in place. For left and top the origin and the
// extent must change together, or the opposite side would move too.
Rect pushed(const Rect& r, Overlay::Edge edge, double step)
{
    switch (edge) {
    case Overlay::Edge::left:
        return {r.x - step, r.y, r.width + step, r.height};
    case Overlay::Edge::right:
        return {r.x, r.y, r.width + step, r.height};
    case Overlay::Edge::top:
        return {r.x, r.y - step, r.width, r.height + step};
    case Overlay::Edge::bottom:
        return {r.x, r.y, r.width, r.height + step};
    }
    return r;
}

// Gives back the layout's GObject reference, so the many short-lived layouts made while measuring
// are freed on any way out.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A layout of `text` in the UI sans font (bold for vertical blocks), centred for vertical
// blocks and aligned to the text's own direction otherwise. Metrics are unhinted, so a picture
// and a PDF page lay the same text out alike.
Layout makeLayout(cairo_t* context, const std::string& text, bool vertical, double size)
{
    Layout layout(pango_cairo_create_layout(context));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    // The layout was created before its context's font options were changed, and it does not
    // notice such a change by itself; this makes it drop what it worked out from the old ones.
    pango_layout_context_changed(layout.get());

    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_weight(font, vertical ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in user units, not points, so no screen resolution enters into it and
    // sizes compare directly with pixel measures of the block. Pango counts in 1/PANGO_SCALE
    // units.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);

    // With automatic direction, left alignment means the starting side: a right-to-left paragraph
    // is set against the right edge. horizontalShift() relies on this.
    pango_layout_set_auto_dir(layout.get(), TRUE);
    pango_layout_set_alignment(layout.get(), vertical ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    // Breaks between words where it can, and inside a word only when the word alone is wider than
    // the line. fit() tests word widths to avoid that second case.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

// Width of the text on one line, or height of the text wrapped at `width`, in user units.
double naturalWidth(PangoLayout* layout)
{
    // A width of -1 turns wrapping off. It stays set on the layout, so a layout used again
    // afterwards needs its width set anew.
    pango_layout_set_width(layout, -1);
    int width = 0;
    int height = 0;
    pango_layout_get_size(layout, &width, &height);
    return double(width) / PANGO_SCALE;
}

double heightAt(PangoLayout* layout, double width)
{
    // The floor of 1 keeps a tiny or negative area width from reaching Pango, where -1 would mean
    // no wrapping and give the height of unwrapped text.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    int w = 0;
    int height = 0;
    pango_layout_get_size(layout, &w, &height);
    return double(height) / PANGO_SCALE;
}

struct Fit {
    double size;
    double height;
};

// Finds the font size by trying the largest allowed one first and halving the range down to
// kSmallestSize only if that fails. A size fits when the wrapped text is no higher than the area
// and, for a text of several words, its longest and widest words each fit on one line.
Fit fit(const Overlay::Placement& placement, cairo_t* context)
{
    const bool vertical = placement.block.vertical;
    // Words split at white space; the longest is the first of greatest character count.
    std::vector<std::string> words;
    std::string current;
    unicode::forEachScalar(placement.text, [&](char32_t c) {
        if (unicode::isWhiteSpace(c)) {
            if (!current.empty()) {
                words.push_back(std::move(current));
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // word is collected.
                current.clear();
            }
            return;
        }
        unicode::appendUtf8(current, c);
    });
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    const bool severalWords = words.size() > 1;
    const double m = Overlay::lineSize(placement.block);
    // For a line size of 20, vertical text starts at 20 and horizontal text at 17. Very small
    // lettering is raised to 6, though the search may still go down to 5.
    const double start = std::max(vertical ? m : 0.85 * m, 6.0);
    // The longest word is the first of greatest character count; the widest word (at the
    // start size) is checked as well, so that no word is broken inside where a narrower
    // font would keep it whole.
    std::string longest = placement.text;
    std::string widest;
    std::size_t longestCount = 0;
    double widestWidth = 0;
    for (const auto& word : words) {
        const std::size_t count = unicode::graphemeCount(word);
        if (count > longestCount) {
            longest = word;
            longestCount = count;
        }
        const double width = naturalWidth(makeLayout(context, word, vertical, start).get());
        if (width > widestWidth) {
            widest = word;
            widestWidth = width;
        }
    }

    // Lettering in a speech bubble may grow to fill the bubble, up to a size of its own
    // lettering's and a little more.
    const double largest = placement.block.bubble ? std::max(start, kLargestGrowth * m) : start;
    const Rect& area = placement.area;
    auto wordTooWide = [&](double size) {
        // A text without white space, such as a Chinese sentence, counts as one word and may break
        // anywhere, so only its height limits it.
        if (!severalWords) {
            return false;
        }
        return naturalWidth(makeLayout(context, longest, vertical, size).get()) > area.width ||
               (widest != longest &&
                naturalWidth(makeLayout(context, widest, vertical, size).get()) > area.width);
    };
    auto textHeight = [&](double size) {
        return heightAt(makeLayout(context, placement.text, vertical, size).get(), area.width);
    };

    double size = largest;
    if (wordTooWide(largest) || textHeight(largest) > area.height) {
        double low = kSmallestSize;
        double high = largest;
        // `high` is known not to fit, and `low` fits or is still the untested smallest size. From
        // 5 to 17 the range shrinks from 12 to 0.375 in five rounds. This relies on a text that
        // fits at one size also fitting at smaller ones.
        while (high - low > 0.5) {
            const double mid = (low + high) / 2;
            if (wordTooWide(mid) || textHeight(mid) > area.height) {
                high = mid;
            } else {
                low = mid;
            }
        }
        // The lower end is taken because the upper one failed its test.
        size = low;
    }
    return {size, textHeight(size)};
}

// How far to move a horizontal placement's layout, laid out at the left of its area, so that
// the translation starts where the recognized text started (its left edge, or its right edge
// for right-to-left text). The area is where the text may grow into, on both sides of the
// block; the text moves from the block's edge only as far as it needs to stay inside it.
double horizontalShift(const Overlay::Placement& placement, PangoLayout* layout)
{
    // Vertical blocks are centred across the area's width by the layout itself, so shifting them
    // would undo that.
    if (placement.block.vertical) {
        return 0;
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    // The layout's box may begin to the right of the area's edge, as it does for right-to-left
    // text, so its own offset is added to get the real left edge.
    const double left = placement.area.x + double(logical.x) / PANGO_SCALE;
    const double width = double(logical.width) / PANGO_SCALE;
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    const bool rightToLeft = first && first->resolved_dir == PANGO_DIRECTION_RTL;
    const Rect& block = placement.block.rect;
    // With an area from 100 to 300, a block starting at 130 and text 150 wide, the wanted shift is
    // 30 and the greatest 50, so the text starts at 130. Text 190 wide may shift by only 10 and
    // then ends at 300.
    const double wanted = rightToLeft ? block.maxX() - (left + width) : block.minX() - left;
    const double lowest = placement.area.minX() - left;
    const double highest = placement.area.maxX() - (left + width);
    // Text wider than the area would give std::clamp a lower bound above the upper one, which is
    // undefined; such text stays where the layout put it.
    return highest < lowest ? 0 : std::clamp(wanted, lowest, highest);
}

void fillRect(cairo_t* context, const Rect& r)
{
    cairo_rectangle(context, r.x, r.y, r.width, r.height);
    cairo_fill(context);
}

} // namespace

// Does no range check: x and y must lie inside the buffer, as edgeSamples() ensures by clipping.
// The casts come before the multiplication so that a large picture does not overflow an int.
Overlay::Rgb Overlay::PixelBuffer::at(int x, int y) const
{
    const uint8_t* p = bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

Overlay::PixelBuffer Overlay::PixelBuffer::of(const Bitmap& image)
{
    PixelBuffer buffer;
    // An empty picture, or one with fewer bytes than its size calls for, gives an empty buffer,
    // which placements() takes as nothing to place.
    if (image.isEmpty() || image.pixels.size() < Bitmap::byteCount(image.width, image.height)) {
        return buffer;
    }
    buffer.width = image.width;
    buffer.height = image.height;
    buffer.bytes.resize(image.pixels.size());
    // Over opaque white: with premultiplied samples that is colour + (255 - alpha).
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        // A half-transparent black pixel with alpha 128 gets 127 added to each channel and becomes
        // mid grey. The cap at 255 catches samples greater than their alpha.
        const int white = 255 - image.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            buffer.bytes[i + c] = static_cast<uint8_t>(std::min(255, image.pixels[i + c] + white));
        }
        buffer.bytes[i + 3] = 255;
    }
    return buffer;
}

double Overlay::lineSize(const TextBlock& block)
{
    if (block.lineRects.empty()) {
        return 12;
    }
    std::vector<double> sizes;
    sizes.reserve(block.lineRects.size());
    for (const Rect& r : block.lineRects) {
        // Vertical lines are columns, so their thickness is their width.
        sizes.push_back(block.vertical ? r.width : r.height);
    }
    std::sort(sizes.begin(), sizes.end());
    // A median keeps one badly measured line from setting the size: 10, 20, 21 and 60 give 21.
    return sizes[sizes.size() / 2];
}

std::vector<Overlay::Rgb> Overlay::edgeSamples(const PixelBuffer& buffer, Edge edge,
                                               const Rect& rect)
{
    std::vector<Rgb> samples;
    if (buffer.width <= 0 || buffer.height <= 0) {
        return samples;
    }
    const int x0 = std::max(0, static_cast<int>(rect.minX()));
    const int x1 = std::min(buffer.width - 1, static_cast<int>(rect.maxX()));
    const int y0 = std::max(0, static_cast<int>(rect.minY()));
    const int y1 = std::min(buffer.height - 1, static_cast<int>(rect.maxY()));
    // A rectangle wholly outside the picture leaves an empty range after clipping and gives no
    // samples.
    if (x1 < x0 || y1 < y0) {
        return samples;
    }
    // Long edges are thinned out: a span of 600 pixels is read at every tenth, 61 samples in all,
    // while a span under 120 is read pixel by pixel.
    const int xStep = x1 - x0 < 60 ? 1 : (x1 - x0) / 60;
    const int yStep = y1 - y0 < 60 ? 1 : (y1 - y0) / 60;
    switch (edge) {
    case Edge::left:
    case Edge::right: {
        const int x = edge == Edge::left ? x0 : x1;
        for (int y = y0; y <= y1; y += yStep) {
            samples.push_back(buffer.at(x, y));
        }
        break;
    }
    case Edge::top:
    case Edge::bottom: {
        const int y = edge == Edge::top ? y0 : y1;
        for (int x = x0; x <= x1; x += xStep) {
            samples.push_back(buffer.at(x, y));
        }
        break;
    }
    }
    return samples;
}

// Averaging only the fullest bucket keeps stray dark pixels out of the result: grey samples of 250
// (30 times), 254 (10 times) and 0 (5 times) give 251, since the first two share a bucket and the
// zeros fall in another.
Overlay::Rgb Overlay::dominantColor(const std::vector<Rgb>& samples)
{
    struct Bucket {
        long red = 0, green = 0, blue = 0, count = 0;
    };
    std::map<std::tuple<int, int, int>, Bucket> buckets;
    for (const Rgb& s : samples) {
        Bucket& b = buckets[{s.red / 24, s.green / 24, s.blue / 24}];
        b.red += s.red;
        b.green += s.green;
        b.blue += s.blue;
        ++b.count;
    }
    const Bucket* best = nullptr;
    for (const auto& [key, bucket] : buckets) {
        // On a tie the first bucket in key order stays, the one with the lower red, then green,
        // then blue.
        if (!best || bucket.count > best->count) {
            best = &bucket;
        }
    }
    if (!best) {
        return {255, 255, 255};
    }
    return {int(best->red / best->count), int(best->green / best->count),
            int(best->blue / best->count)};
}

// For each pair, takes the background colour from a frame just around the block, then pushes the
// frame's sides outward while they meet only that colour, and lays the translation out in the
// space gained.
std::vector<Overlay::Placement> Overlay::placements(const Bitmap& image,
                                                    const std::vector<TextBlock>& blocks,
                                                    const std::vector<std::string>& translations)
{
    std::vector<Placement> out;
    const PixelBuffer buffer = PixelBuffer::of(image);
    if (buffer.bytes.empty()) {
        return out;
    }
    // One less than the size, so that the far edges of a rectangle inside the bounds are still
    // pixels that exist.
    const Rect bounds{0, 0, double(buffer.width - 1), double(buffer.height - 1)};
    const std::size_t pairs = std::min(blocks.size(), translations.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const TextBlock& block = blocks[i];
        const std::string& text = translations[i];
        if (text.empty() || text == block.text || block.onArtwork) {
            continue;
        }
        const double m = lineSize(block);
        // Without line rectangles the line size is 12, and 0.15 of that is the same 1.8.
        const double grow = block.lineRects.empty() ? 1.8 : 0.15 * m;
        const Rect r0 = block.rect.grown(grow, grow).intersected(bounds);
        // Skips blocks that lie outside the picture or are too thin to have four edges worth
        // sampling.
        if (r0.isEmpty() || r0.width <= 1 || r0.height <= 1) {
            continue;
        }

        std::vector<Rgb> samples;
        for (Edge edge : {Edge::left, Edge::right, Edge::top, Edge::bottom}) {
            const auto edgeColours = edgeSamples(buffer, edge, r0);
            samples.insert(samples.end(), edgeColours.begin(), edgeColours.end());
        }
        const Rgb background = dominantColor(samples);

        std::vector<Rect> obstacles;
        for (const TextBlock& other : blocks) {
            // Blocks are compared by value, so a block equal to this one is no obstacle either.
            if (!(other == block)) {
                obstacles.push_back(other.rect);
            }
        }
        // Caps the growth even on an empty page. With a line size of 20, horizontal text may gain
        // 30 pixels sideways and 8 up and down; a vertical block 60 wide may gain 80 sideways and
        // 40 up and down, as translated words need width that a narrow column lacks.
        const Rect limit = block.vertical ? r0.grown(std::max(r0.width, 4 * m), 2 * m)
                                          : r0.grown(1.5 * m, 0.4 * m);
        const double step = std::max(m / 12, 1.0);

        Rect current = r0;
        std::vector<Edge> active = {Edge::left, Edge::right, Edge::top, Edge::bottom};
        // The sides take turns, one step a round, so that one of them does not use up the room
        // first. A side that is refused once is out for good, and the limit stops the others, so
        // the loop ends.
        while (!active.empty()) {
            std::vector<Edge> accepted;
            for (Edge edge : active) {
                // Built on `current`, which sides accepted earlier in the same round have already
                // enlarged, so the edge tested has its full new length.
                const Rect candidate = pushed(current, edge, step);
                bool clean = limit.contains(candidate) && bounds.contains(candidate);
                for (std::size_t o = 0; clean && o < obstacles.size(); ++o) {
                    clean = !candidate.intersects(obstacles[o]);
                }
                if (clean) {
                    for (const Rgb& sample : edgeSamples(buffer, edge, candidate)) {
                        // Only the side that moved is sampled, and a single sample off the
                        // background stops it; this is how growth ends at a bubble's outline or at
                        // artwork.
                        if (distance(sample, background) > kColourTolerance) {
                            clean = false;
                            break;
                        }
                    }
                }
                if (clean) {
                    current = candidate;
                    accepted.push_back(edge);
                }
            }
            active = std::move(accepted);
        }

        const double pad = 0.12 * m;
        Rect area = current;
        // Padding is taken only from space gained by growing, so the area does not become narrower
        // than the frame it began with. With a padding of 2.4 and a frame 100 wide, an area of 104
        // stays as it is and one of 110 becomes 105.2. The height is treated separately in the
        // same way.
        if (r0.width + 2 * pad < area.width) {
            area.x += pad;
            area.width -= 2 * pad;
        }
        if (r0.height + 2 * pad < area.height) {
            area.y += pad;
            area.height -= 2 * pad;
        }
        // A bubble's only block may use the bubble's whole room for its translation.
        if (block.bubble) {
            const bool alone = std::none_of(blocks.begin(), blocks.end(), [&](const TextBlock& o) {
                return !(o == block) && o.bubble == block.bubble;
            });
            const Rect room = block.bubble->intersected(bounds);
            // Blocks that share a bubble keep their own areas, as each would otherwise be laid out
            // over the same room. The room replaces the grown area only when it is larger.
            if (alone && room.width * room.height > area.width * area.height) {
                area = room;
            }
        }
        out.push_back({block, text, area, background});
    }
    return out;
}

double Overlay::fittedSize(const Placement& placement, cairo_t* context)
{
    return fit(placement, context).size;
}

double Overlay::filledShare(const Placement& placement, cairo_t* context)
{
    const Fit fitted = fit(placement, context);
    Layout layout = makeLayout(context, placement.text, placement.block.vertical, fitted.size);
    pango_layout_set_width(layout.get(),
                           static_cast<int>(std::max(1.0, placement.area.width) * PANGO_SCALE));
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double area = placement.area.width * placement.area.height;
    // Text that overflows is cut to the area on both axes, so the share cannot exceed 1.
    const double covered = std::min(double(logical.width) / PANGO_SCALE, placement.area.width) *
                           std::min(double(logical.height) / PANGO_SCALE, placement.area.height);
    return area > 0 ? covered / area : 0;
}

// Storing the size makes paint() skip its own search for that placement. A text or area changed
// afterwards needs fitting again, or it is painted at the old size.
void Overlay::fitAll(std::vector<Placement>& placements, cairo_t* context)
{
    for (Placement& p : placements) {
        const Fit fitted = fit(p, context);
        p.textSize = fitted.size;
        p.textHeight = fitted.height;
    }
}

void Overlay::paint(const std::vector<Placement>& placements, cairo_t* context)
{
    // Every cover first, so no cover hides the text of another placement.
    for (const Placement& p : placements) {
        if (!p.cover) {
            continue;
        }
        cairo_set_source_rgba(context, p.background.red / 255.0, p.background.green / 255.0,
                              p.background.blue / 255.0, 1);
        // Widens the cover a little beyond each line, so that the soft rims of the letters
        // disappear too.
        const double pad = 0.12 * lineSize(p.block);
        for (const Rect& line : p.block.lineRects) {
            fillRect(context, line.grown(pad, pad));
        }
        // Vertical blocks are covered as a whole as well, including the gaps between their
        // columns.
        if (p.block.vertical) {
            fillRect(context, p.block.rect.grown(pad, pad));
        }
    }
    for (const Placement& p : placements) {
        // Weighted brightness in thousandths, as the weights add up to 1000: a grey background of
        // 129 gives 129000 and gets near black text, one of 128 gets near white.
        const long luma =
            299L * p.background.red + 587L * p.background.green + 114L * p.background.blue;
        const double gray = luma >= 129000 ? 0.05 : 0.97;
        const Fit fitted = p.textSize ? Fit{*p.textSize, p.textHeight} : fit(p, context);
        const bool centred = p.block.vertical || p.block.lineRects.size() == 1;
        // Text higher than its area starts at the top and runs over at the bottom instead of
        // moving up out of it. Horizontal blocks without exactly one line also start at the top.
        const double offset = centred ? std::max(0.0, (p.area.height - fitted.height) / 2) : 0;

        cairo_save(context);
        cairo_set_source_rgba(context, gray, gray, gray, 1);
        Layout layout = makeLayout(context, p.text, p.block.vertical, fitted.size);
        // The width must be set before horizontalShift() reads the layout, since line breaks and
        // right alignment depend on it.
        pango_layout_set_width(layout.get(),
                               static_cast<int>(std::max(1.0, p.area.width) * PANGO_SCALE));
        cairo_move_to(context, p.area.x + horizontalShift(p, layout.get()), p.area.y + offset);
        pango_cairo_show_layout(context, layout.get());
        cairo_restore(context);
    }
}

std::optional<Bitmap> Overlay::render(const Bitmap& image, const std::vector<TextBlock>& blocks,
                                      const std::vector<std::string>& translations)
{
    cairo_surface_t* source = createSurface(image);
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS || image.isEmpty()) {
        cairo_surface_destroy(source);
        return std::nullopt;
    }
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* context = cairo_create(target);
    // Cairo returns objects in an error state rather than null, so both are tested by status and
    // still have to be destroyed.
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS ||
        cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(target);
        cairo_surface_destroy(source);
        return std::nullopt;
    }
    cairo_set_source_surface(context, source, 0, 0);
    // SOURCE copies the picture with its transparency unchanged. OVER must be back before
    // painting, so that the soft edges of letters blend with what lies beneath them.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    // The context holds its own reference to the source surface, so this one can go already.
    cairo_surface_destroy(source);

    paint(placements(image, blocks, translations), context);

    // A Cairo context keeps its first error, so one check here covers all the drawing before it;
    // it has to be read before the context is destroyed.
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    std::optional<Bitmap> result;
    if (drawn) {
        result = bitmapFromSurface(target);
    }
    cairo_surface_destroy(target);
    // An empty bitmap counts as a failure, so the caller gets either a usable picture or nothing.
    if (result && result->isEmpty()) {
        result.reset();
    }
    return result;
}

} // namespace quillmore
