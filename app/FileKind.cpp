/*
 * Sorts a path into the kind of tab that opens it, and words the message for paths that cannot be
 * opened. fileKind tries the folder test first, then the comic and picture names, then the
 * document extensions, and the first match wins. cannotOpenSentence does not call fileKind: it
 * asks the disk itself whether each path exists and builds up to two sentences from the answers.
 */
#include "FileKind.h"

#include <QCoreApplication>
#include <system_error>

#include "documents/DocumentTranslator.h"
#include "graphics/PictureCodec.h"
#include "images/ComicArchive.h"

namespace quillmore {
namespace {

std::string nameOf(const std::filesystem::path& path)
{
    std::filesystem::path name = path.filename();
    if (name.empty()) {
        name = path.parent_path().filename(); // "pages/"
    }
    // For "/" both tries are empty, so the whole path stands in as the name.
    return name.empty() ? path.string() : name.string();
}

// "a, b and c"
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // With three names, i = 1 adds ", " and i = 2, the last, adds " and "; two names get
            // only " and ".
            text += i + 1 == names.size()
                        ? QCoreApplication::translate("quillmore::FileKind", " and ").toStdString()
                        : std::string(", ");
        }
        text += names[i];
    }
    return text;
}

std::string withoutDots(const std::vector<std::string>& extensions)
{
    std::string text;
    for (const std::string& extension : extensions) {
        text += (text.empty() ? "" : ", ") +
                (extension.starts_with('.') ? extension.substr(1) : extension);
    }
    return text;
}

} // namespace

FileKind fileKind(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload does not throw: a path that is missing or unreadable counts as no
    // folder and goes on to the name tests.
    if (std::filesystem::is_directory(path, error)) {
        return FileKind::comic;
    }
    const std::string name = path.filename().string();
    if (hasComicArchiveExtension(name) || isImageName(name)) {
        return FileKind::comic;
    }
    const std::string extension = path.extension().string();
    // ".pdf" alone is a hidden file's name, not an extension
    if (extension.size() > 1 && name != extension &&
        DocumentTranslator::isSupported(extension.substr(1))) {
        return FileKind::document;
    }
    return FileKind::unknown;
}

std::string cannotOpenSentence(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> missing;
    std::vector<std::string> unknown;
    for (const auto& path : paths) {
        // Only a clear "not there" counts as missing; when the check itself fails, the path goes
        // with those we can't open.
        std::error_code error;
        (std::filesystem::exists(path, error) || error ? unknown : missing).push_back(nameOf(path));
    }
    std::string sentence;
    if (!unknown.empty()) {
        // The four values go in with one arg call, so a "%2" inside a file name is left as it is.
        sentence =
            QCoreApplication::translate(
                "quillmore::FileKind",
                "We can't open %1. Quillmore opens documents (%2), pictures (%3), comic "
                "archives (%4) and folders of pictures.")
                .arg(QString::fromStdString(joined(unknown)),
                     QString::fromStdString(withoutDots(DocumentTranslator::supportedExtensions())),
                     QString::fromStdString(withoutDots(pictureExtensions())),
                     QString::fromStdString(withoutDots(comicBookExtensions())))
                .toStdString();
    }
    if (!missing.empty()) {
        sentence += (sentence.empty() ? "" : " ") +
                    QCoreApplication::translate("quillmore::FileKind", "We can't find %1.")
                        .arg(QString::fromStdString(joined(missing)))
                        .toStdString();
    }
    return sentence;
}

} // namespace quillmore
