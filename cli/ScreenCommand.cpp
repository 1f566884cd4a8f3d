/*
 * Checks the options of one screen translation, captures the area, hands the picture to an
 * ImageTranslator and prints the translated blocks. A wrong kind, a malformed area or a missing
 * display is thrown as UsageError before the translator is built. Capturing, translating and
 * saving run inside the lambda given to reportingFailures, whose result becomes the exit status. A
 * picture asked for with -o is written before the blocks are printed, so a failed write leaves
 * standard output without them.
 */
#include "ScreenCommand.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>

#include "cli/Files.h"
#include "cli/Options.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "images/BubbleRecognizer.h"
#include "images/ImageTranslator.h"
#include "images/TesseractRecognizer.h"
#include "screen/ScreenCapture.h"

namespace quillmore::cli {
namespace {

constexpr const char* kScreenUsage =
    "usage: quillmore screen [--area X,Y,W,H] [--kind screen|comic] [--from LANG] --to LANG\n"
    "                        [--engine free|ai] [--model opus|sonnet|haiku] [--api-url URL]\n"
    "                        [-o PICTURE]\n"
    "\n"
    "Captures an area of the screen (the whole first screen without --area), reads its text\n"
    "and translates it as the window's \"Translate an area\" does. Prints each translated block\n"
    "on a line of its own, in reading order. On Wayland ($WAYLAND_DISPLAY) the compositor\n"
    "must offer wlr-screencopy (sway, Hyprland, river); otherwise the X display in $DISPLAY\n"
    "is read.\n"
    "\n"
    "  --area X,Y,W,H  the area in the desktop's pixels, from its top left corner\n"
    "  --kind screen   left to right, only the text is sent (the default)\n"
    "  --kind comic    comic bubbles, read bubble by bubble and right to left, the picture\n"
    "                  goes to Claude; lettering on the artwork is translated, not painted over\n"
    "  -o PICTURE      also write the capture with the translation painted over it\n"
    "                  (a PNG, or a JPEG when PICTURE ends in .jpg or .jpeg)\n"
    "  --from, --to, --engine, --model, --api-url   as for 'quillmore text'\n";

PixelRect areaOption(const std::string& text)
{
    // Only X and Y may carry a minus sign, and spaces may surround each number: "-10, 20, 300,
    // 400" matches, while "0,0,-5,10" does not.
    static const std::regex pattern(R"(^\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        throw UsageError{"give the area as X,Y,W,H in pixels, such as 0,0,800,600"};
    }
    try {
        // The pattern accepts digits of any length, so std::stoi can still throw
        // std::out_of_range, as for 99999999999. The handler below turns that into a usage error.
        const PixelRect area{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]),
                             std::stoi(match[4])};
        // A width or height of zero gets past the pattern, as in 0,0,0,600, so emptiness is tested
        // on the finished rectangle.
        if (area.isEmpty()) {
            throw UsageError{"the area must be at least one pixel wide and high"};
        }
        return area;
    } catch (const std::out_of_range&) {
        throw UsageError{"the area is larger than any screen"};
    }
}

bool isSet(const char* name)
{
    // A variable that is set to nothing counts as unset, the same as one that is missing.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes above 127, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

int screenCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed =
        parse(args, 1, withEngineOptions({"--area", "--kind", "--from", "--to", "--output"}));
    if (parsed.help) {
        // Help comes before the check for a display, so that check cannot keep --help from being
        // answered.
        env.out << kScreenUsage << "\nHere: " << screenAccessLine(*makeScreenCapture()) << '\n';
        return 0;
    }
    if (!parsed.positional.empty()) {
        throw UsageError{"'screen' takes no file; give the area with --area"};
    }
    const std::string target = targetOption(parsed, env);
    const std::string kindName = parsed.value("kind", "screen");
    if (kindName != "comic" && kindName != "screen") {
        throw UsageError{"unknown kind '" + kindName + "' (use screen or comic)"};
    }
    // Stays empty without --area; the lambda below then asks the capture object for the first
    // screen, which does not exist yet at this point.
    std::optional<PixelRect> area;
    if (parsed.has("area")) {
        area = areaOption(parsed.value("area"));
    }
    // One of the two variables is enough.
    if (!isSet("WAYLAND_DISPLAY") && !isSet("DISPLAY")) {
        throw UsageError{"there is no display to capture (neither WAYLAND_DISPLAY nor DISPLAY "
                         "is set)"};
    }

    ImageTranslator translator;
    translator.engine = makeEngine(parsed, env);
    // Comic bubbles are read one by one, as the Manga tab reads a page; a screen area whole.
    if (kindName == "comic") {
        translator.recognizer = std::make_shared<BubbleRecognizer>();
    } else {
        translator.recognizer = std::make_shared<TesseractRecognizer>();
    }
    // A missing or empty --from leaves the translator's source as it was constructed.
    if (!parsed.value("from").empty()) {
        translator.source = parsed.value("from");
    }
    translator.target = target;

    return reportingFailures(env.err, [&] {
        const std::shared_ptr<ScreenCapture> capture = makeScreenCapture();
        const PixelRect whole = area ? *area : capture->firstScreen();
        // The screen under the area is whichever holds it; the capture checks that one does.
        auto picture = std::make_shared<const Bitmap>(capture->capture(whole, whole, stop));
        // The text kind has to agree with the recognizer chosen above, so both are picked from the
        // same kindName.
        const auto result = translator.translate(
            picture, kindName == "comic" ? TextKind::comic : TextKind::screen, stop);
        if (parsed.has("output")) {
            const std::filesystem::path output = parsed.value("output");
            // Lower case makes "shot.JPG" a JPEG too; any other extension, or none, gives a PNG.
            const std::string extension = lower(output.extension().string());
            const auto bytes = extension == ".jpg" || extension == ".jpeg"
                                   ? encodeJpeg(result.image, 0.9)
                                   : encodePng(result.image);
            if (!bytes) {
                throw QuillmoreError::badFile(
                    "We read it but couldn't draw it. Try a smaller picture.");
            }
            writeFileAtomically(output, *bytes);
        }
        for (const std::string& translation : result.translations) {
            env.out << translation << '\n';
        }
        // The meaning goes to the error stream, so standard output holds only the translated
        // blocks and can be piped.
        if (result.meaning) {
            env.err << "Meaning: " << *result.meaning << '\n';
        }
        return 0;
    });
}

} // namespace quillmore::cli
