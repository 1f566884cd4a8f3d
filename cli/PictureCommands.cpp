/*
 * Runs the two picture commands: one paints a translation over a picture and saves the result, the
 * other prints the text blocks found in it. Both take one picture, checked by its extension before
 * the file is read, and decode it into a shared bitmap. Translation passes the bitmap through an
 * ImageTranslator, then encodes and writes the result; the other command groups the recognised
 * lines into blocks itself. Argument mistakes are thrown to the caller from outside the try blocks
 * that cover the work.
 */
#include "PictureCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/Files.h"
#include "cli/Options.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "images/ImageTranslator.h"
#include "images/TesseractRecognizer.h"

namespace quillmore::cli {
namespace {

constexpr const char* kTranslateUsage =
    "usage: quillmore translate [--kind comic|screen] [--from LANG] --to LANG [--engine ai]\n"
    "                           [--model opus|sonnet|haiku] [--api-url URL] [-o OUT] PICTURE\n"
    "\n"
    "Reads the text in PICTURE (.png, .jpg, .jpeg, .webp, .gif, .bmp, .heic, .avif), translates\n"
    "it and paints the translation over it. Writes OUT, by default \"NAME (Language).png\" for a\n"
    "PNG and \"NAME (Language).jpg\" otherwise, beside the picture; the picture itself is never\n"
    "changed.\n"
    "\n"
    "  --kind comic    a comic page: bubbles read right to left, the page is shown to Claude\n"
    "  --kind screen   a screenshot: left to right, only the text is sent\n"
    "  --from, --to, --engine, --model, --api-url   as for 'quillmore text'\n";

constexpr const char* kOcrUsage =
    "usage: quillmore ocr [--from LANG] PICTURE\n"
    "\n"
    "Prints the text blocks of PICTURE in reading order (left to right), one per line:\n"
    "x, y, width and height in pixels, V for vertical writing or H, a tab, and the text.\n";

// The argument is a copy, lowered in place, so ".PNG" matches; a name without an extension gives
// an empty string and is refused.
bool isPicture(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp", ".heic", ".avif"}) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes; hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path pictureArgument(const Parsed& parsed)
{
    if (parsed.positional.size() != 1) {
        throw UsageError{"give one picture"};
    }
    const std::filesystem::path input = parsed.positional.front();
    if (!isPicture(input.extension().string())) {
        throw UsageError{"'" + input.filename().string() +
                         "' is not a picture (.png, .jpg, .jpeg, .webp, .gif, .bmp, .heic, .avif)"};
    }
    return input;
}

std::shared_ptr<const Bitmap> decodeOrThrow(const std::filesystem::path& input)
{
    const auto bytes = readFile(input);
    auto bitmap = decodePicture(bytes);
    // A failed decode becomes a badFile error here, so callers need no null check on the bitmap.
    if (!bitmap) {
        throw QuillmoreError::badFile("We couldn't open this picture. Try a JPEG or PNG.");
    }
    return std::make_shared<const Bitmap>(std::move(*bitmap));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    // Compares the files rather than the spelling of the paths, so "a.png" and "./a.png" are the
    // same. An output that doesn't exist yet can't be the input, so existence is tested first;
    // with the error_code overloads, a failing lookup counts as different instead of throwing.
    return std::filesystem::exists(b, error) && std::filesystem::equivalent(a, b, error);
}

} // namespace

int translateCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed = parse(args, 1, withEngineOptions({"--kind", "--from", "--to", "--output"}));
    if (parsed.help) {
        env.out << kTranslateUsage;
        return 0;
    }
    // Unlike targetOption, this doesn't fall back to the target the window stored, so --to is
    // required, and "--to=" counts as missing.
    if (parsed.value("to").empty()) {
        throw UsageError{"say which language to translate into with --to LANG"};
    }
    const std::string kindName = parsed.value("kind", "comic");
    if (kindName != "comic" && kindName != "screen") {
        throw UsageError{"unknown kind '" + kindName + "' (use comic or screen)"};
    }
    const std::filesystem::path input = pictureArgument(parsed);
    const std::string target = parsed.value("to");
    // Case is ignored when choosing the format, but a JPEG keeps its own spelling: "page.JPEG"
    // gives ".JPEG", "page.PNG" gives ".png" and "page.webp" gives ".jpg".
    const bool png = lower(input.extension().string()) == ".png";
    const bool jpeg = lower(input.extension().string()) == ".jpg" ||
                      lower(input.extension().string()) == ".jpeg";
    // The output holds JPEG bytes unless the input was a PNG, and is named for what it holds.
    const std::string extension = png ? ".png" : jpeg ? input.extension().string() : ".jpg";
    const std::filesystem::path output =
        parsed.has("output") ? std::filesystem::path(parsed.value("output"))
                             : translatedName(input, Language::name(target), extension);
    // Tested before an engine is made or the picture is read, and for the default name as well as
    // for --output.
    if (sameFile(input, output)) {
        throw UsageError{"the translation must not overwrite the picture it comes from"};
    }

    ImageTranslator translator;
    translator.engine = makeEngine(parsed, env);
    translator.recognizer = std::make_shared<TesseractRecognizer>();
    if (!parsed.value("from").empty()) {
        translator.source = parsed.value("from");
    }
    translator.target = target;

    try {
        const auto picture = decodeOrThrow(input);
        const auto result = translator.translate(
            picture, kindName == "comic" ? TextKind::comic : TextKind::screen, stop);
        const auto bytes = png ? encodePng(result.image) : encodeJpeg(result.image, 0.9);
        // Has to come before the write, which dereferences bytes; a failed encoding thus leaves
        // whatever is at output untouched.
        if (!bytes) {
            throw QuillmoreError::badFile("We read it but couldn't draw it. Try a smaller picture.");
        }
        writeFileAtomically(output, *bytes);
        // Printed after the write, so a path on standard output means the file was saved; the
        // meaning goes to standard error to keep it apart from that path.
        env.out << output.string() << '\n';
        if (result.meaning) {
            env.err << "Meaning: " << *result.meaning << '\n';
        }
        return 0;
    } catch (const Cancelled&) {
        // Cancellation goes on to the caller rather than becoming status 1.
        throw;
    } catch (const std::exception& error) {
        reportFailure(error, env.err);
        return 1;
    }
}

int ocrCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed = parse(args, 1, {"--from"});
    if (parsed.help) {
        env.out << kOcrUsage;
        return 0;
    }
    const std::filesystem::path input = pictureArgument(parsed);
    // Stays empty without --from, so the recognizer can tell that no language was given.
    std::optional<std::string> source;
    if (!parsed.value("from").empty()) {
        source = parsed.value("from");
    }
    try {
        const auto picture = decodeOrThrow(input);
        const auto lines = TesseractRecognizer().recognizeText(*picture, source, stop);
        for (const TextBlock& block : makeBlocks(lines, false)) {
            char rect[96];
            // %.0f rounds to whole pixels, so 12.4, 30.6, 200 and 48 in horizontal writing give
            // "12 31 200 48 H". Spaces part these fields, so the first tab on a line starts the
            // text. snprintf cuts an oversized result to fit rect instead of writing past it.
            std::snprintf(rect, sizeof rect, "%.0f %.0f %.0f %.0f %c", block.rect.x, block.rect.y,
                          block.rect.width, block.rect.height, block.vertical ? 'V' : 'H');
            env.out << rect << '\t' << block.text << '\n';
        }
        return 0;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        reportFailure(error, env.err);
        return 1;
    }
}

} // namespace quillmore::cli
