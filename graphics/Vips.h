#pragma once

#include <memory>

#include <vips/vips.h>

// Internal to graphics/: libvips start-up and ownership of its images.
namespace quillmore::vips {

// Starts libvips once per process; false when it cannot start.
bool initialise();

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

} // namespace quillmore::vips
