/*
 * Turns a file's bytes into the bytes of its translation: a table maps the extension to a
 * pipeline, which takes the text out in pieces, has them translated and puts the answers back.
 * Plain text, Markdown, subtitles and Office packages go through translateAll, which splits the
 * pieces into requests, detects the language and checks the answers; a PDF is handed to
 * PdfPipeline with the same engine and settings. For Office packages, rules pick the parts by name
 * or content type, and the pieces of all parts form one list whose order ties each answer to its
 * place. Failure and cancellation are exceptions.
 */
#include "DocumentTranslator.h"

#include <algorithm>
#include <regex>
#include <string_view>

#include "archive/ZipArchive.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "documents/OfficeXML.h"
#include "documents/OfficeXMLBindings.h"
#include "documents/OfficeXMLPackage.h"
#include "documents/PdfPipeline.h"
#include "images/TesseractRecognizer.h"
#include "documents/TextDocuments.h"
#include "engines/InlineMarks.h"

namespace quillmore {
namespace {

// Pieces per engine request: 130 texts go out as 60, 60 and 10, and progress then reports 60/130,
// 120/130 and 1. A stop request is looked at before each one.
constexpr std::size_t kBatchSize = 60;
constexpr std::size_t kDetectionSample = 5000; // characters

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first `count` user-perceived characters of `text`.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    if (text.size() <= count) {
        return text;
    }
    std::size_t bytes = 0;
    std::size_t taken = 0;
    // Adds up the byte lengths of whole characters, so the cut never falls inside one: with
    // `count` 2, the third character ends the loop before its bytes are counted.
    for (std::string_view character : unicode::characters(text)) {
        if (taken++ == count) {
            break;
        }
        bytes += character.size();
    }
    return text.substr(0, bytes);
}

// Which members of a package are translated, and with which markup. The parts every document
// shows come first; the others hold text that is shown too, in building blocks, SmartArt,
// charts and the shapes a master or layout puts on every slide. A part is known by its name or
// by its content type: Word Online and Office 365 name the body word/document2.xml and so on.
struct PartRule {
    std::regex name;
    std::vector<std::string> contentTypes;
    std::vector<OfficeXML::Markup> markups;
    // Content controls here may show bound data instead of their own text.
    bool shown = false;
};

constexpr std::string_view kWord =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.";
constexpr std::string_view kPresentation =
    "application/vnd.openxmlformats-officedocument.presentationml.";

std::vector<std::string> typesOf(std::string_view family,
                                 std::initializer_list<std::string_view> kinds)
{
    std::vector<std::string> types;
    for (std::string_view kind : kinds) {
        types.push_back(std::string(family) + std::string(kind));
    }
    return types;
}

std::vector<std::string> drawingTypes(bool chart)
{
    static const std::vector<std::string> diagrams = {
        "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml",
        "application/vnd.ms-office.drawingml.diagramDrawing+xml"};
    static const std::vector<std::string> charts = {
        "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"};
    return chart ? charts : diagrams;
}

const std::vector<PartRule>& wordRules()
{
    // Built once, on first use, so the expressions are compiled once and the pointers ruleFor
    // returns into this list stay valid after the call.
    static const std::vector<PartRule> rules = [] {
        const auto w = OfficeXML::markupFor("w");
        const auto deleted = OfficeXML::deletionsMarkup();
        const auto a = OfficeXML::markupFor("a");
        // Chart values have no paragraph element; with an empty paragraph name OfficeXML closes a
        // piece after each c:v. It drops pieces without a letter, so a cached "42" stays as it is
        // while a cached "Sales" is translated.
        const OfficeXML::Markup cached{"c:v", "", {}, false};
        auto shownTypes =
            typesOf(kWord, {"document.main+xml", "template.main+xml", "header+xml", "footer+xml",
                            "footnotes+xml", "endnotes+xml", "comments+xml"});
        shownTypes.emplace_back("application/vnd.ms-word.document.macroEnabled.main+xml");
        shownTypes.emplace_back("application/vnd.ms-word.template.macroEnabledTemplate.main+xml");
        std::vector<PartRule> list;
        // These parts are searched twice, for live text (w:t) and for deleted text (w:delText).
        // The final `true` sets `shown`, which hands them to OfficeXMLBindings as well.
        list.push_back(
            {std::regex(
                 R"(^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$)"),
             shownTypes,
             {w, deleted},
             true});
        list.push_back({std::regex(R"(^word/glossary/document\.xml$)"),
                        typesOf(kWord, {"document.glossary+xml"}),
                        {w, deleted}});
        list.push_back(
            {std::regex(R"(^word/diagrams/(data|drawing)\d*\.xml$)"), drawingTypes(false), {a}});
        list.push_back(
            {std::regex(R"(^word/charts/chart\d*\.xml$)"), drawingTypes(true), {a, cached}});
        return list;
    }();
    return rules;
}

const std::vector<PartRule>& presentationRules()
{
    static const std::vector<PartRule> rules = [] {
        const auto a = OfficeXML::markupFor("a");
        auto shapesOnly = a;
        // Placeholder shapes (those with a p:ph) on a master or layout hold prompts that don't
        // appear on a finished slide, so their text is left alone.
        shapesOnly.skipPlaceholders = true;
        const OfficeXML::Markup cached{"c:v", "", {}, false};
        std::vector<PartRule> list;
        list.push_back({std::regex(R"(^ppt/(slides|notesSlides)/[^/]+\.xml$)"),
                        typesOf(kPresentation, {"slide+xml", "notesSlide+xml"}),
                        {a}});
        // Masters and layouts put their other shapes on every slide, notes page and handout;
        // the notes and handout masters also their headers and footers.
        auto printed = shapesOnly;
        // Lets header and footer placeholders (type hdr or ftr) back in; the other placeholders
        // are still skipped.
        printed.keepHeadersAndFooters = true;
        list.push_back({std::regex(R"(^ppt/(slideMasters|slideLayouts)/[^/]+\.xml$)"),
                        typesOf(kPresentation, {"slideMaster+xml", "slideLayout+xml"}),
                        {shapesOnly}});
        list.push_back({std::regex(R"(^ppt/(notesMasters|handoutMasters)/[^/]+\.xml$)"),
                        typesOf(kPresentation, {"notesMaster+xml", "handoutMaster+xml"}),
                        {printed}});
        list.push_back(
            {std::regex(R"(^ppt/diagrams/(data|drawing)\d*\.xml$)"), drawingTypes(false), {a}});
        list.push_back(
            {std::regex(R"(^ppt/charts/chart\d*\.xml$)"), drawingTypes(true), {a, cached}});
        return list;
    }();
    return rules;
}

// Names are tried against all the rules before any content type, so a type match in an earlier
// rule can't beat a name match in a later one. word/document2.xml matches no name and is found by
// its main-document type. Null means the member's own text is not collected.
const PartRule* ruleFor(const std::vector<PartRule>& rules, const std::string& name,
                        const std::string& contentType)
{
    for (const PartRule& rule : rules) {
        if (std::regex_search(name, rule.name)) {
            return &rule;
        }
    }
    if (contentType.empty()) {
        return nullptr;
    }
    for (const PartRule& rule : rules) {
        if (std::find(rule.contentTypes.begin(), rule.contentTypes.end(), contentType) !=
            rule.contentTypes.end()) {
            return &rule;
        }
    }
    return nullptr;
}

// Word and PowerPoint save a password-protected file as an OLE compound file holding an
// EncryptedPackage stream, not as a ZIP package; older .doc and .ppt files are OLE files too.
void refuseCompoundFiles(const std::vector<uint8_t>& data)
{
    static constexpr uint8_t kOleSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (data.size() < sizeof kOleSignature ||
        !std::equal(std::begin(kOleSignature), std::end(kOleSignature), data.begin())) {
        return;
    }
    // Directory entry names are UTF-16LE.
    const std::string_view name = "EncryptedPackage";
    // The name is plain ASCII, so a zero byte after each letter gives its UTF-16LE form: "En"
    // becomes 45 00 6E 00.
    std::string wide;
    for (char c : name) {
        wide += c;
        wide += '\0';
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (bytes.find(wide) != std::string_view::npos) {
        throw QuillmoreError::badFile("Password-protected files aren't supported.");
    }
    throw QuillmoreError::badFile("This is an older Office file. Save it as .docx or .pptx in "
                                  "your office program and try that.");
}

std::vector<uint8_t> translatePackage(const DocumentTranslator& translator,
                                      const std::vector<uint8_t>& data,
                                      const std::vector<PartRule>& rules, std::stop_token stop)
{
    // Must come before the archive is opened, so that an OLE file gets its own message instead of
    // whatever ZipArchive makes of a file that isn't a ZIP.
    refuseCompoundFiles(data);
    const ZipArchive archive(data);
    // Every member is extracted, translated or not, in archive order: pack writes the new file
    // from this list, and `parts` and `shownParts` refer to members by their index in it.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    members.reserve(archive.entries().size());
    for (const auto& entry : archive.entries()) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        members.emplace_back(entry.name, archive.extract(entry));
    }

    const OfficeXMLPackage package(members);
    std::vector<std::pair<std::size_t, OfficeXML>> parts;
    std::vector<std::size_t> shownParts;
    // Answers find their places by position alone. With parts of 3 and 2 pieces and one bound
    // value, this list holds entries 0-2, 3-4 and 5, and paragraphCount is 5.
    std::vector<std::string> paragraphs;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const PartRule* rule =
            ruleFor(rules, members[i].first, package.contentType(members[i].first));
        if (!rule) {
            continue;
        }
        if (rule->shown) {
            shownParts.push_back(i);
        }
        const auto& bytes = members[i].second;
        OfficeXML xml(unicode::validUtf8(std::string_view(
                          reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                      rule->markups);
        paragraphs.insert(paragraphs.end(), xml.markedParagraphs().begin(),
                          xml.markedParagraphs().end());
        parts.emplace_back(i, std::move(xml));
    }
    // Bound values the document shows in place of its controls' text go with the paragraphs.
    const OfficeXMLBindings bindings(members, package, shownParts);
    const std::size_t paragraphCount = paragraphs.size();
    paragraphs.insert(paragraphs.end(), bindings.values().begin(), bindings.values().end());

    // One call for the whole package, so the language is settled once for all parts and progress
    // runs a single time up to 1. It returns exactly one answer per paragraph or throws.
    const std::vector<std::string> translations = translator.translateAll(paragraphs, stop, true);
    std::size_t next = 0;
    for (const auto& [index, xml] : parts) {
        const std::size_t take = std::min(xml.paragraphs().size(), translations.size() - next);
        const std::vector<std::string> own(translations.begin() + std::ptrdiff_t(next),
                                           translations.begin() + std::ptrdiff_t(next + take));
        next += take;
        const std::string text = xml.applyMarked(own);
        members[index].second.assign(text.begin(), text.end());
    }
    std::vector<std::string> values;
    for (std::size_t i = paragraphCount; i < translations.size(); ++i) {
        // Bound values were sent as marked text along with the paragraphs, so an answer may carry
        // marks; they come off before the value is stored.
        values.push_back(marks::stripped(translations[i]));
    }
    // Comes after the loop over `parts`, which replaces a member's bytes with text made from the
    // copy read earlier and would wipe out a bound value already written into such a member.
    bindings.apply(members, values);
    return ZipArchive::pack(members);
}

QuillmoreError lostMeaning()
{
    return QuillmoreError::api("We lost the meaning halfway. Your text is safe, so try again.");
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Each value needs a case in translate: one without would fall out of the switch and end in the
// error for unsupported extensions.
enum class Pipeline { text, markdown, subtitles, word, presentation, pdf };

// Every extension with a pipeline; the offered ones, in this order, are what people are told.
struct Format {
    const char* ext;
    Pipeline pipeline;
    bool offered;
};
constexpr Format kFormats[] = {
    {"txt", Pipeline::text, true},           {"md", Pipeline::markdown, true},
    {"markdown", Pipeline::markdown, false}, {"srt", Pipeline::subtitles, true},
    {"vtt", Pipeline::subtitles, true},      {"docx", Pipeline::word, true},
    {"pptx", Pipeline::presentation, true},  {"pdf", Pipeline::pdf, true},
};

// Matches in any case but without the dot: "DOCX" finds the Word entry, ".docx" finds nothing.
// Null means there is no pipeline.
const Format* formatOf(const std::string& ext)
{
    const std::string e = lower(ext);
    for (const Format& format : kFormats) {
        if (e == format.ext) {
            return &format;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<std::string>& DocumentTranslator::supportedExtensions()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> offered;
        for (const Format& format : kFormats) {
            if (format.offered) {
                offered.emplace_back(format.ext);
            }
        }
        return offered;
    }();
    return list;
}

std::size_t DocumentTranslator::maxFileSize(const std::string& ext)
{
    // An unknown extension gets the smaller limit. The shifts turn MiB into bytes: 512 << 20 is
    // 536,870,912 and 64 << 20 is 67,108,864.
    const Format* format = formatOf(ext);
    if (format &&
        (format->pipeline == Pipeline::word || format->pipeline == Pipeline::presentation ||
         format->pipeline == Pipeline::pdf)) {
        return std::size_t{512} << 20;
    }
    return std::size_t{64} << 20; // text, Markdown, subtitles: far more than a book
}

bool DocumentTranslator::isSupported(const std::string& ext)
{
    return formatOf(ext) != nullptr;
}

std::vector<std::string> DocumentTranslator::translateAll(const std::vector<std::string>& texts,
                                                          std::stop_token stop,
                                                          bool inlineMarks) const
{
    // Letters and blanks are judged on the text without its marks, so an answer made of marks
    // alone counts as blank.
    const auto words = [inlineMarks](const std::string& text) {
        return inlineMarks ? marks::stripped(text) : text;
    };
    // std::none_of is true for an empty list, so a document without a single piece ends here too,
    // and the division for progress below never meets zero.
    if (std::none_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return unicode::containsLetter(words(t)); })) {
        throw QuillmoreError::noText();
    }
    std::optional<std::string> from = source;
    // Detection runs once, on the beginning of the document, and each request then gets the same
    // source. If nothing is detected, `from` stays unset and the engine gets no source language.
    if (!from && !engine->recognizesSourceItself()) {
        std::string sample;
        // The limit counts bytes, four for each wanted character, the longest UTF-8 form of one
        // scalar: about 20,000 bytes are gathered, then cut to 5,000 characters. It is checked
        // before a piece is added, so a long last piece may run past it.
        for (std::size_t i = 0; i < texts.size() && sample.size() < kDetectionSample * 4; ++i) {
            sample += (i > 0 ? "\n" : "") + words(texts[i]);
        }
        if (auto detection = Language::detect(firstCharacters(sample, kDetectionSample))) {
            from = std::move(detection->code);
        }
    }

    std::vector<std::string> translations;
    translations.reserve(texts.size());
    for (std::size_t start = 0; start < texts.size(); start += kBatchSize) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const std::size_t end = std::min(texts.size(), start + kBatchSize);
        TranslationRequest request;
        request.items.assign(texts.begin() + std::ptrdiff_t(start),
                             texts.begin() + std::ptrdiff_t(end));
        request.source = from;
        request.target = target;
        request.kind = TextKind::document;
        request.inlineMarks = inlineMarks;
        TranslationResult result = engine->translate(request, stop);
        // Every piece comes back, and a piece with words never comes back empty: a shorter or
        // blank answer would leave text out of the document while it reads as done.
        if (result.translations.size() != request.items.size()) {
            throw lostMeaning();
        }
        for (std::size_t i = 0; i < result.translations.size(); ++i) {
            if (unicode::containsLetter(words(request.items[i])) &&
                unicode::trimmed(words(result.translations[i])).empty()) {
                throw lostMeaning();
            }
            translations.push_back(std::move(result.translations[i]));
        }
        if (progress) {
            progress(double(translations.size()) / double(texts.size()));
        }
    }
    return translations;
}

std::vector<uint8_t> DocumentTranslator::translate(const std::vector<uint8_t>& data,
                                                   const std::string& ext,
                                                   std::stop_token stop) const
{
    const Format* format = formatOf(ext);
    // Both callbacks borrow `stop` and this object, so they may be used only during this call.
    // Plain text is sent without marks, Markdown and subtitles as marked text.
    const auto all = [this, &stop](const std::vector<std::string>& texts) {
        return translateAll(texts, stop);
    };
    const auto marked = [this, &stop](const std::vector<std::string>& texts) {
        return translateAll(texts, stop, true);
    };
    if (format) {
        switch (format->pipeline) {
        case Pipeline::text:
            return bytesOf(
                textdocuments::translateLines(textdocuments::readText(data), false, all));
        case Pipeline::markdown:
            return bytesOf(
                textdocuments::translateLines(textdocuments::readText(data), true, marked));
        case Pipeline::subtitles:
            return bytesOf(
                textdocuments::translateSubtitles(textdocuments::readText(data), marked));
        case Pipeline::word:
            return translatePackage(*this, data, wordRules(), stop);
        case Pipeline::presentation:
            return translatePackage(*this, data, presentationRules(), stop);
        // PdfPipeline gets the engine and the settings themselves instead of a translateAll
        // callback. A TesseractRecognizer is made only when the caller set no recognizer.
        case Pipeline::pdf: {
            PdfPipeline pdf{engine,
                            recognizer ? recognizer : std::make_shared<TesseractRecognizer>(),
                            source, target, progress};
            pdf.pageNote = note;
            return pdf.translate(data, stop);
        }
        }
    }
    // Names the offered extensions only, so "markdown" is accepted without being listed here.
    std::string list;
    for (const auto& e : supportedExtensions()) {
        list += (list.empty() ? "" : ", ") + e;
    }
    throw QuillmoreError::badFile("We can't read ." + ext + " files yet. These work: " + list +
                                  ".");
}

} // namespace quillmore
