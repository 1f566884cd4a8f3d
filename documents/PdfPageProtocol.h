#pragma once

#include <cstdint>

namespace quillmore::pdfpage {

// What the PDF module and its page helper (quillmore-pdf-page) say to each other on the
// helper's standard input, a local stream socket. The module sends a Request (with the page's
// pixels, a memfd, beside a draw request) and what its `count` says follows; the helper answers
// with one-byte steps as it takes them, ending with kEnded, except for a text removal, answered
// with its length (8 bytes) and then itself. The PDF comes as descriptor kDocumentDescriptor.
constexpr int kDocumentDescriptor = 3;
constexpr const char* kProgramName = "quillmore-pdf-page";

// Kinds of request.
constexpr char kDraw = 'D';
constexpr char kRemoveText = 'X';
constexpr char kTryFinish = 'F';

// Steps of a drawing, and of trying to finish a PDF of pages.
constexpr char kPictureDone = 'P';
constexpr char kTextLayer = 'T';
constexpr char kNoTextLayer = 'N';
constexpr char kVectorDone = 'V';
constexpr char kDrawnForTextLayer = 'S'; // drawn at kTextLayerScale
// What the page's words are read from (PageReading's wire form), its length (8 bytes) first;
// after kTextLayer.
constexpr char kReading = 'L';
constexpr char kEnded = 'E';

// A text removal's answer: kRewritten, safe ('1' or '0'), the unopened and unclosed counts each
// followed by a comma, and for a safe one cleared for each area and changed ('1' or '0') and
// the content; kRewritten again at the end. kUnsafe alone when the content cannot be read.
constexpr char kRewritten = 'R';
constexpr char kUnsafe = 'U';

// The scale of a page whose words all come from its text layer. Its picture serves only to find
// the colours under and around the lines to paint over, which a point a pixel shows well enough;
// drawing it at the recognizer's scale took most of the time of a born-digital PDF.
constexpr double kTextLayerScale = 1.0;

struct Request {
    char kind = kDraw;
    uint8_t quarterTurned = 0;
    uint8_t vectorCheck = 0; // also draw the page into a PDF and finish that
    int32_t page = 0;        // from 0
    int32_t width = 0;       // of the pixels, which hold width * height * 4 bytes
    int32_t height = 0;
    double scale = 0;
    double pointsWide = 0;
    double pointsHigh = 0;
    uint64_t memoryLimit = 0; // beyond what the helper uses when the request arrives
    int64_t secondsLimit = 0; // of processor time, beyond what it used until then
    uint32_t count = 0;       // areas (x, y, width, height: doubles) or pages (int32) that follow
};

} // namespace quillmore::pdfpage
