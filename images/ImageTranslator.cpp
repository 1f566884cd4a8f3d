#include "ImageTranslator.h"

#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "images/OverlayModule.h"
#include "images/Spread.h"

namespace quillmore {

ImageTranslator::Result ImageTranslator::translate(const std::shared_ptr<const Bitmap>& image,
                                                   TextKind kind, std::stop_token stop) const
{
    const bool comic = kind == TextKind::comic;
    const std::vector<TextLine> lines = recognizer->recognizeText(*image, source, stop);
    std::vector<TextBlock> blocks = blocksInReadingOrder(*image, lines, kind);
    if (blocks.empty()) {
        throw QuillmoreError::noText();
    }

    TranslationRequest request;
    request.items.reserve(blocks.size());
    for (const auto& block : blocks) {
        request.items.push_back(block.text);
    }
    request.source = source;
    request.target = target;
    request.kind = kind;
    if (comic) {
        request.image = image;
    }
    TranslationResult translated = engine->translate(request, stop);
    if (stop.stop_requested()) {
        throw Cancelled();
    }

    auto painted = overlayFunctions().render(*image, blocks, translated.translations);
    if (!painted) {
        throw QuillmoreError::badFile("We read it but couldn't draw it. Try a smaller picture.");
    }
    return {std::move(*painted), std::move(blocks), std::move(translated.translations),
            std::move(translated.meaning)};
}

std::vector<TextBlock> blocksInReadingOrder(const Bitmap& image, const std::vector<TextLine>& lines,
                                            TextKind kind)
{
    const bool comic = kind == TextKind::comic;
    // A two-page spread is read page by page, not in rows across both pages.
    const std::optional<double> gutter = comic ? findGutter(image) : std::nullopt;
    return gutter ? blocksPageByPage(lines, *gutter, comic) : makeBlocks(lines, comic);
}

std::string letterText(const std::vector<std::string>& strings)
{
    std::string out;
    for (const auto& s : strings) {
        if (unicode::containsLetter(s)) {
            out += (out.empty() ? "" : "\n\n") + s;
        }
    }
    return out;
}

} // namespace quillmore
