#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ZipArchive.h"

namespace quillmore {

// The file extensions of comic book archives, lower case with the dot: .cbz .zip. (A folder of
// pictures is a book too.)
const std::vector<std::string>& comicBookExtensions();

// Whether the last path piece of `fileName` ends in a picture extension (graphics'
// pictureExtensions, any case). A name without a dot, or ending in one, has no extension.
bool hasImageExtension(std::string_view fileName);

// Whether the last path piece of `fileName` ends in one of comicBookExtensions(), any case.
bool hasComicArchiveExtension(std::string_view fileName);

// Whether an archive member name is a page picture: its last non-empty "/" piece has a picture
// extension and does not start with a dot (hidden files, "._" resource forks), and its first
// piece is not "__MACOSX". A name ending in "/" is a folder entry, never a page.
bool isPageName(std::string_view name);

// Natural, case-insensitive order of names, as a file manager sorts them: runs of decimal digits
// compare by value (2 before 10), letters compare case-folded. Names that differ only in case or
// leading zeros are ordered by their bytes, so the order is total and stable. UTF-8; any thread.
bool naturalLess(std::string_view a, std::string_view b);

// The pictures of a comic book archive (CBZ or ZIP) in reading order: the members that pass
// `isPageName`, sorted by `naturalLess` of their names. Immutable once opened; any thread.
class ComicArchive {
public:
    // Throws what ZipArchive throws for a damaged or encrypted file, and
    // QuillmoreError::badFile("There are no images in this archive.") when no member is a
    // picture. An archive cut short is refused, or with `salvage` read as far as its members
    // are whole (cutShort() says so).
    explicit ComicArchive(std::vector<uint8_t> data,
                          ZipArchive::CutShort cutShort = ZipArchive::CutShort::refuse);

    // Whether the archive was cut short and only the pictures before the cut are pages.
    bool cutShort() const { return m_zip.salvaged(); }

    const ZipArchive& zip() const { return m_zip; }
    // Never empty.
    const std::vector<ZipArchive::Entry>& pages() const { return m_pages; }
    // The bytes of page `i` (below pages().size()); throws what ZipArchive::extract throws.
    std::vector<uint8_t> pageData(std::size_t i) const;

private:
    ZipArchive m_zip;
    std::vector<ZipArchive::Entry> m_pages;
};

} // namespace quillmore
