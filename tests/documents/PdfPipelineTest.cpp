// The PDF pipeline on PDFs the test writes with Cairo and Pango, read back with Poppler, with
// the real Tesseract reading the pages.
#include "documents/DocumentTranslator.h"
#include "documents/PdfPipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cairo.h>
#include <poppler.h>

#include "core/QuillmoreError.h"
#include "images/TesseractRecognizer.h"
#include "support/TextPdf.h"
#include "support/UppercaseEngine.h"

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
        std::vector<uint8_t> out(data, data + cairo_image_surface_get_stride(surface) *
                                                  cairo_image_surface_get_height(surface));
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

std::filesystem::path scratch(const std::string& name)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmore-pdf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
}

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

std::string badFileOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const QuillmoreError& error) {
        return error.what();
    }
    return "(no error)";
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
    const auto plain = scratch("plain.pdf");
    const auto rotated = scratch("rotated.pdf");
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
    std::filesystem::remove(plain);
    std::filesystem::remove(rotated);
}

TEST(PdfPipeline, PicturesWithoutWordsAreNoText)
{
    auto engine = std::make_shared<UppercaseEngine>();
    Page drawing;
    drawing.drawing = true;
    try {
        pipelineWith(engine).translate(writePdf({drawing, Page{}}), {});
        ADD_FAILURE() << "no error";
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error, QuillmoreError::noText());
    }
    EXPECT_TRUE(engine->requests().empty());
}

TEST(PdfPipeline, LockedAndDamagedFiles)
{
    const auto plain = scratch("open.pdf");
    const auto locked = scratch("locked.pdf");
    save(plain, writePdf({{612, 792, {{kFox}}}}));
    ASSERT_EQ(std::system(("qpdf --encrypt secret secret 256 -- '" + plain.string() + "' '" +
                           locked.string() + "'")
                              .c_str()),
              0);
    auto engine = std::make_shared<UppercaseEngine>();
    EXPECT_EQ(badFileOf([&] { pipelineWith(engine).translate(load(locked), {}); }),
              "This PDF is locked. Save a copy without the password and try that.");
    std::vector<uint8_t> noise(4000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 7919 % 251);
    }
    EXPECT_EQ(badFileOf([&] { pipelineWith(engine).translate(noise, {}); }),
              "We couldn't open this PDF. It may be damaged.");
    EXPECT_EQ(badFileOf([&] { pipelineWith(engine).translate({}, {}); }),
              "We couldn't open this PDF. It may be damaged.");
    std::filesystem::remove_all(plain.parent_path());
}

// Reads one line at a fixed place, as OCR might misread it.
class Misreading final : public TextRecognizer {
public:
    explicit Misreading(std::vector<TextLine> lines) : m_lines(std::move(lines)) {}
    std::vector<TextLine> recognizeText(const Bitmap&, const std::optional<std::string>&,
                                        std::stop_token) const override
    {
        return m_lines;
    }

private:
    std::vector<TextLine> m_lines;
};

TEST(PdfPipeline, TheTextLayerCorrectsCloseMisreadings)
{
    // One line at 72 pt from the top left, 20 pt type; at scale 2.5 it stands near
    // (180, 180) pixels, about 60 pixels high.
    const auto pdf = writePdf(
        {{612,
          792,
          {{"The quick brown fox", 72, 72, 20, 500}, {"Second line here", 72, 300, 20, 500}}}});
    const double s = 2.5;
    const TextLine misread{"Tbe quick brown fox", Rect{70 * s, 70 * s, 240 * s, 28 * s}};
    const TextLine twoLines{"Something else entirely", Rect{70 * s, 70 * s, 240 * s, 260 * s}};
    const TextLine farOff{"Second lime hereabouts today", Rect{70 * s, 298 * s, 200 * s, 28 * s}};
    auto engine = std::make_shared<UppercaseEngine>();
    pipelineWith(engine, std::make_shared<Misreading>(std::vector<TextLine>{misread, farOff}))
        .translate(pdf, {});
    ASSERT_EQ(engine->requests().size(), 1u);
    EXPECT_EQ(engine->requests()[0].items,
              (std::vector<std::string>{"The quick brown fox", "Second lime hereabouts today"}));

    auto second = std::make_shared<UppercaseEngine>();
    pipelineWith(second, std::make_shared<Misreading>(std::vector<TextLine>{twoLines}))
        .translate(pdf, {});
    EXPECT_EQ(second->requests().at(0).items,
              (std::vector<std::string>{"Something else entirely"}));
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
