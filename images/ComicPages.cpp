/*
 * Turns a path into an ordered list of pages, each a name with a function that fetches its bytes
 * later. comicPages tries a folder first, then a single picture, and takes what is left for an
 * archive. Pages from a folder or a single picture keep only their path and go to disk when read,
 * while archive pages share one archive loaded up front.
 */
#include "ComicPages.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/InputFile.h"
#include "core/PageList.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureHeader.h"
#include "images/ComicArchive.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

const char* const kNoPictures = "There are no pictures in there. Try a CBZ, or a folder of images.";

ComicPage filePage(const fs::path& path)
{
    // The path is captured by value, so the page stays usable after the caller's path is gone.
    return {path.filename().string(), [path](std::stop_token stop) {
                return readInputFile(path, kMaxPictureFileSize, stop);
            }};
}

// A folder's name for a sentence, also when it was given with a trailing slash.
std::string folderName(const fs::path& folder)
{
    // "books/one/" keeps its trailing slash when normalised and so has no file name; its parent
    // path "books/one" then gives "one".
    const fs::path normal = folder.lexically_normal();
    if (normal.has_filename()) {
        return normal.filename().string();
    }
    return normal.has_parent_path() ? normal.parent_path().filename().string() : normal.string();
}

std::vector<ComicPage> folderPages(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // Captures error by reference, so the sentence carries the reason current when refuse is
    // called.
    const auto refuse = [&] {
        return QuillmoreError::badFile("We couldn't open the folder " + folderName(folder) + ": " +
                                       error.message() + ".");
    };
    if (error) {
        throw refuse();
    }
    std::vector<ComicPage> pages;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            throw refuse();
        }
        const fs::path& path = it->path();
        // Kept apart from error, so a failed kind check is not taken for a failed listing.
        std::error_code kindError;
        // A folder is not a page, even one named like a picture; a broken link is.
        if (isPageName(path.filename().string()) && !it->is_directory(kindError)) {
            pages.push_back(filePage(path));
        }
    }
    // A failed increment turns the iterator into the end one and stops the loop. Without this test
    // a listing that broke off would pass for a complete book.
    if (error) {
        throw refuse();
    }
    if (pages.empty()) {
        throw QuillmoreError::badFile(kNoPictures);
    }
    std::sort(pages.begin(), pages.end(),
              [](const ComicPage& a, const ComicPage& b) { return naturalLess(a.name, b.name); });
    return pages;
}

std::vector<ComicPage> archivePages(const fs::path& path, std::stop_token stop,
                                    std::string* cutShortNote)
{
    // Each page's function holds a share of the archive, which keeps it in memory until the last
    // of them is gone.
    auto archive = std::make_shared<const ComicArchive>(
        readInputFile(path, kMaxComicArchiveSize, stop),
        cutShortNote ? ZipArchive::CutShort::salvage : ZipArchive::CutShort::refuse);
    // The note is written only for a cut archive; otherwise the caller's string keeps its old
    // content.
    if (cutShortNote && archive->cutShort()) {
        const std::size_t count = archive->pages().size();
        *cutShortNote =
            "This archive is cut short: we read the " +
            (count == 1 ? std::string("1 picture") : groupedNumber(count) + " pictures") +
            " that are whole, and any after them are missing.";
    }
    std::vector<ComicPage> pages;
    pages.reserve(archive->pages().size());
    for (std::size_t i = 0; i < archive->pages().size(); ++i) {
        pages.push_back({archive->pages()[i].name,
                         [archive, i](std::stop_token) { return archive->pageData(i); }});
    }
    return pages;
}

} // namespace

std::vector<ComicPage> comicPages(const fs::path& path, std::stop_token stop,
                                  std::string* cutShortNote)
{
    std::error_code error;
    // The error is left unread: a path that cannot be examined gives false and goes on as a file.
    if (fs::is_directory(path, error)) {
        return folderPages(path);
    }
    if (hasImageExtension(path.filename().string())) {
        return {filePage(path)};
    }
    return archivePages(path, stop, cutShortNote);
}

} // namespace quillmore
