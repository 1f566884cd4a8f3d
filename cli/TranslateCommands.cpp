/*
 * Holds two commands that share their reading and checking of pictures. Translating sends the
 * input down one of three paths, book, picture or document; the latter two each fill a translator,
 * check the output place, read the input, translate it, save the result and print the saved path.
 * The other command stops after recognition and prints the blocks it found, with no engine
 * involved. Options are checked outside reportingFailures, so a UsageError goes to the caller,
 * while the file work runs inside it and its result becomes the exit status.
 */
#include "TranslateCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/BookCommand.h"
#include "cli/Files.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "core/AtomicFile.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "documents/DocumentTranslator.h"
#include "graphics/PictureCodec.h"
#include "graphics/PictureHeader.h"
#include "images/BubbleRecognizer.h"
#include "images/ImageTranslator.h"
#include "images/TesseractRecognizer.h"

namespace quillmore::cli {
namespace {

// ".a, .b, .c" for a list of extensions (with or without their dots).
std::string extensionList(const std::vector<std::string>& extensions)
{
    std::string list;
    for (const std::string& ext : extensions) {
        // The separator is left out before the first item and a missing dot is added, so {"txt",
        // ".md"} becomes ".txt, .md".
        list += (list.empty() ? "" : ", ") + (ext.starts_with('.') ? ext : "." + ext);
    }
    return list;
}

// Built on each call instead of being a constant, because the lists of extensions come from the
// code that handles the files. A format added there shows up in the help by itself.
std::string translateUsage()
{
    return "usage: quillmore translate [--kind comic|screen] [--from LANG] --to LANG "
           "[--engine free|ai]\n"
           "                           [--model opus|sonnet|haiku] [--api-url URL] [-o OUT] FILE\n"
           "       quillmore translate [--from LANG] --to LANG [-o OUT] BOOK\n"
           "\n"
           "Translates a document into the same kind of file, or reads the text in a picture and\n"
           "paints the translation over it. Writes OUT, by default \"NAME (Language).EXT\" beside "
           "FILE\n"
           "(a translated picture is a PNG for a PNG and a JPEG otherwise); FILE itself is never\n"
           "changed. The default name never replaces a file: when it is taken,\n"
           "\"NAME (Language) 2.EXT\" and so on are used. OUT is replaced when it is a regular "
           "file;\n"
           "folders, pipes and devices are refused.\n"
           "\n"
           "  documents: " +
           extensionList(DocumentTranslator::supportedExtensions()) +
           "\n"
           "  pictures:  " +
           extensionList(pictureExtensions()) +
           "\n"
           "\n"
           "A BOOK (a .cbz or .zip of pictures, or a folder of them) is translated page by page as "
           "a\n"
           "comic and written as \"NAME (Language).cbz\" of 0001.jpg, 0002.jpg, ...\n"
           "\n"
           "  --kind comic    a comic page: bubbles read right to left, the page is shown to "
           "Claude\n"
           "  --kind screen   a screenshot: left to right, only the text is sent\n"
           "  --from, --to, --engine, --model, --api-url   as for 'quillmore text'\n";
}

constexpr const char* kOcrUsage =
    "usage: quillmore ocr [--kind screen|comic] [--from LANG] PICTURE\n"
    "\n"
    "Prints the text blocks of PICTURE in reading order, one per line: x, y, width and\n"
    "height in pixels, V for vertical writing or H, \"kept\" for lettering that is translated\n"
    "but left as drawn (on the artwork, or read unsurely), a tab, and the text. The blocks\n"
    "are those that 'quillmore translate' would send with the same --kind:\n"
    "\n"
    "  --kind screen   the whole picture read at once, blocks left to right (the default)\n"
    "  --kind comic    a comic page read bubble by bubble, blocks right to left\n";

std::string lower(std::string text)
{
    // The unsigned char parameter matters for bytes above 127: as a negative char they would be
    // outside what std::tolower accepts.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path fileArgument(const Parsed& parsed)
{
    // No file and several files are both refused; the callers rely on exactly one path coming
    // back.
    if (parsed.positional.size() != 1) {
        throw UsageError{"give one file"};
    }
    return parsed.positional.front();
}

std::filesystem::path pictureArgument(const Parsed& parsed)
{
    std::filesystem::path input = fileArgument(parsed);
    // Judges by the name alone; whether the contents are a picture shows only when decodeOrThrow
    // opens it.
    if (!isImageName(input.filename().string())) {
        throw UsageError{"'" + input.filename().string() + "' is not a picture (" +
                         extensionList(pictureExtensions()) + ")"};
    }
    return input;
}

// Reads with an upper limit on the file size, checks the encoded bytes and only then decodes them.
// The order matters: checkPictureSize has its say before decodePicture spends memory on the
// pixels.
std::shared_ptr<const Bitmap> decodeOrThrow(const std::filesystem::path& input,
                                            std::stop_token stop)
{
    const auto bytes = readFile(input, kMaxPictureFileSize, stop);
    checkPictureSize(bytes);
    auto bitmap = decodePicture(bytes);
    if (!bitmap) {
        throw QuillmoreError::badFile("We couldn't open this picture. Try a JPEG or PNG.");
    }
    // The pixels are moved, not copied, into a shared constant bitmap, the form ImageTranslator is
    // given.
    return std::make_shared<const Bitmap>(std::move(*bitmap));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // An output that does not exist yet cannot be the input, and asking equivalent about it would
    // be an error, so existence is tested first. Links are followed, so a link to the input counts
    // as the same file. Errors go into the error code instead of being thrown, and the answer is
    // then false.
    std::error_code error;
    return std::filesystem::exists(b, error) && std::filesystem::equivalent(a, b, error);
}

// The path -o names, or none for the default name beside the input.
std::optional<std::filesystem::path> outputOption(const Parsed& parsed,
                                                  const std::filesystem::path& input)
{
    if (!parsed.has("output")) {
        return std::nullopt;
    }
    const std::filesystem::path output(parsed.value("output"));
    // Compares the files themselves and not the spelling of the paths, so "./a.png" is refused as
    // the output for "a.png".
    if (sameFile(input, output)) {
        throw UsageError{"the translation must not overwrite the file it comes from"};
    }
    return output;
}

// -o replaces what it names; the default name never replaces a file nobody asked for.
std::filesystem::path save(const std::optional<std::filesystem::path>& output,
                           const std::filesystem::path& input, const std::string& language,
                           const std::string& extension, const std::vector<uint8_t>& bytes,
                           std::stop_token stop)
{
    // The returned path is the one to show the user, since saveBesideInput may settle on a
    // numbered name when the plain one is taken.
    if (output) {
        saveFile(*output, bytes, stop);
        return *output;
    }
    return saveBesideInput(input, language, extension, bytes, stop);
}

// A comic page is read bubble by bubble; a screenshot as a whole.
std::shared_ptr<const TextRecognizer> recognizerFor(const std::string& kindName)
{
    if (kindName == "comic") {
        return std::make_shared<BubbleRecognizer>();
    }
    // Both commands refuse other kind names before they get here, so this is reached for "screen"
    // only. A new kind needs its own branch, or it would silently be read as a whole screen.
    return std::make_shared<TesseractRecognizer>();
}

// Settles target, format and output path before the engine is made, then does the file work inside
// the lambda. The kind chooses both the recognizer and the text kind, which have to agree.
int translatePicture(const Parsed& parsed, const std::filesystem::path& input,
                     const std::string& kindName, Environment& env, std::stop_token stop)
{
    const std::string target = targetOption(parsed, env);
    const std::string extension = lower(input.extension().string());
    const bool png = extension == ".png";
    // The output holds JPEG bytes unless the input was a PNG, and is named for what it holds.
    const bool jpeg = extension == ".jpg" || extension == ".jpeg";
    // The input's own spelling is kept where the format stays the same: "page.PNG" gives ".PNG"
    // and "page.JPEG" gives ".JPEG". Any other extension becomes ".jpg". Only the default name
    // uses this value.
    const std::string outputExtension = png || jpeg ? input.extension().string() : ".jpg";
    const std::optional<std::filesystem::path> output = outputOption(parsed, input);

    ImageTranslator translator;
    translator.engine = makeEngine(parsed, env);
    translator.recognizer = recognizerFor(kindName);
    if (!parsed.value("from").empty()) {
        translator.source = parsed.value("from");
    }
    translator.target = target;

    return reportingFailures(env.err, [&] {
        if (output) {
            // Runs before the picture is read, so an output that is refused costs no recognition
            // or translation.
            checkSaveTarget(*output);
        }
        const auto picture = decodeOrThrow(input, stop);
        const auto result = translator.translate(
            picture, kindName == "comic" ? TextKind::comic : TextKind::screen, stop);
        // The input's format decides the encoding even when -o names the file.
        const auto bytes = png ? encodePng(result.image) : encodeJpeg(result.image, 0.9);
        if (!bytes) {
            throw QuillmoreError::badFile(
                "We read it but couldn't draw it. Try a smaller picture.");
        }
        const std::filesystem::path saved =
            save(output, input, Language::name(target), outputExtension, *bytes, stop);
        env.out << saved.string() << '\n';
        // Kept off standard output, which carries just the saved path for scripts to pick up.
        if (result.meaning) {
            env.err << "Meaning: " << *result.meaning << '\n';
        }
        return 0;
    });
}

// Works like translatePicture, but hands the translator raw bytes and an extension instead of a
// decoded bitmap, and can show a progress bar.
int translateDocument(const Parsed& parsed, const std::filesystem::path& input, Environment& env,
                      std::stop_token stop)
{
    const std::string target = targetOption(parsed, env);
    const std::optional<std::filesystem::path> output = outputOption(parsed, input);
    std::string ext = input.extension().string();
    if (!ext.empty()) {
        // Drops the leading dot, so ".docx" becomes "docx", the form passed to maxFileSize and
        // translate. The letters' case is left alone.
        ext.erase(0, 1);
    }

    DocumentTranslator translator;
    translator.engine = makeEngine(parsed, env);
    if (!parsed.value("from").empty()) {
        translator.source = parsed.value("from");
    }
    translator.target = target;
    if (env.progressTty) {
        // Holds env by reference, which is sound because env belongs to the caller and outlives
        // this translator.
        translator.progress = [&env](double fraction) { drawProgressBar(env.err, fraction); };
    }
    std::string note;
    // Stores the sentence instead of printing it, since text written in the middle would break the
    // bar. A later note replaces an earlier one, so at most one is shown.
    translator.note = [&note](const std::string& sentence) { note = sentence; };
    return reportingFailures(
        env.err,
        [&] {
            if (output) {
                checkSaveTarget(*output);
            }
            // The size limit depends on the kind of document, so the extension has to be worked
            // out first.
            const auto data = readFile(input, DocumentTranslator::maxFileSize(ext), stop);
            if (env.progressTty) {
                // Shows an empty bar at once, before the translator has reported any progress.
                drawProgressBar(env.err, 0);
            }
            const auto translated = translator.translate(data, ext, stop);
            if (env.progressTty) {
                // Ends the bar's line, so the note or an error that follows starts on a fresh one.
                env.err << '\n';
            }
            if (!note.empty()) {
                env.err << note << '\n';
            }
            // The default name takes the extension with its dot and original case, unlike `ext`,
            // which has lost the dot.
            const std::filesystem::path saved = save(output, input, Language::name(target),
                                                     input.extension().string(), translated, stop);
            env.out << saved.string() << '\n';
            return 0;
        },
        env.progressTty);
}

} // namespace

// Chooses the path by input: a book first, then a picture by its name, and everything else as a
// document. The kind is validated for all three, but kindName is handed on only to
// translatePicture.
int translateCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed =
        parse(args, 1, withEngineOptions({"--kind", "--from", "--to", "--output"}));
    if (parsed.help) {
        env.out << translateUsage();
        return 0;
    }
    targetOption(parsed, env); // a usage error before any work
    // The default here is comic, while ocrCommand defaults to screen, so the same picture without
    // --kind is read differently by the two commands.
    const std::string kindName = parsed.value("kind", "comic");
    if (kindName != "comic" && kindName != "screen") {
        throw UsageError{"unknown kind '" + kindName + "' (use comic or screen)"};
    }
    const std::filesystem::path input = fileArgument(parsed);
    // Must come before the other tests, because a book may be a folder or an archive, which would
    // otherwise fall through to the document path.
    if (isBook(input)) {
        return translateBook(parsed, input, env, stop);
    }
    if (isImageName(input.filename().string())) {
        return translatePicture(parsed, input, kindName, env, stop);
    }
    return translateDocument(parsed, input, env, stop);
}

int ocrCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    // No engine options are added and no target is asked for, because nothing is translated.
    const Parsed parsed = parse(args, 1, {"--kind", "--from"});
    if (parsed.help) {
        env.out << kOcrUsage;
        return 0;
    }
    const std::string kindName = parsed.value("kind", "screen");
    if (kindName != "comic" && kindName != "screen") {
        throw UsageError{"unknown kind '" + kindName + "' (use screen or comic)"};
    }
    const bool comic = kindName == "comic";
    const std::filesystem::path input = pictureArgument(parsed);
    // Stays empty when --from is missing or empty, which tells the recognizer that no language was
    // named.
    std::optional<std::string> source;
    if (!parsed.value("from").empty()) {
        source = parsed.value("from");
    }
    return reportingFailures(env.err, [&] {
        const auto picture = decodeOrThrow(input, stop);
        // The recognizer is a temporary that lives until the end of this statement, long enough
        // for the call; the lines it returns are then grouped into blocks below.
        const auto lines = recognizerFor(kindName)->recognizeText(*picture, source, stop);
        for (const TextBlock& block :
             blocksInReadingOrder(*picture, lines, comic ? TextKind::comic : TextKind::screen)) {
            char rect[96];
            // "%.0f" prints whole pixels: a horizontal block at 12.4, 30 of size 200.6 by 18 gives
            // "12 30 201 18 H". snprintf cuts off at the buffer's size instead of writing past it.
            std::snprintf(rect, sizeof rect, "%.0f %.0f %.0f %.0f %c%s", block.rect.x, block.rect.y,
                          block.rect.width, block.rect.height, block.vertical ? 'V' : 'H',
                          block.onArtwork ? " kept" : "");
            // The text is streamed separately because its length has no bound that would suit the
            // fixed buffer. The tab marks where it begins, as the fields before it are separated
            // by spaces.
            env.out << rect << '\t' << block.text << '\n';
        }
        return 0;
    });
}

} // namespace quillmore::cli
