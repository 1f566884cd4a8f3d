// The PDF pipeline on PDFs the test writes with Cairo and Pango, read back with Poppler, with
// the real Tesseract reading the pages.
#include "documents/DocumentTranslator.h"
#include "documents/PdfPipeline.h"
#include "documents/PdfRewriter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>

#include "core/QuillmoreError.h"
#include "core/WorkerPool.h"
#include "images/TesseractRecognizer.h"
#include "support/TextPdf.h"
#include "support/UppercaseEngine.h"
#include "support/ThrowsError.h"

#ifdef QUILLMORE_SANITIZED_TESTS
// Full stacks for what Cairo allocates, so that the leak it keeps inside cairo_show_page for pages
// that replayed Type 3 glyphs is known by our endPage (scripts/lsan-suppressions.txt); the fast
// unwinder stops in Cairo, which has no frame pointers.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace quillmore {
namespace {

using testing::UppercaseEngine;

using testing::Page;
using testing::writePdf;

struct Poppler {
    PopplerDocument* document = nullptr;
    explicit Poppler(const std::vector<uint8_t>& data)
    {
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
        g_bytes_unref(bytes);
    }
    ~Poppler()
    {
        if (document) {
            g_object_unref(document);
        }
    }
    int pages() const { return document ? poppler_document_get_n_pages(document) : -1; }
    std::string text(int index) const
    {
        PopplerPage* page = poppler_document_get_page(document, index);
        char* t = poppler_page_get_text(page);
        std::string out = t ? t : "";
        g_free(t);
        g_object_unref(page);
        return out;
    }
    std::pair<double, double> size(int index) const
    {
        PopplerPage* page = poppler_document_get_page(document, index);
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        g_object_unref(page);
        return {w, h};
    }
    // The page drawn at a quarter of its size, as RGB bytes.
    std::vector<uint8_t> pixels(int index) const
    {
        PopplerPage* page = poppler_document_get_page(document, index);
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w / 4), int(h / 4));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, 0.25, 0.25);
        poppler_page_render(page, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const auto size = std::size_t(cairo_image_surface_get_stride(surface)) *
                          std::size_t(cairo_image_surface_get_height(surface));
        std::vector<uint8_t> out(data, data + size);
        cairo_surface_destroy(surface);
        g_object_unref(page);
        return out;
    }
    // Where `word` stands on the page (case-sensitive), top-left origin, in points.
    std::optional<PopplerRectangle> find(int index, const char* word) const
    {
        PopplerPage* page = poppler_document_get_page(document, index);
        GList* found = poppler_page_find_text_with_options(page, word, POPPLER_FIND_CASE_SENSITIVE);
        std::optional<PopplerRectangle> out;
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        if (found) {
            auto* r = static_cast<PopplerRectangle*>(found->data);
            // find_text answers in PDF space (origin bottom left).
            out = PopplerRectangle{r->x1, h - r->y2, r->x2, h - r->y1};
        }
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
        g_object_unref(page);
        return out;
    }
};

// A folder of its own for some of a test's files, removed with everything in it when the object
// goes, however the test ends.
class Scratch {
public:
    Scratch()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("quillmore-pdf-" + std::to_string(::getpid()) + "-" + std::to_string(next()++)))
    {
        std::filesystem::create_directories(m_folder);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_folder / name; }

private:
    static int& next()
    {
        static int count = 0;
        return count;
    }

    std::filesystem::path m_folder;
};

void save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> load(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const char* kFox = "The quick brown fox jumps over the lazy dog.";

PdfPipeline pipelineWith(
    std::shared_ptr<const TranslationEngine> engine,
    std::shared_ptr<const TextRecognizer> recognizer = std::make_shared<TesseractRecognizer>())
{
    return PdfPipeline{std::move(engine), std::move(recognizer), "en", "de", nullptr};
}

TEST(PdfPipeline, RenderScale)
{
    EXPECT_DOUBLE_EQ(PdfPipeline::renderScale(612, 792), 2.5);
    EXPECT_DOUBLE_EQ(PdfPipeline::renderScale(2000, 1000), 2.0);
    EXPECT_EQ(int(612 * PdfPipeline::renderScale(612, 792)), 1530);
}

TEST(PdfPipeline, FivePagesWithABlankOneInTheMiddle)
{
    std::vector<Page> pages(5);
    for (int i : {0, 1, 3, 4}) {
        pages[i].texts = {{"Page " + std::to_string(i + 1) + ". " + kFox}};
    }
    auto engine = std::make_shared<UppercaseEngine>();
    auto pipeline = pipelineWith(engine);
    std::vector<double> progress;
    pipeline.progress = [&progress](double f) { progress.push_back(f); };
    const auto source = writePdf(pages);
    const auto result = pipeline.translate(source, {});

    EXPECT_EQ(progress, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
    EXPECT_EQ(engine->requests().size(), 4u);
    const Poppler out(result);
    ASSERT_EQ(out.pages(), 5);
    EXPECT_EQ(out.text(2), "");
    const Poppler original(source);
    EXPECT_EQ(out.pixels(2), original.pixels(2)); // the blank page is copied as it was
    EXPECT_NE(out.pixels(0), original.pixels(0));
    // The translated words stand in the text layer where the source words stood. (The source
    // page's own text stays underneath the cover, as the page is drawn as it was.)
    const Poppler in(source);
    for (int i : {0, 1, 3, 4}) {
        for (const char* word : {"QUICK", "BROWN", "LAZY"}) {
            EXPECT_TRUE(out.find(i, word)) << i << " " << word << ": " << out.text(i);
        }
        const auto was = in.find(i, "quick");
        const auto now = out.find(i, "QUICK");
        ASSERT_TRUE(was && now) << i;
        EXPECT_NEAR(now->y1, was->y1, 20) << i;
        EXPECT_LT(now->x1, was->x2) << i;
    }
    EXPECT_EQ(out.size(0), (std::pair<double, double>{612, 792}));
}

TEST(PdfPipeline, ARotatedPageKeepsItsDisplayedOrientation)
{
    const Scratch scratch;
    const auto plain = scratch / "plain.pdf";
    const auto rotated = scratch / "rotated.pdf";
    save(plain,
         writePdf({{612, 792, {{kFox}}}, {612, 792, {{"Second page. " + std::string(kFox)}}}}));
    ASSERT_EQ(
        std::system(
            ("qpdf '" + plain.string() + "' --rotate=+90:1 '" + rotated.string() + "'").c_str()),
        0);

    auto engine = std::make_shared<UppercaseEngine>();
    const auto result = pipelineWith(engine).translate(load(rotated), {});
    const Poppler out(result);
    ASSERT_EQ(out.pages(), 2);
    EXPECT_EQ(out.size(0), (std::pair<double, double>{792, 612}));
    EXPECT_EQ(out.size(1), (std::pair<double, double>{612, 792}));
    EXPECT_TRUE(out.find(0, "QUICK")) << out.text(0);
    EXPECT_TRUE(out.find(1, "SECOND")) << out.text(1);
}

TEST(PdfPipeline, PicturesWithoutWordsAreNoText)
{
    auto engine = std::make_shared<UppercaseEngine>();
    Page drawing;
    drawing.drawing = true;
    EXPECT_THROW_ERROR(pipelineWith(engine).translate(writePdf({drawing, Page{}}), {}),
                       QuillmoreError::noText());
    EXPECT_TRUE(engine->requests().empty());
}

TEST(PdfPipeline, LockedAndDamagedFiles)
{
    const Scratch scratch;
    const auto plain = scratch / "open.pdf";
    const auto locked = scratch / "locked.pdf";
    save(plain, writePdf({{612, 792, {{kFox}}}}));
    ASSERT_EQ(std::system(("qpdf --encrypt secret secret 256 -- '" + plain.string() + "' '" +
                           locked.string() + "'")
                              .c_str()),
              0);
    auto engine = std::make_shared<UppercaseEngine>();
    EXPECT_THROW_ERROR(pipelineWith(engine).translate(load(locked), {}),
                       QuillmoreError::badFile(
                           "This PDF is locked. Save a copy without the password and try that."));
    std::vector<uint8_t> noise(4000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 7919 % 251);
    }
    EXPECT_THROW_ERROR(pipelineWith(engine).translate(noise, {}),
                       QuillmoreError::badFile("We couldn't open this PDF. It may be damaged."));
    EXPECT_THROW_ERROR(pipelineWith(engine).translate({}, {}),
                       QuillmoreError::badFile("We couldn't open this PDF. It may be damaged."));
}

// Reads the same lines from every picture it is given, as OCR might misread them, and counts
// the pictures and their sizes.
class Misreading final : public TextRecognizer {
public:
    explicit Misreading(std::vector<TextLine> lines) : m_lines(std::move(lines)) {}
    std::vector<TextLine> recognizeText(const Bitmap& picture, const std::optional<std::string>&,
                                        std::stop_token) const override
    {
        std::lock_guard lock(m_mutex);
        m_sizes.emplace_back(picture.width, picture.height);
        return m_lines;
    }
    std::vector<std::pair<int, int>> sizes() const
    {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }

private:
    std::vector<TextLine> m_lines;
    mutable std::mutex m_mutex;
    mutable std::vector<std::pair<int, int>> m_sizes;
};

TEST(PdfPipeline, TextIsRecognizedOnlyWhereTheTextLayerHasNone)
{
    const double s = 2.5;
    const TextLine misread{"Tbe qnick brown fox", Rect{70 * s, 70 * s, 240 * s, 28 * s}};
    Page text{612,
              792,
              {{"The quick brown fox", 72, 72, 20, 500}, {"Second line here", 72, 300, 20, 500}}};
    Page drawing;
    drawing.drawing = true;
    Page textAndPicture = text;
    textAndPicture.picture = true;
    struct Case {
        const char* name;
        Page page;
        std::vector<std::string> sent;
        std::vector<std::pair<int, int>> recognized; // the pictures the recognizer saw
    };
    const std::vector<Case> cases{
        // The page's own text, never the misreading, and no OCR at all.
        {"text", text, {"The quick brown fox", "Second line here"}, {}},
        // Nothing in the text layer: the whole page is recognized.
        {"drawing", drawing, {"Tbe qnick brown fox"}, {{1530, 1980}}},
        // A picture on a page of text: only the picture is recognized, and what is read there
        // stands where the picture is.
        {"picture",
         textAndPicture,
         {"The quick brown fox", "Second line here", "Tbe qnick brown fox"},
         {{500, 500}}},
    };
    for (const Case& c : cases) {
        auto engine = std::make_shared<UppercaseEngine>();
        auto recognizer = std::make_shared<Misreading>(std::vector<TextLine>{misread});
        pipelineWith(engine, recognizer).translate(writePdf({c.page}), {});
        ASSERT_EQ(engine->requests().size(), 1u) << c.name;
        auto sent = engine->requests()[0].items;
        std::sort(sent.begin(), sent.end());
        auto expected = c.sent;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected) << c.name;
        const auto sizes = recognizer->sizes();
        ASSERT_EQ(sizes.size(), c.recognized.size()) << c.name;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_NEAR(sizes[i].first, c.recognized[i].first, 3) << c.name;
            EXPECT_NEAR(sizes[i].second, c.recognized[i].second, 3) << c.name;
        }
    }
}

// How many times `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// The colour of the page at (x, y) points from its top left, drawn at a quarter of its size.
std::array<uint8_t, 3> colourAt(const Poppler& pdf, int index, double x, double y)
{
    const auto [w, h] = pdf.size(index);
    const auto pixels = pdf.pixels(index);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, int(w / 4));
    const std::size_t at =
        std::size_t(int(y / 4)) * std::size_t(stride) + std::size_t(int(x / 4)) * 4;
    return {pixels[at + 2], pixels[at + 1], pixels[at]};
}

TEST(PdfPipeline, TheTranslationReplacesTheTextItCoversInTheTextLayer)
{
    // Two paragraphs, a line the engine gives back unchanged, and a drawing, on an upright
    // page and on one whose content is turned to be shown upright by the page's rotation.
    Page page{612,
              792,
              {{"The museum opens at nine in the morning and closes at six in the evening.", 72, 72,
                16, 468},
               {"Tickets are sold at the door.", 72, 160, 16, 468},
               {"ISBN 978 PARIS", 72, 500, 16, 468},
               // Letters beyond the simple font's encoding: Cairo sets them in a CID font.
               {"\u0141\u00f3d\u017a and Krak\u00f3w are cities.", 72, 540, 16, 468}}};
    page.drawing = true;
    Page turned = page;
    turned.sideways = true;
    const Scratch scratch;
    save(scratch / "upright.pdf", writePdf({page}));
    save(scratch / "sideways.pdf", writePdf({turned}));
    ASSERT_EQ(std::system(("qpdf '" + (scratch / "sideways.pdf").string() + "' --rotate=+90:1 '" +
                           (scratch / "turned.pdf").string() + "'")
                              .c_str()),
              0);
    for (const char* name : {"upright.pdf", "turned.pdf"}) {
        const auto source = load(scratch / name);
        auto engine = std::make_shared<UppercaseEngine>();
        auto pipeline = pipelineWith(engine);
        std::vector<std::string> notes;
        pipeline.pageNote = [&notes](const std::string& note) { notes.push_back(note); };
        const Poppler out(pipeline.translate(source, {}));
        ASSERT_EQ(out.pages(), 1) << name;
        std::string text = out.text(0);
        std::replace(text.begin(), text.end(), '\n', ' ');
        EXPECT_EQ(occurrences(text, "THE MUSEUM OPENS"), 1u) << name << ": " << text;
        EXPECT_EQ(occurrences(text, "CLOSES AT SIX"), 1u) << name << ": " << text;
        EXPECT_EQ(occurrences(text, "TICKETS ARE SOLD AT THE DOOR."), 1u) << name << ": " << text;
        EXPECT_EQ(occurrences(text, "ISBN 978 PARIS"), 1u) << name << ": " << text;
        EXPECT_EQ(occurrences(text, "\u0141\u00f3D\u017a AND KRAK\u00f3W ARE CITIES."), 1u)
            << name << ": " << text;
        for (const char* gone : {"museum", "opens", "evening", "Tickets", "door", "cities"}) {
            EXPECT_EQ(text.find(gone), std::string::npos) << name << " " << gone << ": " << text;
        }
        EXPECT_TRUE(notes.empty()) << name;
        // The drawing is still there, in the middle of the page as displayed.
        const Poppler in(source);
        const auto [w, h] = out.size(0);
        EXPECT_EQ(colourAt(out, 0, w / 2, h / 2), colourAt(in, 0, w / 2, h / 2)) << name;
        EXPECT_EQ(out.size(0), in.size(0)) << name;
    }
}

TEST(PdfPipeline, ALettersParagraphsStayParagraphs)
{
    // Lines as a letter breaks them; its paragraphs half a line apart, as a word processor's
    // space after a paragraph sets them, so close that their lines' boxes nearly meet.
    const std::vector<std::vector<std::string>> paragraphs{
        {"Dear Ms Example, thank you for your letter", "of the fourth of May and for the photos",
         "of the garden that came with it."},
        {"We would be glad to visit in the summer,", "when the roses are out and the evenings",
         "are long enough to sit outside."},
        {"With kind regards from all of us,", "Jane"},
    };
    const double size = 14;
    const double lineHeight = 16.3; // DejaVu Sans at 14 points, as Pango sets it
    Page letter;
    Page blankLines; // the same with an empty line between paragraphs, in one piece of text
    std::vector<std::string> expected;
    std::string whole;
    double y = 72;
    for (const auto& paragraph : paragraphs) {
        std::string lines;
        std::string joined;
        for (const auto& line : paragraph) {
            lines += (lines.empty() ? "" : "\n") + line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        letter.texts.push_back({lines, 72, y, size, 500});
        y += double(paragraph.size()) * lineHeight + size / 2;
        expected.push_back(joined);
        whole += (whole.empty() ? "" : "\n\n") + lines;
    }
    blankLines.texts.push_back({whole, 72, 72, size, 500});
    for (const Page& page : {letter, blankLines}) {
        auto engine = std::make_shared<UppercaseEngine>();
        pipelineWith(engine).translate(writePdf({page}), {});
        ASSERT_EQ(engine->requests().size(), 1u);
        EXPECT_EQ(engine->requests()[0].items, expected);
    }
}

TEST(PdfPipeline, ListItemsAndParagraphsSetInOrBrokenShortStayApart)
{
    // Lines one under another at the same spacing, as a page sets them: left edges (in points)
    // and texts, and the paragraphs that must come of them.
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::string>> lines;
        std::vector<std::string> paragraphs;
    };
    const std::vector<Case> cases{
        {"bullets",
         {{72, "Here is what to bring on the walk:"},
          {72, "\u2022 a warm coat and a hat;"},
          {72, "\u2022 good boots;"},
          {72, "\u2022 a map of the valley."}},
         {"Here is what to bring on the walk:", "\u2022 a warm coat and a hat;",
          "\u2022 good boots;", "\u2022 a map of the valley."}},
        {"numbers",
         {{72, "1. Open the door of the shed."},
          {72, "2. Take the ladder out."},
          {72, "3. Close the door again."}},
         {"1. Open the door of the shed.", "2. Take the ladder out.", "3. Close the door again."}},
        {"first lines set in",
         {{90, "The valley lies to the north of the town and can be reached"},
          {72, "comfortably on foot in about an hour from the station square."},
          {90, "Unfortunately the bridge over the river has been closed since"},
          {72, "the spring floods, so walkers have to take the long way round."}},
         {"The valley lies to the north of the town and can be reached comfortably on foot in "
          "about an hour from the station square.",
          "Unfortunately the bridge over the river has been closed since the spring floods, so "
          "walkers have to take the long way round."}},
        {"broken short",
         {{72, "The museum opens at nine in the morning and closes at six in"},
          {72, "the evening."},
          {72, "Tickets are sold at the door and cost five euros for adults."}},
         {"The museum opens at nine in the morning and closes at six in the evening.",
          "Tickets are sold at the door and cost five euros for adults."}},
        {"one paragraph",
         {{72, "A paragraph that runs on over three lines stays one paragraph:"},
          {72, "its lines end where the next word did not fit, whatever they"},
          {72, "end with, and none of them begins a list."}},
         {"A paragraph that runs on over three lines stays one paragraph: its lines end where the "
          "next word did not fit, whatever they end with, and none of them begins a list."}},
    };
    for (const Case& c : cases) {
        Page page;
        double y = 72;
        for (const auto& [x, text] : c.lines) {
            page.texts.push_back({text, x, y, 14, 520});
            y += 16.3; // DejaVu Sans at 14 points, as Pango sets it
        }
        auto engine = std::make_shared<UppercaseEngine>();
        pipelineWith(engine).translate(writePdf({page}), {});
        ASSERT_EQ(engine->requests().size(), 1u) << c.name;
        EXPECT_EQ(engine->requests()[0].items, c.paragraphs) << c.name;
    }
}

// A PDF of hand-written objects (object n is objects[n - 1]; 1 is the catalog), with a correct
// cross-reference table. "STREAM:" before an object's text makes it a stream of that text.
std::vector<uint8_t> rawPdf(const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n";
        const std::string& object = objects[i];
        if (object.starts_with("STREAM:")) {
            const std::string data = object.substr(7);
            out += "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream";
        } else {
            out += object;
        }
        out += "\nendobj\n";
    }
    const std::size_t table = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return {out.begin(), out.end()};
}

// A stream object with its dictionary entries and data.
std::string streamObject(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Objects 1 and 2 (catalog and page tree) for pages that are objects 3, 4, ...
std::vector<std::string> pageTree(int pages, const std::string& catalogExtra = "")
{
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
    }
    return {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>",
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
}

TEST(PdfPipeline, APageThatCannotBeRewrittenKeepsItsTextUnderTheTranslation)
{
    // Courier's glyphs are all alike, so its text can be taken out without /Widths; Helvetica's
    // cannot, and neither can text next to an operator no reader knows.
    auto objects = pageTree(3);
    for (int i = 0; i < 3; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(6 + i) +
                          " 0 R /Resources << /Font << /C 9 0 R /H 10 0 R >> >> >>");
    }
    objects.emplace_back("STREAM:BT /C 20 Tf 72 700 Td (Museum opens today) Tj ET");
    objects.emplace_back("STREAM:BT /H 20 Tf 72 700 Td (Garden closes early) Tj ET");
    objects.emplace_back("STREAM:BT /C 20 Tf 72 700 Td (Tickets sold here) Tj 1 Zz ET");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto engine = std::make_shared<UppercaseEngine>();
    auto pipeline = pipelineWith(engine);
    std::vector<std::string> notes;
    pipeline.pageNote = [&notes](const std::string& note) { notes.push_back(note); };
    const Poppler out(pipeline.translate(rawPdf(objects), {}));
    ASSERT_EQ(out.pages(), 3);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "2 pages keep their original text under the translation."}));
    EXPECT_EQ(occurrences(out.text(0), "MUSEUM OPENS TODAY"), 1u) << out.text(0);
    EXPECT_EQ(out.text(0).find("Museum"), std::string::npos) << out.text(0);
    // The others are drawn as before, the translation over the original: nothing is lost.
    for (const auto& [index, words] :
         {std::pair{1, std::vector<std::string>{"Garden", "GARDEN", "early", "EARLY"}},
          std::pair{2, std::vector<std::string>{"Tickets", "TICKETS", "here", "HERE"}}}) {
        for (const auto& word : words) {
            EXPECT_TRUE(out.find(index, word.c_str())) << word << ": " << out.text(index);
        }
    }
}

TEST(PdfPipeline, TheTranslationStandsOverTheTextWhateverStatesThePageLeavesSaved)
{
    // Text and a blue square drawn at twice their size, once under a save never restored and
    // once followed by a restore with nothing saved (after which Poppler draws nothing more).
    // (Poppler draws each content stream of a page in a state of its own, so it shows the
    // first page right either way; readers that join the streams need the saves restored.)
    for (const char* content :
         {"q 2 0 0 2 0 0 cm BT /C 10 Tf 36 350 Td (Museum opens) Tj ET 0 0 1 rg 100 100 50 50 re f",
          "2 0 0 2 0 0 cm BT /C 10 Tf 36 350 Td (Museum opens) Tj ET Q 0 0 1 rg 100 100 50 50 re "
          "f"}) {
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /C 5 0 R >> >> >>");
        objects.push_back(std::string("STREAM:") + content);
        objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        const auto source = rawPdf(objects);
        auto engine = std::make_shared<UppercaseEngine>();
        const Poppler out(pipelineWith(engine).translate(source, {}));
        const Poppler in(source);
        const auto was = in.find(0, "Museum");
        const auto now = out.find(0, "MUSEUM");
        ASSERT_TRUE(was && now) << content << ": " << out.text(0);
        EXPECT_NEAR(now->x1, was->x1, 8) << content;
        EXPECT_NEAR(now->y1, was->y1, 8) << content;
        EXPECT_FALSE(out.find(0, "Museum")) << content;
        EXPECT_EQ(colourAt(out, 0, 250, 542), colourAt(in, 0, 250, 542)) << content;
    }
}

// Text in three kinds of font, each with glyphs of their own widths (simple fonts' /Widths, a
// CID font's /W, a Type 3 font's /Widths in its own /FontMatrix), for taking words out of the
// middle of text-showing operators.
struct FontCase {
    const char* name;
    bool twoByte;
    std::vector<std::string> objects; // the font dictionary first; it is object 5
};

// Glyph widths that differ from letter to letter, in thousandths of the font size.
int glyphWidth(int code)
{
    return 300 + (code * 37) % 400;
}

// A ToUnicode map giving each printable ASCII code the character of the same number (or, with
// `space` another than 0020, the characters from that one on), for text extraction.
std::string identityToUnicode(bool twoByte, const std::string& space = "0020")
{
    const std::string range = twoByte ? "<0000> <FFFF>" : "<00> <FF>";
    const std::string printable = twoByte ? "<0020> <007E>" : "<20> <7E>";
    return "STREAM:/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Quillmore-UCS def /CMapType 2 def\n"
           "1 begincodespacerange " +
           range + " endcodespacerange\n1 beginbfrange " + printable + " <" + space +
           "> endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

std::vector<FontCase> fontCases()
{
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /QuillmoreTest /Flags 32 "
                                   "/FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 "
                                   "/Descent -200 /CapHeight 700 /StemV 80 >>";
    std::string widths;
    std::string typeThreeWidths;
    for (int code = 32; code <= 126; ++code) {
        widths += std::to_string(glyphWidth(code)) + " ";
        typeThreeWidths += std::to_string(glyphWidth(code) / 10) + " ";
    }
    // Both ways /W writes widths: a list from a first code, and one width for a range of codes
    // (the capitals, which therefore all get 640).
    std::string cidWidths = "32 [";
    for (int code = 32; code < 65; ++code) {
        cidWidths += std::to_string(glyphWidth(code)) + " ";
    }
    cidWidths += "] 65 90 640 97 [";
    for (int code = 97; code <= 126; ++code) {
        cidWidths += std::to_string(glyphWidth(code)) + " ";
    }
    cidWidths += "]";
    return {
        {"simple",
         false,
         {"<< /Type /Font /Subtype /TrueType /BaseFont /QuillmoreTest /FirstChar 32 /LastChar 126 "
          "/Widths [" +
              widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
          descriptor}},
        {"CID",
         true,
         {"<< /Type /Font /Subtype /Type0 /BaseFont /QuillmoreTest /Encoding /Identity-H "
          "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QuillmoreTest /CIDSystemInfo "
          "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R "
          "/DW 700 /W [" +
              cidWidths + "] /CIDToGIDMap /Identity >>",
          identityToUnicode(true), descriptor}},
        {"Type 3",
         false,
         {"<< /Type /Font /Subtype /Type3 /FontBBox [0 -20 100 80] /FontMatrix [0.01 0 0 0.01 0 0] "
          "/CharProcs << /space 6 0 R >> /Encoding << /Type /Encoding /Differences [32 /space] >> "
          "/FirstChar 32 /LastChar 126 /Widths [" +
              typeThreeWidths + "] /ToUnicode 7 0 R /Resources << >> >>",
          "STREAM:30 0 d0", identityToUnicode(false)}},
    };
}

// `text` as a PDF string for a font of one- or two-byte codes.
std::string shown(const std::string& text, bool twoByte)
{
    if (!twoByte) {
        return "(" + text + ")";
    }
    std::string out = "<";
    for (char c : text) {
        char code[8];
        std::snprintf(code, sizeof code, "%04X", unsigned(static_cast<unsigned char>(c)));
        out += code;
    }
    return out + ">";
}

TEST(PdfPipeline, WordsLeaveTheMiddleOfTheirLinesAndTheRestStaysWhereItWas)
{
    // Words taken out where an area starts or ends inside a string of a TJ array, a whole
    // string, and the middles of ' and " lines, under character and word spacing, horizontal
    // scaling, rise, a leading and a transformed user space.
    const std::vector<std::string> gone{"REMOVE", "THIS", "SCRAP"};
    const std::vector<std::string> kept{"Keep",   "these", "words", "keep", "end.",
                                        "Second", "here",  "Third", "too"};
    for (const FontCase& font : fontCases()) {
        const auto s = [&font](const std::string& text) { return shown(text, font.twoByte); };
        const std::string content =
            "q 1 0 0 1 10 -20 cm 0 0 1 rg 300 300 40 40 re f BT /F 20 Tf 1.5 Tc 4 Tw 90 Tz 24 TL "
            "62 720 Td [" +
            s("Keep these") + " -250 " + s("words REMOVE ") + " 120 " + s("THIS") + " -80 " +
            s(" keep the end.") + "] TJ " + s("Second line SCRAP here") + " ' 3 Ts 2 0.5 " +
            s("Third SCRAP too") +
            " \" ET Q q 40 0 0 40 400 300 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID " +
            std::string("\xff\x00\x00", 3) + " EI Q";
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F 5 0 R >> >> >>");
        objects.push_back("STREAM:" + content);
        objects.insert(objects.end(), font.objects.begin(), font.objects.end());
        const auto source = rawPdf(objects);
        const Poppler in(source);
        std::vector<Rect> areas;
        for (const std::string& word : gone) {
            PopplerPage* page = poppler_document_get_page(in.document, 0);
            double w = 0, h = 0;
            poppler_page_get_size(page, &w, &h);
            GList* found = poppler_page_find_text_with_options(page, word.c_str(),
                                                               POPPLER_FIND_CASE_SENSITIVE);
            for (GList* item = found; item; item = item->next) {
                const auto* r = static_cast<PopplerRectangle*>(item->data);
                areas.push_back(Rect{r->x1, h - r->y2, r->x2 - r->x1, r->y2 - r->y1});
            }
            g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
            g_object_unref(page);
        }
        ASSERT_EQ(areas.size(), 4u) << font.name << ": " << in.text(0);

        PdfRewriter rewriter(source);
        const auto removal = rewriter.removeText(0, areas);
        ASSERT_TRUE(removal.safe) << font.name;
        EXPECT_TRUE(removal.changed) << font.name;
        EXPECT_EQ(removal.cleared, std::vector<bool>(areas.size(), true)) << font.name;
        rewriter.replaceContent(0, removal.content);
        const Poppler out(rewriter.write());
        const std::string text = out.text(0);
        for (const std::string& word : gone) {
            EXPECT_EQ(text.find(word), std::string::npos)
                << font.name << " " << word << ": " << text;
        }
        for (const std::string& word : kept) {
            const auto was = in.find(0, word.c_str());
            const auto now = out.find(0, word.c_str());
            ASSERT_TRUE(was && now) << font.name << " " << word << ": " << text;
            EXPECT_NEAR(now->x1, was->x1, 0.01) << font.name << " " << word;
            EXPECT_NEAR(now->y1, was->y1, 0.01) << font.name << " " << word;
            EXPECT_NEAR(now->x2, was->x2, 0.01) << font.name << " " << word;
        }
        // The square drawn before the text and the picture (an inline image) after it are still
        // there.
        for (const auto& [x, y, colour] :
             {std::tuple{330, 490, std::array<uint8_t, 3>{0, 0, 255}},
              std::tuple{430, 490, std::array<uint8_t, 3>{255, 0, 0}}}) {
            EXPECT_EQ(colourAt(in, 0, x, y), colour) << font.name << " " << x;
            EXPECT_EQ(colourAt(out, 0, x, y), colour) << font.name << " " << x;
        }
    }
}

TEST(PdfPipeline, ATextLayerOfGlyphNumbersIsNotTakenForText)
{
    // The same line, its font mapping its codes to their characters, and to private use
    // characters as Poppler reports glyphs whose characters a font does not give.
    const double s = 2.5;
    const TextLine misread{"Tbe qnick brown fox", Rect{70 * s, 70 * s, 240 * s, 28 * s}};
    for (const auto& [space, sent] :
         {std::pair{"0020", "The quick brown fox"}, std::pair{"E020", "Tbe qnick brown fox"}}) {
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /C 5 0 R >> >> >>");
        objects.emplace_back("STREAM:BT /C 20 Tf 72 700 Td (The quick brown fox) Tj ET");
        objects.emplace_back(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 6 0 R >>");
        objects.push_back(identityToUnicode(false, space));
        auto engine = std::make_shared<UppercaseEngine>();
        auto recognizer = std::make_shared<Misreading>(std::vector<TextLine>{misread});
        pipelineWith(engine, recognizer).translate(rawPdf(objects), {});
        ASSERT_EQ(engine->requests().size(), 1u) << space;
        EXPECT_EQ(engine->requests()[0].items, std::vector<std::string>{sent}) << space;
        EXPECT_EQ(recognizer->sizes().size(), std::string(space) == "0020" ? 0u : 1u) << space;
    }
}

// Pages whose words neither the text layer nor the recognizer gives are named, never passed over
// in silence; a document of nothing else says so instead of translating nothing.
TEST(PdfPipeline, PagesWhoseWordsCannotBeReadAreNamed)
{
    const auto document = [](bool withReadablePage) {
        auto objects = pageTree(3);
        const std::string readable = " /Contents 6 0 R /Resources << /Font << /F 8 0 R >> >> >>";
        const std::string unreadable = " /Contents 7 0 R /Resources << /Font << /F 9 0 R >> >> >>";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                          (withReadablePage ? readable : unreadable));
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + unreadable);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + unreadable);
        objects.push_back(std::string("STREAM:BT /F 24 Tf 72 700 Td (") + kFox + ") Tj ET");
        // Every code to a private use character, as for glyphs whose characters a font hides.
        objects.push_back(std::string("STREAM:BT /F 3 Tf 72 700 Td (") + kFox + ") Tj ET");
        objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        objects.emplace_back(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 10 0 R >>");
        objects.push_back(identityToUnicode(false, "E020"));
        return rawPdf(objects);
    };
    auto engine = std::make_shared<UppercaseEngine>();
    auto recognizer = std::make_shared<Misreading>(std::vector<TextLine>{});
    PdfPipeline pipeline = pipelineWith(engine, recognizer);
    std::vector<std::string> notes;
    pipeline.pageNote = [&](const std::string& note) { notes.push_back(note); };
    const Poppler out(pipeline.translate(document(true), {}));
    EXPECT_TRUE(out.find(0, "QUICK"));
    EXPECT_EQ(recognizer->sizes().size(), 2u);
    EXPECT_EQ(notes, std::vector<std::string>{"Pages 2 and 3 keep their original text: their "
                                              "words are drawn in a way we can't read."});

    EXPECT_THROW_ERROR(pipeline.translate(document(false), {}),
                       QuillmoreError::badFile("We can't read the words in this PDF: they are "
                                               "drawn in a way we can't read, so nothing was "
                                               "translated."));
}

// Arabic set from left to right as it stands on the page, each glyph mapped to its letter, reads
// from its rightmost letter (Poppler gives it between embedding marks that have no box);
// presentation forms read as the letters they are.
TEST(PdfPipeline, RightToLeftTextLayersReadInReadingOrder)
{
    struct Row {
        const char* name;
        std::string mapping; // bfchar pairs: codes a, b, c and d
        std::string sent;
    };
    const Row rows[] = {
        // ي ب ي ب ح on the page from left to right: "habibi".
        {"letters", "<61> <064A> <62> <0628> <63> <062D> <64> <0020>",
         "\u062D\u0628\u064A\u0628\u064A"},
        // The same in final, medial and initial forms.
        {"presentation forms", "<61> <FEF2> <62> <FE92> <63> <FEA3> <64> <0020>",
         "\u062D\u0628\u064A\u0628\u064A"},
    };
    for (const Row& row : rows) {
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /C 5 0 R >> >> >>");
        objects.emplace_back("STREAM:BT /C 20 Tf 72 700 Td (ababc) Tj ET");
        objects.emplace_back(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 6 0 R >>");
        objects.push_back("STREAM:/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                          "def\n/CMapName /Quillmore-Arabic def /CMapType 2 def\n"
                          "1 begincodespacerange <00> <FF> endcodespacerange\n4 beginbfchar " +
                          row.mapping +
                          " endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end "
                          "end");
        auto engine = std::make_shared<UppercaseEngine>();
        auto recognizer = std::make_shared<Misreading>(std::vector<TextLine>{});
        PdfPipeline pipeline{engine, recognizer, "ar", "en", nullptr};
        pipeline.translate(rawPdf(objects), {});
        ASSERT_EQ(engine->requests().size(), 1u) << row.name;
        EXPECT_EQ(engine->requests()[0].items, std::vector<std::string>{row.sent}) << row.name;
        EXPECT_TRUE(recognizer->sizes().empty()) << row.name;
    }
}

// On the page turned 180° Poppler's text, its character selection over the page, is empty,
// though a line selection reads two lines of Arabic: the page is named as kept, not passed over
// in silence; the pages whose lines all come through are read from their layer.
TEST(PdfPipeline, PagesWhoseTextLayerDropsLinesAreNamed)
{
    auto engine = std::make_shared<UppercaseEngine>();
    auto recognizer = std::make_shared<Misreading>(std::vector<TextLine>{});
    PdfPipeline pipeline = pipelineWith(engine, recognizer);
    std::vector<std::string> notes;
    pipeline.pageNote = [&](const std::string& note) { notes.push_back(note); };
    pipeline.translate(load(std::filesystem::path(QUILLMORE_FIXTURES) / "pdf/habibi-rotated.pdf"),
                       {});
    EXPECT_EQ(notes, std::vector<std::string>{"Page 2 keeps its original text: its words are "
                                              "drawn in a way we can't read."});
    std::size_t habibi = 0;
    for (const auto& request : engine->requests()) {
        for (const std::string& item : request.items) {
            habibi += item.find("habibi") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(habibi, 3u);
}

// A recognizer that reads nothing and keeps the language it was asked to read in.
class LanguageRecorder final : public TextRecognizer {
public:
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>& language,
                                        std::stop_token) const override
    {
        std::lock_guard lock(m_mutex);
        m_languages.push_back(language.value_or("none"));
        return {};
    }
    std::vector<std::string> languages() const
    {
        std::lock_guard lock(m_mutex);
        return m_languages;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_languages;
};

// With no language chosen, a page without a text layer is read in the language of the text
// layers before it, told by their main script: Latin letters beside Arabic words do not make it
// Latin.
TEST(PdfPipeline, PagesWithoutTextLayersAreReadInTheDocumentsLanguage)
{
    auto objects = pageTree(2);
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                         "/Resources << /Font << /C 7 0 R /L 9 0 R >> >> >>");
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>");
    objects.emplace_back("STREAM:BT /C 20 Tf 72 700 Td (ababc ababc) Tj ET BT /C 20 Tf 72 650 Td "
                         "(ababc ababc) Tj ET BT /L 20 Tf 72 600 Td "
                         "(Habibi, Habibi) Tj ET");
    objects.emplace_back("STREAM:0.5 g 72 400 200 200 re f");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 8 0 R >>");
    objects.emplace_back("STREAM:/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                         "def\n/CMapName /Quillmore-Arabic def /CMapType 2 def\n"
                         "1 begincodespacerange <00> <FF> endcodespacerange\n4 beginbfchar <61> "
                         "<064A> <62> <0628> <63> <062D> <20> <0020> endbfchar\nendcmap CMapName "
                         "currentdict /CMap defineresource pop end end");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    const auto source = rawPdf(objects);
    for (const auto& [chosen, read] :
         {std::pair<std::optional<std::string>, std::string>{std::nullopt, "ar"}, {"fa", "fa"}}) {
        auto recognizer = std::make_shared<LanguageRecorder>();
        PdfPipeline pipeline{std::make_shared<UppercaseEngine>(), recognizer, chosen, "en",
                             nullptr};
        pipeline.translate(source, {});
        EXPECT_EQ(recognizer->languages(), std::vector<std::string>{read}) << read;
    }
}

// The first page of `pdf` drawn at two pixels a point and turned clockwise by `quarters`
// quarter turns, as the only content of a one-page PDF: a page scanned the wrong way round, with
// no text layer.
std::vector<uint8_t> scannedTurned(const std::vector<uint8_t>& pdf, int quarters)
{
    const Poppler source(pdf);
    PopplerPage* page = poppler_document_get_page(source.document, 0);
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    const bool sideways = quarters % 2 != 0;
    const double outW = sideways ? h : w;
    const double outH = sideways ? w : h;
    cairo_surface_t* picture =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(outW * 2), int(outH * 2));
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 2, 2);
    cairo_translate(cr, outW / 2, outH / 2);
    cairo_rotate(cr, quarters * M_PI / 2);
    cairo_translate(cr, -w / 2, -h / 2);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    g_object_unref(page);

    std::vector<uint8_t> out;
    cairo_surface_t* pdfSurface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out, outW, outH);
    cairo_t* pdfContext = cairo_create(pdfSurface);
    cairo_scale(pdfContext, 0.5, 0.5);
    cairo_set_source_surface(pdfContext, picture, 0, 0);
    cairo_paint(pdfContext);
    cairo_destroy(pdfContext);
    cairo_surface_finish(pdfSurface);
    cairo_surface_destroy(pdfSurface);
    cairo_surface_destroy(picture);
    return out;
}

// A scan upside down or on its side is read once turned upright (orientation detection is sure
// of a page of text), and its translation is painted in the page's own orientation, where its
// text stood: the first paragraph, at the top of the upright page, is at the bottom of a page
// upside down, and at the left of one turned a quarter anticlockwise, its words running up.
TEST(PdfPipeline, AScanTheWrongWayRoundIsReadUpright)
{
    std::string paragraph;
    for (int i = 0; i < 6; ++i) {
        paragraph += std::string(kFox) + " ";
    }
    const auto upright = writePdf({{612,
                                    792,
                                    {{"Pack my box with five dozen liquor jugs.", 72, 72, 16, 468},
                                     {paragraph, 72, 140, 16, 468},
                                     {paragraph, 72, 400, 16, 468}}}});
    for (const int quarters : {2, 3}) {
        auto engine = std::make_shared<UppercaseEngine>();
        const auto result = pipelineWith(engine).translate(scannedTurned(upright, quarters), {});
        ASSERT_EQ(engine->requests().size(), 1u) << quarters;
        const auto items = engine->requests()[0].items;
        ASSERT_FALSE(items.empty()) << quarters;
        EXPECT_NE(items.front().find("Pack my box"), std::string::npos)
            << quarters << ": " << items.front();
        const Poppler out(result);
        const auto [w, h] = out.size(0);
        const auto pack = out.find(0, "PACK");
        ASSERT_TRUE(pack) << quarters << ": " << out.text(0);
        if (quarters == 2) {
            EXPECT_GT(pack->y1, h / 2) << "the first line stands at the bottom";
            EXPECT_GT(pack->x2 - pack->x1, pack->y2 - pack->y1);
        } else {
            // Turned three quarters clockwise (one anticlockwise), the top of the upright page
            // is on the left.
            EXPECT_LT(pack->x2, w / 2);
            EXPECT_GT(pack->y2 - pack->y1, pack->x2 - pack->x1);
        }
    }
}

TEST(PdfPipeline, APageThatShowsNothingIsKept)
{
    // Three pages; the third's crop box lies outside its media box, so nothing of it shows.
    auto objects = pageTree(3);
    const std::string resources = " /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + resources);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + resources);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                      "/CropBox [700 800 900 1000]" +
                      resources);
    objects.push_back(std::string("STREAM:BT /F1 24 Tf 72 700 Td (") + kFox + ") Tj ET");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto source = rawPdf(objects);
    ASSERT_EQ(Poppler(source).pages(), 3);

    auto engine = std::make_shared<UppercaseEngine>();
    const Poppler out(pipelineWith(engine).translate(source, {}));
    ASSERT_EQ(out.pages(), 3);
    EXPECT_TRUE(out.find(0, "QUICK"));
    EXPECT_TRUE(out.find(1, "QUICK"));
    EXPECT_EQ(out.text(2), "");
    EXPECT_EQ(engine->requests().size(), 2u);
}

TEST(PdfPipeline, Type3FontsDoNotBringItDown)
{
    const std::string square = "STREAM:1000 0 0 0 750 750 d1 0 0 750 750 re f";
    const struct {
        const char* name;
        std::string glyph;     // the glyph procedure of "a"
        std::string resources; // the font's own resources
        std::string refusal;   // empty: the page is translated
    } rows[] = {
        {"a plain glyph", square.substr(7), "", ""},
        // The glyph shows itself again: an endless recursion unless the reader stops it.
        {"a glyph that draws itself", "1000 0 d0 0 0 750 750 re f BT /T3 1 Tf (a) Tj ET",
         "/Resources << /Font << /T3 5 0 R >> >>", ""},
        // Drawing this one never ends with Poppler's Cairo output: it is refused, not waited on.
        {"a glyph in a pattern of itself", "1000 0 d0 /Pattern cs /P scn 0 0 750 750 re f",
         "/Resources << /Pattern << /P 9 0 R >> >>",
         "Page 1 of this PDF needs more time or memory to draw than we allow, so we stopped. The "
         "file may be damaged."},
        // A glyph that shows text in a second Type 3 font, whose glyph shows Helvetica text
        // filled with a pattern: the glyphs are drawn again when the output PDF is finished.
        {"a glyph in another Type 3 font", "1000 0 d0 0 0 750 750 re s BT /T4 50 Tf (ccc) Tj ET",
         "/Resources << /Font << /T4 10 0 R >> >>", ""},
    };
    for (const auto& row : rows) {
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /T3 5 0 R /F1 8 0 R >> >> >>");
        objects.push_back(std::string("STREAM:BT /F1 24 Tf 72 600 Td (") + kFox +
                          ") Tj ET BT /T3 40 Tf 72 700 Td (aaa) Tj ET");
        objects.push_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] "
                          "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> "
                          "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                          "/LastChar 97 /Widths [1000] " +
                          row.resources + ">>");
        objects.push_back("STREAM:" + row.glyph);
        objects.emplace_back("<< >>");
        objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        objects.push_back(streamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                       "/BBox [0 0 750 750] /XStep 750 /YStep 750 "
                                       "/Resources << /Font << /T3 5 0 R >> >>",
                                       "BT /T3 500 Tf (a) Tj ET"));
        objects.emplace_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] "
                             "/FontMatrix [0.004 0 0 0.004 0 0] /CharProcs << /c 11 0 R >> "
                             "/Encoding << /Type /Encoding /Differences [99 /c] >> /FirstChar 99 "
                             "/LastChar 99 /Widths [900] "
                             "/Resources << /Font << /F1 8 0 R >> /Pattern << /P 12 0 R >> >> >>");
        objects.emplace_back("STREAM:900 0 d0 2 Tr 10 w 0 0 1 RG /Pattern cs /P scn "
                             "BT /F1 60 Tf 30 0 0 30 15 15 Tm -3 Tc (ab) Tj ET");
        objects.push_back(streamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 2 "
                                       "/Matrix [0.9 0 0 0.9 0 0] /BBox [0 0 60 60] /XStep 55 "
                                       "/YStep 32 /Resources << /Font << /F1 8 0 R >> >>",
                                       "BT /F1 4 Tf 10 0 0 10 1 1 Tm 1 0 1 rg (ba) Tj ET"));
        const auto source = rawPdf(objects);

        // Both ways of writing the result: the source rewritten, and every page drawn anew (whose
        // finish replays the glyphs).
        for (const bool replaceText : {true, false}) {
            auto engine = std::make_shared<UppercaseEngine>();
            auto pipeline = pipelineWith(engine);
            pipeline.replaceText = replaceText;
            const std::string name =
                std::string(row.name) + (replaceText ? ", rewritten" : ", drawn anew");
            if (!row.refusal.empty()) {
                pipeline.pageTimeLimit = std::chrono::seconds(2);
                EXPECT_THROW_ERROR(pipeline.translate(source, {}),
                                   QuillmoreError::badFile(row.refusal))
                    << name;
                continue;
            }
            std::vector<uint8_t> result;
            ASSERT_NO_THROW(result = pipeline.translate(source, {})) << name;
            const Poppler out(result);
            ASSERT_EQ(out.pages(), 1) << name;
            EXPECT_TRUE(out.find(0, "QUICK")) << name << ": " << out.text(0);
        }
    }
}

// Sends standard error to a file while it lives, and reads what arrived.
class CapturedStderr {
public:
    CapturedStderr() : m_path(m_scratch / "stderr.txt")
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStderr() { restore(); }
    std::string text()
    {
        restore();
        std::ifstream in(m_path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    Scratch m_scratch; // before m_path, which is made from it
    std::filesystem::path m_path;
    int m_saved = -1;
};

TEST(PdfPipeline, PopplersOwnMessagesStayOffTheTerminal)
{
    // An embedded font that is not a font: Poppler's Cairo output says "some font thing failed"
    // on standard error each time it meets it.
    auto objects = pageTree(1);
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>");
    objects.push_back(std::string("STREAM:BT /F1 24 Tf 72 700 Td (") + kFox +
                      ") Tj ET BT /F2 24 Tf 72 500 Td (Broken font words) Tj ET");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.emplace_back("<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 "
                         "/LastChar 126 /FontDescriptor 7 0 R >>");
    objects.emplace_back("<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 "
                         "1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
                         "/FontFile2 8 0 R >>");
    objects.emplace_back("STREAM:this is not a font at all, only words");
    auto engine = std::make_shared<UppercaseEngine>();
    CapturedStderr captured;
    const auto result = pipelineWith(engine).translate(rawPdf(objects), {});
    std::fprintf(stderr, "ours\n");
    EXPECT_EQ(captured.text(), "ours\n");
    EXPECT_TRUE(Poppler(result).find(0, "QUICK"));
}

TEST(PdfPipeline, FormFieldsAreLeftUnpainted)
{
    // A text field whose value shows on the page, beside ordinary text.
    auto objects = pageTree(1, "/AcroForm << /Fields [6 0 R] >>");
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>");
    objects.push_back(std::string("STREAM:BT /F1 24 Tf 72 700 Td (") + kFox + ") Tj ET");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.emplace_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jane Example "
                         "Holder) /Rect [72 400 472 440] /P 3 0 R /F 4 /AP << /N 7 0 R >> >>");
    objects.push_back(streamObject(
        "/Type /XObject /Subtype /Form /BBox [0 0 400 40] /Resources << /Font << /F1 5 0 R >> >>",
        "BT /F1 24 Tf 4 10 Td (Jane Example Holder) Tj ET"));
    const auto source = rawPdf(objects);
    auto engine = std::make_shared<UppercaseEngine>();
    PdfPipeline pipeline = pipelineWith(engine);
    std::vector<std::string> notes;
    pipeline.pageNote = [&](const std::string& note) { notes.push_back(note); };
    const Poppler out(pipeline.translate(source, {}));
    // Said, not passed over (Helvetica without widths keeps the page's own text under too).
    EXPECT_EQ(notes, std::vector<std::string>{"The form fields on page 1 keep their text as it "
                                              "was. 1 page keeps its original text under the "
                                              "translation."});
    const auto requests = engine->requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string sent;
    for (const auto& item : requests[0].items) {
        sent += item + "|";
    }
    EXPECT_NE(sent.find("quick brown fox"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Example"), std::string::npos) << sent;
    EXPECT_FALSE(out.find(0, "EXAMPLE")) << out.text(0);
}

// Objects of a page whose drawing never ends in practice: nine levels of a form drawing the
// next one ten times, a billion rectangles.
std::vector<uint8_t> drawingBomb()
{
    auto objects = pageTree(1);
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >> >>");
    objects.push_back(std::string("STREAM:BT /F1 24 Tf 72 700 Td (") + kFox + ") Tj ET /X Do");
    objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int levels = 9;
    for (int level = 0; level < levels; ++level) {
        std::string body;
        std::string resources;
        if (level + 1 < levels) {
            for (int k = 0; k < 10; ++k) {
                body +=
                    "q 0.9 0 0 0.9 " + std::to_string(k) + " " + std::to_string(k) + " cm /X Do Q ";
            }
            resources = "/Resources << /XObject << /X " + std::to_string(7 + level) + " 0 R >> >>";
        } else {
            body = "0.5 g 10 10 100 100 re f";
        }
        objects.push_back(
            streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, body));
    }
    return rawPdf(objects);
}

TEST(PdfPipeline, APageThatWouldDrawForeverIsRefusedOrStopped)
{
    const auto bomb = drawingBomb();
    auto engine = std::make_shared<UppercaseEngine>();
    auto pipeline = pipelineWith(engine);
    pipeline.pageTimeLimit = std::chrono::seconds(1);
    EXPECT_THROW_ERROR(
        pipeline.translate(bomb, {}),
        QuillmoreError::badFile(
            "Page 1 of this PDF needs more time or memory to draw than we allow, so we "
            "stopped. The file may be damaged."));

    // A stop request ends the drawing (the limit is far away).
    pipeline.pageTimeLimit = std::chrono::hours(1);
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(pipeline.translate(bomb, stop.get_token()), Cancelled);
    EXPECT_TRUE(engine->requests().empty());
}

// Pages are drawn in a helper process, which ends with the translation however that ends:
// translated, refused or stopped.
TEST(PdfPipeline, NoProcessOutlivesTheTranslation)
{
    const auto noChildren = [] {
        errno = 0;
        return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
    };
    ASSERT_TRUE(noChildren());
    auto engine = std::make_shared<UppercaseEngine>();
    auto pipeline = pipelineWith(engine);
    Page page;
    page.texts.push_back({kFox, 72, 72, 20, 468, "DejaVu Sans"});
    EXPECT_NO_THROW(pipeline.translate(writePdf({page, page}), {}));
    EXPECT_TRUE(noChildren()) << "after a translation";

    pipeline.pageTimeLimit = std::chrono::seconds(1);
    EXPECT_THROW(pipeline.translate(drawingBomb(), {}), QuillmoreError);
    EXPECT_TRUE(noChildren()) << "after a refusal";

    pipeline.pageTimeLimit = std::chrono::hours(1);
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    EXPECT_THROW(pipeline.translate(drawingBomb(), stop.get_token()), Cancelled);
    EXPECT_TRUE(noChildren()) << "after a stop request";
}

// A recognizer that takes its time over every picture until it is told to stop, and counts the
// pictures it was given at once.
class Slow final : public TextRecognizer {
public:
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>&,
                                        std::stop_token stop) const override
    {
        const int now = ++m_reading;
        int most = m_most;
        while (now > most && !m_most.compare_exchange_weak(most, now)) {
        }
        for (int i = 0; i < 2000 && !stop.stop_requested(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --m_reading;
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        return {};
    }
    int most() const { return m_most; }

private:
    mutable std::atomic<int> m_reading = 0;
    mutable std::atomic<int> m_most = 0;
};

// Scanned pages are read side by side, and a stop request ends the work while they are read.
TEST(PdfPipeline, PagesAreReadSideBySideAndAStopEndsThem)
{
    Page drawing;
    drawing.drawing = true;
    const auto source = writePdf({drawing, drawing, drawing, drawing});
    auto recognizer = std::make_shared<Slow>();
    PdfPipeline pipeline{std::make_shared<UppercaseEngine>(), recognizer, "en", "de", nullptr};
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(pipeline.translate(source, stop.get_token()), Cancelled);
    // Within a second of the request; the recognizer alone would take 2 s a page.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    if (WorkerPool::usableProcessors(4) > 1) {
        EXPECT_GE(recognizer->most(), 2);
    }
}

// Tesseract reads "±" as "+", "×" as "x" and "§" as "8"; the page's own text keeps
// them, also where a symbol comes from the Symbol font.
TEST(PdfPipeline, SymbolsTheRecognizerMisreadsAreKept)
{
    const struct {
        const char* content; // WinAnsi (F1) and Symbol (F2) codes
        const char* sent;
    } rows[] = {
        {"/F1 24 Tf (Symbol: ) Tj /F2 24 Tf (\\261) Tj", "Symbol: \u00B1"},
        {"/F1 24 Tf (Tolerance \\261 0.5 mm) Tj", "Tolerance \u00B1 0.5 mm"},
        {"/F1 24 Tf (Angle: 90\\260 and 5 \\327 3) Tj", "Angle: 90\u00B0 and 5 \u00D7 3"},
        {"/F1 24 Tf (Copyright \\251 2020 \\247 4) Tj", "Copyright \u00A9 2020 \u00A7 4"},
    };
    for (const auto& row : rows) {
        auto objects = pageTree(1);
        objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>");
        objects.push_back(std::string("STREAM:BT 72 700 Td ") + row.content + " ET");
        objects.emplace_back(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
        auto engine = std::make_shared<UppercaseEngine>();
        pipelineWith(engine).translate(rawPdf(objects), {});
        ASSERT_EQ(engine->requests().size(), 1u) << row.sent;
        EXPECT_EQ(engine->requests()[0].items, std::vector<std::string>{row.sent});
    }
}

TEST(PdfPipeline, DocumentTranslatorChoosesItForPdf)
{
    auto engine = std::make_shared<UppercaseEngine>();
    DocumentTranslator translator{engine, "en", "de", nullptr, nullptr};
    const auto result = translator.translate(writePdf({{612, 792, {{kFox}}}}), "PDF", {});
    EXPECT_TRUE(Poppler(result).find(0, "QUICK"));
}

} // namespace
} // namespace quillmore
