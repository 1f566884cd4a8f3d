#pragma once

#include <cairo.h>

#include "graphics/Bitmap.h"

// Cairo keeps pixels as native-endian 32-bit premultiplied ARGB words (B, G, R, A bytes on
// little-endian machines); a Bitmap keeps R, G, B, A bytes. These convert between the two.
namespace quillmore {

// A new image surface holding `bitmap`; the caller destroys it. Check cairo_surface_status: a
// bitmap too large for Cairo gives a surface in an error state.
cairo_surface_t* createSurface(const Bitmap& bitmap);

// The pixels of an image surface of format ARGB32 (flushed first); empty for any other surface.
Bitmap bitmapFromSurface(cairo_surface_t* surface);

} // namespace quillmore
