#include "ScreenCapture.h"

#include "core/QuillmoreError.h"

namespace quillmore {

std::string screenGoneSentence()
{
    return "That screen has gone. Pick another one.";
}

Bitmap NullCapture::capture(const PixelRect&, const PixelRect&, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    throw QuillmoreError::badFile(screenGoneSentence());
}

} // namespace quillmore
