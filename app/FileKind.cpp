#include "FileKind.h"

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
    return name.empty() ? path.string() : name.string();
}

// "a, b and c"
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " and " : ", ";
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
        std::error_code error;
        (std::filesystem::exists(path, error) || error ? unknown : missing).push_back(nameOf(path));
    }
    std::string sentence;
    if (!unknown.empty()) {
        sentence = "We can't open " + joined(unknown) + ". Quillmore opens documents (" +
                   withoutDots(DocumentTranslator::supportedExtensions()) + "), pictures (" +
                   withoutDots(pictureExtensions()) + "), comic archives (" +
                   withoutDots(comicBookExtensions()) + ") and folders of pictures.";
    }
    if (!missing.empty()) {
        sentence +=
            (sentence.empty() ? "" : " ") + std::string("We can't find ") + joined(missing) + ".";
    }
    return sentence;
}

} // namespace quillmore
