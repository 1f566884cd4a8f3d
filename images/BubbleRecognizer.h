#pragma once

#include <memory>

#include "images/TesseractRecognizer.h"
#include "images/TextRecognizer.h"

namespace quillmore {

class WorkerPool;

// Reads a comic page bubble by bubble: each speech bubble or caption box (findBubbles) is read
// on its own with everything outside its inside painted white, so artwork lines never cross
// its text (readInside). Text outside the bubbles (signs, loose narration) is then found on the
// page with the bubbles painted out, keeping lines with a letter that stand on clean paper, and
// each group of them is read again as one block; a picture with no bubble and no such text is
// read whole as one bubble's inside. Without a language, the page's script decides the models
// (TesseractRecognizer::detectLanguage); a Latin reading of ink in the many pieces of kana and
// kanji is read again in Japanese, or never painted over. Lines come back in page pixels, those
// of a bubble with the bubble's room for text. A reading that is unsure or not in the
// language's script, and lettering outside bubbles that is not on clean paper (sound effects,
// signs on the artwork), come back `onArtwork`: translated, never painted over; what reads
// mostly as other signs than the script's (hatching read as letters) is dropped.
// The bubbles of a page are read side by side on a few threads of the recognizer's own.
// Throws what TesseractRecognizer throws; any thread.
class BubbleRecognizer final : public TextRecognizer {
public:
    explicit BubbleRecognizer(std::shared_ptr<const TesseractRecognizer> tesseract =
                                  std::make_shared<TesseractRecognizer>());

    std::vector<TextLine> recognizeText(const Bitmap& image,
                                        const std::optional<std::string>& language,
                                        std::stop_token stop) const override;

    // `line` with each "|" that stands for a capital I mended: in Latin lettering Tesseract
    // often reads the letterer's I as a bar. A bar counts as an I beside a capital or an
    // apostrophe ("|'M", "WH|CH") or as a word of its own before a capitalized word
    // ("| AM"); a line without Latin letters is left as it is. Pure.
    static std::string mendedCapitalI(const std::string& line);

    // The share of the characters of `text` written in `language`'s script (kana and kanji for
    // Japanese, Han for Chinese, Hangul for Korean, other letters otherwise); digits, white
    // space and common punctuation do not count; 0 without anything else.
    static double scriptShare(const std::string& text, const std::string& language);

    // Pieces of ink (8-connected pixels of the boxes' minority shade, at least 4) inside the
    // lines' boxes per letter or digit read: about 1 for Latin letters, 2 or more for kana and
    // kanji; 0 without letters.
    static double inkPiecesPerLetter(const Bitmap& image, const std::vector<TextLine>& lines);

    // Whether a reading of at most two signs (white space and common punctuation aside) is a
    // word worth painting over: in kana and kanji one of the short words that bubbles hold on
    // their own ("はい", "何"), not a sound effect or strokes read as characters; in Hangul
    // whole syllables; in other alphabets letters only, with a vowel among Latin ones ("OK",
    // "I", not "ll"). Longer readings are always worth it; nothing is not. Pure.
    static bool worthPainting(const std::string& text, const std::string& language);

    // Whether `language` is written in columns in comics.
    static bool writesInColumns(const std::string& language);

    // What one bubble's inside reads (`crop`: the inside on white): read as a single block of
    // columns and as a single block of rows (Japanese and Chinese; rows only for the others),
    // small lettering also at twice its size, and the surest reading kept; the shape of the ink
    // rules out columns in a wide block and favours them in a tall one. Each way is read at the
    // crop's own size first; a reading sure of its words ends the search, and a way that read
    // far worse than the other is not read larger. Empty only when every
    // way reads nothing. A vertical reading's lines are widened over the columns of ink it
    // left out, so that covering them erases the whole text.
    struct Reading {
        std::vector<TextLine> lines;
        double confidence = 0; // 0 to 1
        double score = 0;
        bool vertical = false;
    };
    Reading readInside(const Bitmap& crop, const std::string& language, std::stop_token stop) const;

private:
    // The page read bubble by bubble in `language`, then the text outside bubbles.
    std::vector<TextLine> readPage(const Bitmap& image, const std::string& language,
                                   std::stop_token stop) const;

    // What readInside reads in each of `crops`, read side by side on the recognizer's threads,
    // in their order; every reading has ended when this returns or throws.
    std::vector<Reading> readAll(const std::vector<const Bitmap*>& crops,
                                 const std::string& language, std::stop_token stop) const;

    std::shared_ptr<const TesseractRecognizer> m_tesseract;
    std::shared_ptr<WorkerPool> m_readers; // threads keep their Tesseract engines between pages
};

} // namespace quillmore
