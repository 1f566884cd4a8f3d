/*
 * Renders page descriptions into an in-memory PDF with Cairo and Pango. One surface and one
 * context serve the whole document. Each page sets its size, paints its circle, picture and texts
 * in that order, so that text ends up on top, and is then emitted. Cairo passes the encoded bytes
 * to a callback that appends them to the returned vector.
 */
#include "TextPdf.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

namespace quillmore::testing {
namespace {

// Cairo may deliver the file in several chunks, so each one is added at the end of the vector
// behind `closure`.
cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::vector<uint8_t> writePdf(const std::vector<Page>& pages)
{
    std::vector<uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(collect, &bytes, 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (const Page& page : pages) {
        // The size has to be set before anything is drawn on the page; it replaces the 612 x 792
        // given at creation.
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        cairo_save(cr);
        if (page.sideways) {
            // A point (x, y) of the page shown turned lands at (y, height - x).
            cairo_matrix_t turn;
            // With height 792, the default text position (72, 72) lands at (72, 720).
            cairo_matrix_init(&turn, 0, -1, 1, 0, 0, page.height);
            cairo_transform(cr, &turn);
        }
        const double shownWidth = page.sideways ? page.height : page.width;
        const double shownHeight = page.sideways ? page.width : page.height;
        if (page.drawing) {
            cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
            cairo_arc(cr, shownWidth / 2, shownHeight / 2, 120, 0, 6.283);
            cairo_fill(cr);
        }
        if (page.picture) {
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200);
            cairo_t* paint = cairo_create(image);
            cairo_set_source_rgb(paint, 0.6, 0.6, 0.55);
            cairo_paint(paint);
            cairo_destroy(paint);
            cairo_save(cr);
            cairo_set_source_surface(cr, image, 72, 400);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(image);
        }
        for (const PageText& t : page.texts) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            PangoFontDescription* font = pango_font_description_from_string(t.font.c_str());
            pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            pango_layout_set_width(layout, int(t.wrap * PANGO_SCALE));
            pango_layout_set_text(layout, t.text.c_str(), -1);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, t.x, t.y);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        // Undoes the turn, so a sideways page does not rotate the ones after it.
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Dropping the last reference finishes the PDF and sends its remaining bytes through the
    // callback, so this must come before the return.
    cairo_surface_destroy(surface);
    return bytes;
}

} // namespace quillmore::testing
