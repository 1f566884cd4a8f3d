#pragma once

#include <filesystem>
#include <stop_token>

#include "cli/CommandLine.h"
#include "cli/Options.h"

namespace quillmore::cli {

// Whether `quillmore translate` takes `input` for a comic book: a folder, or a .cbz or .zip.
bool isBook(const std::filesystem::path& input);

// Translates every page of a book (a CBZ or ZIP of pictures, or a folder of pictures) in
// natural name order as comic pages and writes a CBZ of "0001.jpg", "0002.jpg", ... (JPEG,
// quality 0.9): OUT, or "NAME (Language).cbz" beside the book. A page without words is kept as
// it was; any other failure writes nothing. Progress on a terminal.
int translateBook(const Parsed& parsed, const std::filesystem::path& input, Environment& env,
                  std::stop_token stop);

} // namespace quillmore::cli
