#include "DocumentTranslator.h"

#include <algorithm>
#include <regex>

#include "archive/ZipArchive.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "documents/OfficeXML.h"
#include "documents/PdfPipeline.h"
#include "images/TesseractRecognizer.h"
#include "documents/TextDocuments.h"

namespace quillmore {
namespace {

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
    for (std::string_view character : unicode::characters(text)) {
        if (taken++ == count) {
            break;
        }
        bytes += character.size();
    }
    return text.substr(0, bytes);
}

struct Package {
    std::string prefix;
    const std::regex& parts;
};

const std::regex& wordParts()
{
    static const std::regex pattern(
        R"(^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$)");
    return pattern;
}

const std::regex& presentationParts()
{
    static const std::regex pattern(R"(^ppt/(slides|notesSlides)/[^/]+\.xml$)");
    return pattern;
}

std::vector<uint8_t> translatePackage(const DocumentTranslator& translator,
                                      const std::vector<uint8_t>& data, const Package& package,
                                      std::stop_token stop)
{
    const ZipArchive archive(data);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    members.reserve(archive.entries().size());
    for (const auto& entry : archive.entries()) {
        members.emplace_back(entry.name, archive.extract(entry));
    }

    std::vector<std::pair<std::size_t, OfficeXML>> parts;
    std::vector<std::string> paragraphs;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!std::regex_search(members[i].first, package.parts)) {
            continue;
        }
        const auto& bytes = members[i].second;
        OfficeXML xml(unicode::validUtf8(std::string_view(
                          reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                      package.prefix);
        paragraphs.insert(paragraphs.end(), xml.paragraphs().begin(), xml.paragraphs().end());
        parts.emplace_back(i, std::move(xml));
    }

    const std::vector<std::string> translations = translator.translateAll(paragraphs, stop);
    std::size_t next = 0;
    for (const auto& [index, xml] : parts) {
        const std::size_t take = std::min(xml.paragraphs().size(), translations.size() - next);
        const std::vector<std::string> own(translations.begin() + std::ptrdiff_t(next),
                                           translations.begin() + std::ptrdiff_t(next + take));
        next += take;
        const std::string text = xml.apply(own);
        members[index].second.assign(text.begin(), text.end());
    }
    return ZipArchive::pack(members);
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace

const std::vector<std::string>& DocumentTranslator::supportedExtensions()
{
    static const std::vector<std::string> list = {"txt", "md", "srt", "vtt", "docx", "pptx", "pdf"};
    return list;
}

bool DocumentTranslator::isSupported(const std::string& ext)
{
    const std::string e = lower(ext);
    return e == "markdown" || std::find(supportedExtensions().begin(), supportedExtensions().end(),
                                        e) != supportedExtensions().end();
}

std::vector<std::string> DocumentTranslator::translateAll(const std::vector<std::string>& texts,
                                                          std::stop_token stop) const
{
    if (std::none_of(texts.begin(), texts.end(),
                     [](const std::string& t) { return unicode::containsLetter(t); })) {
        throw QuillmoreError::noText();
    }
    std::optional<std::string> from = source;
    if (!from && !engine->recognizesSourceItself()) {
        std::string sample;
        for (std::size_t i = 0; i < texts.size() && sample.size() < kDetectionSample * 4; ++i) {
            sample += (i > 0 ? "\n" : "") + texts[i];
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
        TranslationResult result = engine->translate(request, stop);
        for (auto& translation : result.translations) {
            translations.push_back(std::move(translation));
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
    const std::string kind = lower(ext);
    const auto all = [this, &stop](const std::vector<std::string>& texts) {
        return translateAll(texts, stop);
    };
    if (kind == "txt" || kind == "md" || kind == "markdown") {
        return bytesOf(
            textdocuments::translateLines(textdocuments::readText(data), kind != "txt", all));
    }
    if (kind == "srt" || kind == "vtt") {
        return bytesOf(textdocuments::translateSubtitles(textdocuments::readText(data), all));
    }
    if (kind == "docx") {
        return translatePackage(*this, data, {"w", wordParts()}, stop);
    }
    if (kind == "pptx") {
        return translatePackage(*this, data, {"a", presentationParts()}, stop);
    }
    if (kind == "pdf") {
        const PdfPipeline pdf{engine,
                              recognizer ? recognizer : std::make_shared<TesseractRecognizer>(),
                              source, target, progress};
        return pdf.translate(data, stop);
    }
    std::string list;
    for (const auto& e : supportedExtensions()) {
        list += (list.empty() ? "" : ", ") + e;
    }
    throw QuillmoreError::badFile("We can't read ." + ext + " files yet. These work: " + list +
                                  ".");
}

} // namespace quillmore
