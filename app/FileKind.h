#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmore {

// Which tab opens a file handed to the program from outside (its command line, "Open with" in
// a file manager, a second launch): a document in the Document tab; pictures, folders and comic
// archives in the Manga tab. Decided by the extension lists the tabs' own open dialogs use
// (DocumentTranslator::supportedExtensions and "markdown", pictureExtensions,
// comicBookExtensions), in any case; a folder is a folder of pages whatever its name.
enum class FileKind {
    document,
    comic,
    unknown,
};

// Looks at the disk only to tell a folder; any thread.
FileKind fileKind(const std::filesystem::path& path);

// The sentence for files of no known kind (their paths, at least one): "We can't open NAME."
// with the kinds that do open, or, for a path that is not there, "We can't find NAME.".
std::string cannotOpenSentence(const std::vector<std::filesystem::path>& paths);

} // namespace quillmore
