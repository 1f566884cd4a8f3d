#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "graphics/Bitmap.h"
#include "screen/ScreenCapture.h"

namespace quillmore {

// The newest picture of one PipeWire video stream, such as a desktop's screen cast: connects
// through `remote` (a PipeWire socket the desktop handed us; the object owns and closes it) to
// the node `node`, takes raw 32-bit pictures (BGRx, RGBx, BGRA, RGBA) in shared memory only
// (plain or memfd buffers; DMA-BUF is never offered), and keeps the latest complete one while
// the stream runs, on PipeWire's own thread. Reading copies out an area of it.
//
// `size` and `picture` wait up to `patience` for the first picture. They throw
// QuillmoreError::api when the stream ends or fails, or no picture comes in time; `picture`
// throws QuillmoreError::badFile(screenGoneSentence()) when the area lies outside the picture;
// both throw Cancelled when `stop` fires. Safe from any one thread at a time besides PipeWire's.
class PipeWireFrames {
public:
    PipeWireFrames(int remote, uint32_t node);
    ~PipeWireFrames();
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    struct Size {
        int width = 0;
        int height = 0;
    };
    Size size(std::stop_token stop, std::chrono::milliseconds patience);
    // `area` in the stream's own pixels; the result is opaque RGBA.
    Bitmap picture(const PixelRect& area, std::stop_token stop, std::chrono::milliseconds patience);
    // Whether the stream has ended or failed (a new one is needed).
    bool ended() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The sentence of a screen cast that the desktop ended.
std::string screenShareEndedSentence();

} // namespace quillmore
