#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "graphics/Bitmap.h"
#include "graphics/Rect.h"
#include "images/TextBlock.h"

namespace quillmore {

// Paints translations over the recognized text of a picture: each block is covered with the
// colour around it, and its translation is fitted into the clean space of its bubble and drawn
// in near black or near white, whichever stands out. Pure functions; any thread.
struct Overlay {
    struct Rgb {
        int red = 255;
        int green = 255;
        int blue = 255;
        friend bool operator==(const Rgb&, const Rgb&) = default;
    };

    struct Placement {
        TextBlock block;   // the text being replaced
        std::string text;  // its translation
        Rect area;         // where the translation is laid out
        Rgb background;    // the colour around the block
        bool cover = true; // false: the old text is gone already and nothing is painted under
        // The font size and height of the laid-out translation, when worked out ahead by fitAll();
        // otherwise paint() works them out.
        std::optional<double> textSize;
        double textHeight = 0;
    };

    // The picture over opaque white, as un-premultiplied RGBA bytes, rows top to bottom.
    struct PixelBuffer {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> bytes;
        Rgb at(int x, int y) const;
        static PixelBuffer of(const Bitmap& image);
    };

    enum class Edge { left, top, right, bottom };

    // One placement per (block, translation) pair, paired by index up to the shorter list, in
    // block order. Pairs whose translation is empty or equals the block's text get none, and so
    // do blocks on the artwork.
    static std::vector<Placement> placements(const Bitmap& image,
                                             const std::vector<TextBlock>& blocks,
                                             const std::vector<std::string>& translations);

    // Covers the lines of every placement whose `cover` is set, then draws every translation,
    // in the context's user space, which must be the picture's pixels (origin top left, y
    // down). Any Cairo context: an image surface, or a PDF page scaled to the picture.
    static void paint(const std::vector<Placement>& placements, cairo_t* context);

    // A new picture of the same size with the translations painted in; nothing when Cairo
    // cannot make the picture.
    static std::optional<Bitmap> render(const Bitmap& image, const std::vector<TextBlock>& blocks,
                                        const std::vector<std::string>& translations);

    // Works out each placement's font size ahead of painting, laid out on `context`, which must
    // lay text out as the one painted on will (the same kind of surface and scale): a page's
    // translations can then be fitted on another thread than the one that paints them.
    static void fitAll(std::vector<Placement>& placements, cairo_t* context);

    // The median line thickness of a block (upper middle; 12 without lines).
    static double lineSize(const TextBlock& block);
    // Up to about 61 samples along one edge of `rect`, clipped to the buffer.
    static std::vector<Rgb> edgeSamples(const PixelBuffer& buffer, Edge edge, const Rect& rect);
    // The mean of the most crowded colour bucket (24 levels a channel); white without samples.
    static Rgb dominantColor(const std::vector<Rgb>& samples);
    // The font size `fit` picks for a placement, laid out on `context`.
    static double fittedSize(const Placement& placement, cairo_t* context);
    // The share of the placement's area that its fitted text covers (its lines' box), 0 to 1.
    static double filledShare(const Placement& placement, cairo_t* context);

    Overlay() = delete;
};

} // namespace quillmore
