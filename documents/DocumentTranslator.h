#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engines/TranslationEngine.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// A whole document in, the same kind of document in another language out. The pipeline is
// chosen by the extension: txt, md/markdown, srt/vtt, docx, pptx, pdf. Office parts are found
// by name or content type; Word content controls bound to document properties or custom XML
// show their translation too (documents/OfficeXMLBindings.h). Made for one job; translate runs
// on the caller's (background) thread.
struct DocumentTranslator {
    std::shared_ptr<const TranslationEngine> engine;
    std::optional<std::string> source; // absent: detected (or left to the AI engine)
    std::string target;
    std::function<void(double)> progress; // 0 to 1, called on the translating thread
    // A sentence about the result for the user (a PDF's pages that keep their own text under
    // the translation), called at most once, on the translating thread.
    std::function<void(const std::string&)> note;
    // Reads PDF pages; Tesseract when not set.
    std::shared_ptr<const TextRecognizer> recognizer;

    // The translated file's bytes. Throws QuillmoreError::badFile for an unsupported extension
    // or an unreadable file (a password-protected Office file included), QuillmoreError::noText
    // when nothing has a letter, QuillmoreError::api with the lost-meaning sentence when the
    // engine leaves a piece out or gives a blank translation for words, Cancelled, and whatever
    // the engine throws. Nothing partial is ever returned.
    std::vector<uint8_t> translate(const std::vector<uint8_t>& data, const std::string& ext,
                                   std::stop_token stop) const;

    // The pieces' translations in order, in requests of 60 `document` items; progress after
    // each. `inlineMarks`: the pieces are marked text (engines/InlineMarks.h), and so are the
    // answers, with or without their marks. Throws QuillmoreError::noText when no piece has a
    // letter.
    std::vector<std::string> translateAll(const std::vector<std::string>& texts,
                                          std::stop_token stop, bool inlineMarks = false) const;

    // The extensions offered to people, in order, lower case without the dot: txt, md, srt, vtt,
    // docx, pptx, pdf. The file dialog, the command line's help and the choice of pipeline all
    // read this one list.
    static const std::vector<std::string>& supportedExtensions();
    // The largest file of this kind (extension without the dot, any case) worth reading, in
    // bytes: callers refuse larger files before reading them.
    static std::size_t maxFileSize(const std::string& ext);
    // Whether `ext` (any case, without the dot) has a pipeline: the offered ones and "markdown".
    static bool isSupported(const std::string& ext);
};

} // namespace quillmore
