#include "BookCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "archive/ZipArchive.h"
#include "cli/Files.h"
#include "cli/Progress.h"
#include "core/Language.h"
#include "core/PageList.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "images/ComicArchive.h"
#include "images/ComicPages.h"
#include "images/ImageTranslator.h"
#include "images/BubbleRecognizer.h"

namespace quillmore::cli {
namespace {

namespace fs = std::filesystem;

constexpr double kPageQuality = 0.9;
// Pages named in a sentence about them; the rest are counted.
constexpr std::size_t kNamedPages = 5;

// A book without a trailing slash, so a folder has a name.
fs::path bookPath(const fs::path& input)
{
    fs::path path = input.lexically_normal();
    if (!path.has_filename() && path.has_parent_path()) {
        path = path.parent_path();
    }
    return path;
}

// A page that is not a picture we can open, kept in the new book as it was. `refusal` is the
// sentence it gets on its own when that says more than "not a picture" (a picture too large).
struct KeptPage {
    std::size_t number;
    std::string name;
    std::string refusal;
};

// The kept page's name in the new book: its number, and its own extension, since its bytes are
// its own.
std::string keptName(std::size_t number, const std::string& name)
{
    char stem[32];
    std::snprintf(stem, sizeof stem, "%04zu", number);
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return stem + extension;
}

// The note on kept pages: one line for the pages that are not pictures ("Page 6 (06.jpg) isn't
// a picture we can open, so it was kept as it was."), and one for each page refused for its own
// reason, with that reason. Empty when none was kept.
std::string keptPagesNote(const std::vector<KeptPage>& kept)
{
    std::string note;
    std::vector<std::string> unopened;
    for (const KeptPage& page : kept) {
        const std::string label = std::to_string(page.number) + " (" + page.name + ")";
        if (page.refusal.empty()) {
            unopened.push_back(label);
        } else {
            note += "Page " + label + " was kept as it was: " + page.refusal + "\n";
        }
    }
    if (unopened.empty()) {
        return note;
    }
    if (unopened.size() == 1) {
        return "Page " + unopened.front() +
               " isn't a picture we can open, so it was kept as it was.\n" + note;
    }
    return "Pages " + pageList(unopened, kNamedPages) +
           " aren't pictures we can open, so they were kept as they were.\n" + note;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::exists(b, error) && fs::equivalent(a, b, error);
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isNoText(const QuillmoreError& error)
{
    return error.errorCase() == QuillmoreError::Case::noText;
}

} // namespace

bool isBook(const fs::path& input)
{
    std::error_code error;
    if (fs::is_directory(input, error)) {
        return true;
    }
    return hasComicArchiveExtension(input.string());
}

int translateBook(const Parsed& parsed, const fs::path& input, Environment& env,
                  std::stop_token stop)
{
    const std::string target = targetOption(parsed, env);
    if (parsed.value("kind", "comic") != "comic") {
        throw UsageError{"a book is read as comic pages (leave out --kind)"};
    }
    const fs::path book = bookPath(input);
    const std::optional<fs::path> output =
        parsed.has("output") ? std::optional<fs::path>(parsed.value("output")) : std::nullopt;
    if (output && sameFile(book, *output)) {
        throw UsageError{"the translation must not overwrite the book it comes from"};
    }
    ImageTranslator translator;
    translator.engine = makeEngine(parsed, env);
    translator.recognizer = std::make_shared<BubbleRecognizer>();
    if (!parsed.value("from").empty()) {
        translator.source = parsed.value("from");
    }
    translator.target = target;

    return reportingFailures(
        env.err,
        [&] {
            std::string note;
            const auto pages = comicPages(book, stop, &note);
            if (!note.empty()) {
                env.err << note << '\n';
            }
            std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
            std::vector<std::size_t> wordless;
            std::vector<KeptPage> kept;
            if (env.progressTty) {
                drawProgressBar(env.err, 0);
            }
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (stop.stop_requested()) {
                    throw Cancelled();
                }
                std::vector<uint8_t> bytes = pages[i].read(stop);
                std::optional<Bitmap> decoded;
                try {
                    checkPictureSize(bytes);
                    decoded = decodePicture(bytes);
                } catch (const QuillmoreError& error) {
                    kept.push_back({i + 1, pages[i].name, error.what()});
                }
                if (!decoded) {
                    // One bad page does not cost the book: it goes into the new one as it
                    // was, and the note names it.
                    if (kept.empty() || kept.back().number != i + 1) {
                        kept.push_back({i + 1, pages[i].name, {}});
                    }
                    files.emplace_back(keptName(i + 1, pages[i].name), std::move(bytes));
                    if (env.progressTty) {
                        drawProgressBar(env.err, double(i + 1) / double(pages.size()));
                    }
                    continue;
                }
                bytes = {};
                auto picture = std::make_shared<const Bitmap>(std::move(*decoded));
                std::optional<std::vector<uint8_t>> jpeg;
                try {
                    auto result = translator.translate(picture, TextKind::comic, stop);
                    picture.reset();
                    jpeg = encodeJpeg(result.image, kPageQuality);
                } catch (const QuillmoreError& error) {
                    if (!isNoText(error)) {
                        throw;
                    }
                    wordless.push_back(i + 1);
                    jpeg = encodeJpeg(*picture, kPageQuality);
                }
                if (!jpeg) {
                    throw QuillmoreError::badFile(
                        "We read it but couldn't draw it. Try a smaller picture.");
                }
                char name[32];
                std::snprintf(name, sizeof name, "%04zu.jpg", i + 1);
                files.emplace_back(name, std::move(*jpeg));
                if (env.progressTty) {
                    drawProgressBar(env.err, double(i + 1) / double(pages.size()));
                }
            }
            if (env.progressTty) {
                env.err << '\n';
            }
            const auto packed = ZipArchive::pack(files);
            files = {};
            // Named after the book: "Volume 1.cbz" and the folder "vol.2" alike keep their name.
            const fs::path like =
                book.parent_path() /
                ((isFolder(book) ? book.filename() : book.stem()).string() + ".cbz");
            fs::path saved;
            if (output) {
                writeFileAtomically(*output, packed, stop);
                saved = *output;
            } else {
                saved = saveBesideInput(like, Language::name(target), ".cbz", packed, stop);
            }
            env.out << saved.string() << '\n';
            env.err << keptPagesNote(kept);
            // One sentence for all of them: a long book may have thousands.
            if (wordless.size() == 1) {
                env.err << "Page " << wordless.front()
                        << " has no words we could read; it is kept as it was.\n";
            } else if (!wordless.empty() && wordless.size() <= kNamedPages + 1) {
                env.err << "Pages " << pageList(wordless, kNamedPages)
                        << " have no words we could read; they are kept as they were.\n";
            } else if (!wordless.empty()) {
                env.err << groupedNumber(wordless.size()) << " pages have no words we could read ("
                        << pageList(wordless, kNamedPages) << "); they are kept as they were.\n";
            }
            return 0;
        },
        env.progressTty);
}

} // namespace quillmore::cli
