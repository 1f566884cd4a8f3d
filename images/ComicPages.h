#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// One page of a comic book: its name (the file name in a folder, the member name in an
// archive) and how to read its picture file's bytes. `read` may be called on any thread, any
// number of times; it throws QuillmoreError::badFile with a sentence naming the file when the
// file cannot be read (core/InputFile.h), and Cancelled when `stop` is requested.
struct ComicPage {
    std::string name;
    std::function<std::vector<uint8_t>(std::stop_token stop)> read;
};

// A book is read whole into memory; a larger archive is refused unread.
constexpr std::size_t kMaxComicArchiveSize = std::size_t{2} << 30;

// The pages of the book at `path`, in reading order (naturalLess of their names: "2.png" before
// "10.png"):
// - a folder: its own entries whose names pass isPageName (a picture extension, not hidden),
//   not recursing into folders within it. An entry that is not a folder is a page even when it
//   cannot be read, so no page goes missing from a book silently: reading it gives the sentence.
//   Throws "We couldn't open the folder NAME: REASON." when the folder cannot be listed, and
//   "There are no pictures in there. Try a CBZ, or a folder of images." when nothing in it is
//   a page.
// - a file with a picture extension: that one picture, read when asked.
// - any other file: a comic archive (images/ComicArchive.h), read whole at once; throws what
//   readInputFile and ComicArchive throw.
// Errors are QuillmoreError::badFile; `stop` ends the reading of an archive (Cancelled). Any
// thread.
// An archive cut short (no list of what it holds) is refused with ZipArchive's sentence, unless
// `cutShortNote` is given: then the pictures that are whole are the pages, and the note says
// how many were read and that any after them are missing.
std::vector<ComicPage> comicPages(const std::filesystem::path& path, std::stop_token stop = {},
                                  std::string* cutShortNote = nullptr);

} // namespace quillmore
