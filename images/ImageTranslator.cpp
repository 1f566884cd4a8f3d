/*
 * Takes a picture through text recognition, grouping into blocks, translation and drawing. Each
 * block becomes one request item, and its index ties it to its translation from then on. Comics
 * differ in three ways: the engine also gets the image, a spread is split at its gutter, and
 * translations follow the capitals of the original lettering.
 */
#include "ImageTranslator.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/Language.h"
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
    // Catches a stop requested during a translation that still returned normally, before time goes
    // into drawing.
    if (stop.stop_requested()) {
        throw Cancelled();
    }

    // A copy, because the result returns the translations as the engine gave them while the
    // drawing uses the recased ones.
    std::vector<std::string> lettered = translated.translations;
    if (comic) {
        // Bounded by both sizes, so a count of translations that differs from the blocks cannot
        // index past either.
        for (std::size_t i = 0; i < lettered.size() && i < blocks.size(); ++i) {
            lettered[i] = inLetteringCase(blocks[i].text, lettered[i], target);
        }
    }
    auto painted = overlayFunctions().render(*image, blocks, lettered);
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

std::string inLetteringCase(const std::string& lettering, const std::string& translation,
                            const std::string& language)
{
    std::size_t capitals = 0;
    bool small = false;
    unicode::forEachScalar(lettering, [&](char32_t c) {
        capitals += u_isupper(UChar32(c)) ? 1 : 0;
        small = small || u_islower(UChar32(c));
    });
    // A lone capital such as "I" says nothing about the style, and a script without case has no
    // capitals, so both leave the translation alone. "HELLO" turns "bonjour" into "BONJOUR";
    // "Hello" does not.
    if (capitals < 2 || small) {
        return translation;
    }
    std::string out;
    // Uppercasing depends on the language: Turkish "i" becomes a dotted capital. The text can also
    // grow, as "ß" becomes "SS".
    icu::UnicodeString::fromUTF8(translation)
        .toUpper(icu::Locale(Language::baseCode(language).c_str()))
        .toUTF8String(out);
    return out;
}

std::string letterText(const std::vector<std::string>& strings)
{
    std::string out;
    for (const auto& s : strings) {
        // The separator goes in only between kept strings: "A", "12", "B" gives "A" and "B" with
        // one blank line between.
        if (unicode::containsLetter(s)) {
            out += (out.empty() ? "" : "\n\n") + s;
        }
    }
    return out;
}

} // namespace quillmore
