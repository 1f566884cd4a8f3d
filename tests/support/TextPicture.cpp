/*
 * Paints a test picture in memory: a gray background, then the ellipses, then the texts, each
 * covering what came before. Every text gets a Pango layout of its own, and a vertical one is an
 * ordinary layout with a line break between characters. The finished surface is turned into a
 * Bitmap at the end.
 */
#include "TextPicture.h"

#include <cmath>

#include <pango/pangocairo.h>

#include "core/Unicode.h"
#include "graphics/CairoBitmap.h"

namespace quillmore::testing {

Bitmap drawPicture(int width, int height, const std::vector<Ellipse>& bubbles,
                   const std::vector<DrawnText>& texts, double background)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, background, background, background);
    cairo_paint(cr);
    for (const Ellipse& e : bubbles) {
        cairo_save(cr);
        cairo_translate(cr, e.cx, e.cy);
        cairo_scale(cr, e.rx, e.ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // The path keeps its scaled shape, but the pen follows the scale in force when stroking.
        // Restoring first gives an even 4 px outline; with rx 100 still applied it would be 400 px
        // wide at the sides.
        cairo_restore(cr);
        cairo_set_source_rgb(cr, e.fill, e.fill, e.fill);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, e.border, e.border, e.border);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    }
    for (const DrawnText& t : texts) {
        std::string text = t.text;
        if (t.vertical) {
            text.clear();
            for (auto character : unicode::characters(t.text)) {
                // The break goes before every character but the first, so "AB" becomes "A\nB" with
                // no empty line at either end.
                text += (text.empty() ? "" : "\n") + std::string(character);
            }
        }
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(t.font.c_str());
        pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // Without a positive width the layout stays unlimited and only line breaks in the text
        // start a new line.
        if (t.wrapWidth > 0) {
            pango_layout_set_width(layout, static_cast<int>(t.wrapWidth * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        }
        if (t.vertical) {
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            // A tenth of the size between characters: 3.2 px at size 32.
            pango_layout_set_spacing(layout, static_cast<int>(t.size * 0.1 * PANGO_SCALE));
        }
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        cairo_set_source_rgb(cr, t.gray, t.gray, t.gray);
        cairo_move_to(cr, t.x, t.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    // Reads the surface, so it has to run before the surface is destroyed.
    Bitmap bitmap = bitmapFromSurface(surface);
    cairo_surface_destroy(surface);
    return bitmap;
}

} // namespace quillmore::testing
