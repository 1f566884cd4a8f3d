#include "PdfPipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <cairo-pdf.h>
#include <poppler.h>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "graphics/CairoBitmap.h"
#include "images/Overlay.h"
#include "images/TextBlock.h"

namespace quillmore {
namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, Unref>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

GObjectPtr<PopplerDocument> open(const std::vector<uint8_t>& data)
{
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    if (!document) {
        const bool locked =
            error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        if (error) {
            g_error_free(error);
        }
        if (locked) {
            throw QuillmoreError::badFile(
                "This PDF is locked. Save a copy without the password and try that.");
        }
        throw QuillmoreError::badFile("We couldn't open this PDF. It may be damaged.");
    }
    GObjectPtr<PopplerDocument> owned(document);
    if (poppler_document_get_n_pages(document) <= 0) {
        throw QuillmoreError::badFile("We couldn't open this PDF. It may be damaged.");
    }
    return owned;
}

// The page drawn into an opaque white bitmap at scale s, in its displayed orientation.
std::optional<Bitmap> render(PopplerPage* page, int width, int height, double scale)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    Context context(cairo_create(surface.get()));
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    cairo_scale(context.get(), scale, scale);
    poppler_page_render(page, context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    context.reset();
    Bitmap bitmap = bitmapFromSurface(surface.get());
    if (bitmap.isEmpty()) {
        return std::nullopt;
    }
    return bitmap;
}

// Replaces OCR readings by the page's own text where the two nearly agree: the text layer
// has the right letters, OCR has the right boxes.
void correctWithTextLayer(PopplerPage* page, std::vector<TextLine>& lines, double scale)
{
    for (TextLine& line : lines) {
        // Poppler's text coordinates are points from the top left of the displayed page.
        PopplerRectangle area{line.rect.x / scale, line.rect.y / scale, line.rect.maxX() / scale,
                              line.rect.maxY() / scale};
        char* found = poppler_page_get_text_for_area(page, &area);
        if (!found) {
            continue;
        }
        const std::string text = unicode::trimmed(found);
        g_free(found);
        if (text.empty() || text.find('\n') != std::string::npos) {
            continue;
        }
        const std::size_t n = unicode::graphemeCount(text);
        const std::size_t ocr = unicode::graphemeCount(line.text);
        const std::size_t d = n > ocr ? n - ocr : ocr - n;
        if ((n < 10 && d <= 2) || (n >= 10 && d <= n / 5)) {
            line.text = text;
        }
    }
}

bool hasTextLayer(PopplerPage* page)
{
    char* text = poppler_page_get_text(page);
    const bool any = text && *text;
    g_free(text);
    return any;
}

} // namespace

double PdfPipeline::renderScale(double width, double height)
{
    return std::min(4000.0 / std::max(width, height), 2.5);
}

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    const auto document = open(data);
    const int pages = poppler_document_get_n_pages(document.get());

    std::vector<uint8_t> output;
    Surface pdf(cairo_pdf_surface_create_for_stream(appendTo, &output, 612, 792));
    Context out(pdf ? cairo_create(pdf.get()) : nullptr);
    if (!pdf || cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(out.get()) != CAIRO_STATUS_SUCCESS) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
    }

    bool translatedAny = false;
    for (int i = 0; i < pages; ++i) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), i));
        if (!page) {
            continue;
        }
        // The displayed size: the crop box, turned for pages rotated a quarter.
        double width = 0;
        double height = 0;
        poppler_page_get_size(page.get(), &width, &height);
        PopplerRectangle crop{};
        poppler_page_get_crop_box(page.get(), &crop);
        const double cropWidth = std::abs(crop.x2 - crop.x1);
        const double cropHeight = std::abs(crop.y2 - crop.y1);
        const bool quarterTurned =
            std::abs(width - cropWidth) > 0.01 && std::abs(width - cropHeight) < 0.01;
        if (!(width > 0) || !(height > 0)) {
            continue;
        }
        const double scale = renderScale(width, height);
        std::optional<Bitmap> bitmap = render(page.get(), static_cast<int>(width * scale),
                                              static_cast<int>(height * scale), scale);
        if (!bitmap) {
            continue;
        }

        std::vector<TextLine> lines = recognizer->recognizeText(*bitmap, source, stop);
        if (!quarterTurned && hasTextLayer(page.get())) {
            correctWithTextLayer(page.get(), lines, scale);
        }
        const std::vector<TextBlock> blocks = makeBlocks(lines, false);

        cairo_pdf_surface_set_size(pdf.get(), width, height);
        cairo_save(out.get());
        poppler_page_render(page.get(), out.get());
        cairo_restore(out.get());

        const bool hasWords = std::any_of(blocks.begin(), blocks.end(), [](const TextBlock& b) {
            return unicode::containsLetter(b.text);
        });
        if (hasWords) {
            TranslationRequest request;
            for (const auto& block : blocks) {
                request.items.push_back(block.text);
            }
            request.source = source;
            request.target = target;
            request.kind = TextKind::document;
            const TranslationResult result = engine->translate(request, stop);
            cairo_save(out.get());
            cairo_scale(out.get(), 1 / scale, 1 / scale);
            Overlay::paint(Overlay::placements(*bitmap, blocks, result.translations), out.get());
            cairo_restore(out.get());
            translatedAny = true;
        }
        bitmap.reset(); // one page bitmap at a time
        cairo_show_page(out.get());
        if (progress) {
            progress(double(i + 1) / double(pages));
        }
    }
    out.reset();
    cairo_surface_finish(pdf.get());
    const bool written = cairo_surface_status(pdf.get()) == CAIRO_STATUS_SUCCESS;
    pdf.reset();
    if (!written) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
    }
    if (!translatedAny) {
        throw QuillmoreError::noText();
    }
    return output;
}

} // namespace quillmore
