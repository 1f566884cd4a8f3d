#include "PdfPipeline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <poppler.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include "core/Language.h"
#include "core/PageList.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "core/WorkerPool.h"
#include "graphics/CairoBitmap.h"
#include "graphics/QuarterTurn.h"
#include "images/Overlay.h"
#include "documents/PdfPageProcess.h"
#include "documents/PdfRewriter.h"
#include "documents/PdfTextLayer.h"
#include "images/TextBlock.h"

namespace quillmore {
namespace {

// PDF surfaces that may not be finished (their finish would replay what crashed or hung the
// helper), held where the leak checker sees them kept, not lost.
void keepUnfinished(cairo_surface_t* surface)
{
    static std::mutex mutex;
    static std::vector<cairo_surface_t*> kept;
    const std::lock_guard lock(mutex);
    kept.push_back(surface);
}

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

// Poppler writes some of its complaints straight to standard error ("some font thing failed"),
// others through its error callback, which also defaults to standard error. While one of these
// lives, file descriptor 2 points at /dev/null; the last one alive puts it back. This is
// process-wide: whatever else writes to standard error meanwhile is dropped too, so it is held
// only around Poppler's own calls.
class QuietPoppler {
public:
    QuietPoppler()
    {
        std::lock_guard lock(mutex());
        if (depth()++ == 0) {
            std::fflush(stderr);
            saved() = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (saved() >= 0 && null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            if (null >= 0) {
                close(null);
            }
        }
    }
    ~QuietPoppler()
    {
        std::lock_guard lock(mutex());
        if (--depth() == 0 && saved() >= 0) {
            std::fflush(stderr);
            dup2(saved(), STDERR_FILENO);
            close(saved());
            saved() = -1;
        }
    }
    QuietPoppler(const QuietPoppler&) = delete;
    QuietPoppler& operator=(const QuietPoppler&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static int& depth()
    {
        static int d = 0;
        return d;
    }
    static int& saved()
    {
        static int fd = -1;
        return fd;
    }
};

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

GObjectPtr<PopplerDocument> openDocument(const std::vector<uint8_t>& data)
{
    const QuietPoppler quiet;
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

QuillmoreError overLimits(int pageNumber)
{
    return QuillmoreError::badFile("Page " + std::to_string(pageNumber) +
                                   " of this PDF needs more time or memory to draw than we allow, "
                                   "so we stopped. The file may be damaged.");
}

QuillmoreError undrawable(int pageNumber)
{
    return QuillmoreError::badFile("We couldn't draw page " + std::to_string(pageNumber) +
                                   " of this PDF. It may be damaged.");
}

// A page's pixels in shared memory (a memfd), which the page helper draws into.
class SharedPixels {
public:
    explicit SharedPixels(std::size_t size) : m_size(size)
    {
        m_fd = memfd_create("quillmore-page", MFD_CLOEXEC);
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            if (m_fd >= 0) {
                close(m_fd);
            }
            throw std::bad_alloc();
        }
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (memory == MAP_FAILED) {
            close(m_fd);
            throw std::bad_alloc();
        }
        m_data = static_cast<unsigned char*>(memory);
    }
    ~SharedPixels()
    {
        munmap(m_data, m_size);
        close(m_fd);
    }
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;
    unsigned char* data() const { return m_data; }
    int descriptor() const { return m_fd; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    int m_fd = -1;
};

// The outcome of drawing a page in the page helper.
// Members in this order: the surface goes before the pixels it reads.
struct DrawnPage {
    std::unique_ptr<SharedPixels> pixels; // the page picture, ARGB32, premultiplied
    Surface picture;                      // an image surface over `pixels`
    bool hasTextLayer = false;
    bool vectorCopyWorks = false; // drawing it into a PDF and finishing that PDF went well
    double scale = 0;             // the scale it was drawn at
    int width = 0;                // and its size in pixels
    int height = 0;
    // What the helper found its words are read from, when it has a text layer.
    std::optional<PageReading> reading;
};

// Pages read and translated ahead of the one being painted, at most: each holds its picture.
constexpr std::size_t kMostPagesAhead = 4;
// Beyond those, pages are drawn ahead while the pictures held stay below this many bytes and
// the pages ahead below kMostPagesHeld: pages read from their text layer, whose pictures are
// small, are then drawn while the first translations are still on their way (the engine's
// start) rather than after.
constexpr std::size_t kPicturesHeldBytes = std::size_t(64) << 20;
constexpr std::size_t kMostPagesHeld = 32;
// How sure the guess of a text layer's language must be to choose the recognizer's models.
constexpr double kLayerLanguageConfidence = 0.5;

pdfpage::Request limitedRequest(char kind, int index, const PdfPipeline& limits)
{
    pdfpage::Request request;
    request.kind = kind;
    request.page = index;
    request.memoryLimit = limits.pageMemoryLimit;
    request.secondsLimit =
        std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.pageTimeLimit).count());
    return request;
}

// Whether a stepwise answer (a drawing's, a finish's) is whole.
bool endedSteps(const std::string& said)
{
    return said.find(pdfpage::kEnded) != std::string::npos;
}

// A drawing's steps as far as they came, without the page reading that may come among them,
// which goes to `reading` when it came whole; `whole` once they end with kEnded. Nothing of a
// reading cut short counts as a step.
struct DrawingSteps {
    std::string steps;
    bool whole = false;
};
DrawingSteps drawingSteps(const std::string& said, std::string_view* reading)
{
    DrawingSteps out;
    for (std::size_t at = 0; at < said.size();) {
        const char step = said[at++];
        if (step == pdfpage::kReading) {
            uint64_t length = 0;
            if (said.size() - at < sizeof length) {
                return out;
            }
            std::memcpy(&length, said.data() + at, sizeof length);
            at += sizeof length;
            if (said.size() - at < length) {
                return out;
            }
            if (reading) {
                *reading = std::string_view(said).substr(at, length);
            }
            at += length;
            continue;
        }
        out.steps += step;
        if (step == pdfpage::kEnded) {
            out.whole = true;
            return out;
        }
    }
    return out;
}

// Draws page `index` in the page helper within the limits. Throws badFile when the page cannot
// be drawn at all or not within the limits, Cancelled on a stop request.
DrawnPage drawInHelper(PdfPageProcess& helper, int index, int width, int height, double scale,
                       double pointsWide, double pointsHigh, bool quarterTurned,
                       const PdfPipeline& limits, bool vectorCheck, std::stop_token stop)
{
    using namespace pdfpage;
    const int pageNumber = index + 1;
    DrawnPage drawn;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    drawn.pixels = std::make_unique<SharedPixels>(size);
    unsigned char* pixels = drawn.pixels->data();
    Request request = limitedRequest(kDraw, index, limits);
    request.quarterTurned = quarterTurned ? 1 : 0;
    request.vectorCheck = vectorCheck ? 1 : 0;
    request.width = width;
    request.height = height;
    request.scale = scale;
    request.pointsWide = pointsWide;
    request.pointsHigh = pointsHigh;
    const PdfPageProcess::Outcome outcome =
        helper.ask(request, {}, drawn.pixels->descriptor(), limits.pageTimeLimit, stop,
                   [](const std::string& said) { return drawingSteps(said, nullptr).whole; });
    std::string_view readingBytes;
    const std::string said = drawingSteps(outcome.said, &readingBytes).steps;
    if (!readingBytes.empty()) {
        drawn.reading = PageReading::decoded(readingBytes);
    }
    if (said.find(kPictureDone) == std::string::npos && outcome.overLimits) {
        throw overLimits(pageNumber);
    }
    if (said.find(kPictureDone) == std::string::npos) {
        // Out of memory or crashed while drawing the picture: either way it cannot be drawn.
        throw undrawable(pageNumber);
    }
    if (vectorCheck && said.find(kVectorDone) == std::string::npos && outcome.overLimits) {
        // The picture came out, but the vector copy would take as long in this process.
        throw overLimits(pageNumber);
    }
    drawn.hasTextLayer = said.find(kTextLayer) != std::string::npos;
    drawn.vectorCopyWorks = said.find(kVectorDone) != std::string::npos;
    drawn.scale = scale;
    if (said.find(kDrawnForTextLayer) != std::string::npos) {
        // As the helper worked it out; the picture fills the start of the pixels.
        drawn.scale = std::min(scale, kTextLayerScale);
        width = std::max(1, static_cast<int>(pointsWide * drawn.scale));
        height = std::max(1, static_cast<int>(pointsHigh * drawn.scale));
    }
    drawn.width = width;
    drawn.height = height;
    drawn.picture.reset(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4));
    cairo_surface_mark_dirty(drawn.picture.get());
    return drawn;
}

// The script most of the letters of `text` are in; USCRIPT_COMMON when it has none.
UScriptCode mainScript(const std::string& text)
{
    std::map<UScriptCode, int> counts;
    unicode::forEachScalar(text, [&counts](char32_t c) {
        if (!u_isalpha(static_cast<UChar32>(c))) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) {
            return;
        }
        // Kana and ideographs are one writing system.
        if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) {
            script = USCRIPT_HAN;
        }
        ++counts[script];
    });
    UScriptCode best = USCRIPT_COMMON;
    int most = 0;
    for (const auto& [script, count] : counts) {
        if (count > most) {
            best = script;
            most = count;
        }
    }
    return best;
}

// Replaces OCR readings by the page's own text where the two nearly agree: the text layer
// has the right letters, OCR has the right boxes. A reading in another script than the text
// layer's there is a misreading (a model for the wrong script) and is dropped.
void correctWithTextLayer(const TextLayer& layer, std::vector<TextLine>& lines, double scale)
{
    std::vector<TextLine> kept;
    kept.reserve(lines.size());
    for (TextLine& line : lines) {
        const std::string text =
            layer.inside(Rect{line.rect.x / scale, line.rect.y / scale, line.rect.width / scale,
                              line.rect.height / scale});
        if (!text.empty()) {
            const UScriptCode written = mainScript(text);
            const UScriptCode read = mainScript(line.text);
            if (written != USCRIPT_COMMON && read != USCRIPT_COMMON && written != read) {
                continue;
            }
        }
        if (!text.empty() && text.find('\n') == std::string::npos) {
            const std::size_t n = unicode::graphemeCount(text);
            const std::size_t ocr = unicode::graphemeCount(line.text);
            const std::size_t d = n > ocr ? n - ocr : ocr - n;
            if ((n < 10 && d <= 2) || (n >= 10 && d <= n / 5)) {
                line.text = text;
            }
        }
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
}

// The part of `bitmap` inside `area` (in its pixels), and where that part starts.
Bitmap cropped(const Bitmap& bitmap, const Rect& area, int& left, int& top)
{
    left = std::clamp(static_cast<int>(std::floor(area.x)), 0, bitmap.width);
    top = std::clamp(static_cast<int>(std::floor(area.y)), 0, bitmap.height);
    const int right = std::clamp(static_cast<int>(std::ceil(area.maxX())), left, bitmap.width);
    const int bottom = std::clamp(static_cast<int>(std::ceil(area.maxY())), top, bitmap.height);
    Bitmap part(right - left, bottom - top);
    for (int y = 0; y < part.height; ++y) {
        const uint8_t* from = bitmap.pixel(left, top + y);
        std::copy(from, from + part.stride(), part.pixel(0, y));
    }
    return part;
}

// Whether a line begins with the mark of a list item: a bullet (U+F0B7 is the bullet of the
// Symbol font that word processors set lists in), or a number of up to three digits or a single
// letter followed by a full stop or a parenthesis and a space ("1. ", "12) ", "a) ").
bool startsListItem(std::string_view text)
{
    static constexpr std::u32string_view bullets = U"\u2022\u25E6\u25AA\u25AB\u25A0\u25A1"
                                                   U"\u25CF\u25CB\u2023\u2043\u2013\u2014"
                                                   U"\u00B7\u2219\uF0B7\uF0A7-*";
    if (text.empty()) {
        return false;
    }
    if (bullets.find(unicode::firstScalar(text)) != std::u32string_view::npos) {
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const bool letter =
        digits == 0 && text.size() > 1 && unicode::isLetter(char32_t(text[0])) && text[1] == ')';
    if (!letter && (digits == 0 || digits > 3)) {
        return false;
    }
    const std::size_t mark = letter ? 1 : digits;
    return mark + 2 <= text.size() && (text[mark] == '.' || text[mark] == ')') &&
           text[mark + 1] == ' ';
}

// A block's lines regrouped into paragraphs. Blocks of text-layer lines only: their boxes come
// from the type itself, so their places are exact. A new paragraph begins at a line
// - set further below the one before than lines usually are (the space a writer leaves between
//   paragraphs),
// - that begins a list item,
// - indented by about a line's height or more against the line before (a first line set in),
//   unless that one begins a list item (whose next lines hang under its text),
// - set out to the left by as much, unless the line before is a paragraph's first line, set in
//   and running on to the right edge (where the first word of this one would not have fitted),
// - after a line that ends a sentence and stops short where that word would have fitted, both
//   starting at one left edge.
// So a letter's paragraphs and a list's items keep their own places.
std::vector<TextBlock> splitParagraphs(const std::vector<TextBlock>& blocks,
                                       const std::vector<TextLine>& lines)
{
    std::vector<TextBlock> out;
    std::vector<bool> used(lines.size(), false);
    for (const TextBlock& block : blocks) {
        if (block.vertical || block.lineRects.size() < 2) {
            out.push_back(block);
            continue;
        }
        std::vector<TextLine> members;
        for (const Rect& r : block.lineRects) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!used[i] && lines[i].rect == r) {
                    used[i] = true;
                    members.push_back(lines[i]);
                    break;
                }
            }
        }
        std::stable_sort(members.begin(), members.end(), [](const TextLine& a, const TextLine& b) {
            return a.rect.midY() < b.rect.midY();
        });
        // Rows: lines side by side (a line broken in two by the layout) share one.
        struct Row {
            double mid = 0;
            double height = 0;
            std::size_t first = 0; // its leftmost line
            std::size_t last = 0;  // its rightmost line
        };
        std::vector<Row> rows;
        std::vector<std::size_t> rowOf(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Rect& r = members[i].rect;
            if (rows.empty() || r.midY() - rows.back().mid > r.height / 2) {
                rows.push_back({r.midY(), r.height, i, i});
            }
            Row& row = rows.back();
            row.height = std::max(row.height, r.height);
            if (r.minX() < members[row.first].rect.minX()) {
                row.first = i;
            }
            if (r.maxX() > members[row.last].rect.maxX()) {
                row.last = i;
            }
            rowOf[i] = rows.size() - 1;
        }
        if (rows.size() < 2) {
            out.push_back(block);
            continue;
        }
        double right = 0;
        for (const Row& row : rows) {
            right = std::max(right, members[row.last].rect.maxX());
        }
        std::vector<double> pitches;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            pitches.push_back(rows[k].mid - rows[k - 1].mid);
        }
        std::vector<double> sorted = pitches;
        std::sort(sorted.begin(), sorted.end());
        const double usual = sorted[(sorted.size() - 1) / 2];
        std::size_t partStart = 0; // the row the paragraph being gathered begins with
        const auto begins = [&](std::size_t k) {
            if (pitches.size() >= 2 && pitches[k - 1] > 1.3 * usual) {
                return true;
            }
            const TextLine& line = members[rows[k].first];
            if (startsListItem(line.text)) {
                return true;
            }
            const TextLine& before = members[rows[k - 1].first];
            const double em = std::min(rows[k].height, rows[k - 1].height);
            const double shift = line.rect.minX() - before.rect.minX();
            if (shift > 0.8 * em) {
                return !startsListItem(before.text);
            }
            // Whether the line before stops short where the first word of this one (as wide as
            // its share of the line's letters) would have fitted: it was broken on purpose.
            const TextLine& end = members[rows[k - 1].last];
            const std::size_t letters = std::max<std::size_t>(1, unicode::graphemeCount(line.text));
            const std::string_view word =
                std::string_view(line.text).substr(0, line.text.find(' '));
            const double wordWidth =
                double(unicode::graphemeCount(word) + 1) * line.rect.width / double(letters);
            const bool brokenShort = right - end.rect.maxX() > wordWidth;
            if (shift < -0.8 * em) {
                // Back out to the left: a new paragraph, unless the line before is the first
                // line of a paragraph, set in and running on to the right edge.
                return k - 1 != partStart || brokenShort;
            }
            const std::string ending = unicode::trimmed(end.text);
            return std::abs(shift) <= 0.5 * em && brokenShort && !ending.empty() &&
                   std::string_view(".!?:;").find(ending.back()) != std::string_view::npos;
        };
        std::vector<TextLine> part;
        std::vector<std::vector<TextLine>> parts;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::size_t row = rowOf[i];
            if (!part.empty() && row > rowOf[i - 1] && begins(row)) {
                parts.push_back(std::move(part));
                part.clear();
                partStart = row;
            }
            part.push_back(members[i]);
        }
        parts.push_back(std::move(part));
        if (parts.size() == 1) {
            out.push_back(block);
            continue;
        }
        for (const auto& lineGroup : parts) {
            for (TextBlock& piece : makeBlocks(lineGroup, false)) {
                out.push_back(std::move(piece));
            }
        }
    }
    return out;
}

// The areas a placement's cover paints, in points of the page as it is shown. The placement is
// in the pixels of the page picture turned by `turns` quarter turns (`picture`, its size before).
std::vector<Rect> coverAreas(const Overlay::Placement& placement, double scale, int turns,
                             const Bitmap& picture)
{
    const double pad = 0.12 * Overlay::lineSize(placement.block);
    std::vector<Rect> areas;
    for (const Rect& line : placement.block.lineRects) {
        const Rect r = unturned(line.grown(pad, pad), turns, picture.width, picture.height);
        areas.push_back({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
    }
    return areas;
}

// Draws in the pixels of a page picture turned clockwise by `turns` quarter turns (`picture`,
// its size before) onto `context`, which is in the pixels of the picture as it was.
void drawTurned(cairo_t* context, int turns, const Bitmap& picture)
{
    const double w = picture.width;
    const double h = picture.height;
    cairo_matrix_t m;
    switch (turns) {
    case 1:
        cairo_matrix_init(&m, 0, -1, 1, 0, 0, h);
        break;
    case 2:
        cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
        break;
    case 3:
        cairo_matrix_init(&m, 0, 1, -1, 0, w, 0);
        break;
    default:
        return;
    }
    cairo_transform(context, &m);
}

// Whether the page around a placement is all of its background colour: no picture or drawing
// that a cover would have hidden, or that the old text could have been part of.
bool plainAround(const Overlay::PixelBuffer& buffer, const Overlay::Placement& placement)
{
    const double m = Overlay::lineSize(placement.block);
    const Rect around = placement.block.rect.grown(0.15 * m, 0.15 * m);
    std::size_t total = 0;
    std::size_t plain = 0;
    for (Overlay::Edge edge :
         {Overlay::Edge::left, Overlay::Edge::right, Overlay::Edge::top, Overlay::Edge::bottom}) {
        for (const Overlay::Rgb& sample : Overlay::edgeSamples(buffer, edge, around)) {
            ++total;
            const Overlay::Rgb& b = placement.background;
            plain += std::abs(sample.red - b.red) + std::abs(sample.green - b.green) +
                                 std::abs(sample.blue - b.blue) <=
                             24
                         ? 1
                         : 0;
        }
    }
    return total > 0 && plain * 100 >= total * 97;
}

// Page `index`'s content without the text under `areas`, worked out in the page helper within
// the page limits (a content stream may be built to be huge once decompressed). Nothing when it
// cannot be read within the limits (which also bound the new content that comes back: reading
// and writing a content stream takes several times its size). Throws Cancelled.
std::optional<PdfRewriter::Removal> removeTextInHelper(PdfPageProcess& helper, int index,
                                                       const std::vector<Rect>& areas,
                                                       const PdfPipeline& limits,
                                                       std::stop_token stop)
{
    using namespace pdfpage;
    Request request = limitedRequest(kRemoveText, index, limits);
    request.count = static_cast<uint32_t>(areas.size());
    std::vector<double> numbers;
    numbers.reserve(areas.size() * 4);
    for (const Rect& area : areas) {
        numbers.insert(numbers.end(), {area.x, area.y, area.width, area.height});
    }
    // The answer's length, the answer, and the end of the request.
    const auto whole = [](const std::string& said) {
        uint64_t length = 0;
        if (said.size() < sizeof length) {
            return false;
        }
        std::memcpy(&length, said.data(), sizeof length);
        return said.size() - sizeof length > length && said.back() == kEnded;
    };
    PdfPageProcess::Outcome outcome =
        helper.ask(request,
                   std::string_view(reinterpret_cast<const char*>(numbers.data()),
                                    numbers.size() * sizeof(double)),
                   -1, limits.pageTimeLimit, stop, whole);
    if (!outcome.complete) {
        return std::nullopt;
    }
    std::string& said = outcome.said;
    said.erase(0, sizeof(uint64_t));
    said.pop_back(); // kEnded
    if (said.size() < 7 || said.front() != kRewritten || said.back() != kRewritten) {
        return std::nullopt;
    }
    PdfRewriter::Removal removal;
    removal.safe = said[1] == '1';
    std::size_t at = 2;
    for (int* count : {&removal.nesting.unopened, &removal.nesting.unclosed}) {
        const std::size_t comma = said.find(',', at);
        if (comma == std::string::npos || comma == at || comma - at > 9) {
            return std::nullopt;
        }
        *count = std::stoi(said.substr(at, comma - at));
        at = comma + 1;
    }
    if (!removal.safe) {
        return removal;
    }
    if (said.size() < at + areas.size() + 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < areas.size(); ++i) {
        removal.cleared.push_back(said[at + i] == '1');
    }
    removal.changed = said[at + areas.size()] == '1';
    // The content stays where it arrived, without what came before and after it.
    said.pop_back();
    said.erase(0, at + areas.size() + 1);
    removal.content = std::move(said);
    return removal;
}

// The areas of the page's form fields, in points from the top left of the displayed page.
// Poppler does not tell which way a quarter-turned page turns, so both ways are kept there.
std::vector<Rect> formFieldAreas(PopplerPage* page, double width, double height, bool quarterTurned)
{
    std::vector<Rect> areas;
    GList* mapping = poppler_page_get_form_field_mapping(page);
    // Unturned size: the crop box the field areas are measured in.
    const double cropWidth = quarterTurned ? height : width;
    const double cropHeight = quarterTurned ? width : height;
    for (GList* item = mapping; item; item = item->next) {
        const auto* field = static_cast<PopplerFormFieldMapping*>(item->data);
        // PDF space: origin at the crop box's bottom left.
        const double x1 = std::min(field->area.x1, field->area.x2);
        const double x2 = std::max(field->area.x1, field->area.x2);
        const double y1 = std::min(field->area.y1, field->area.y2);
        const double y2 = std::max(field->area.y1, field->area.y2);
        if (quarterTurned) {
            areas.push_back({y1, x1, y2 - y1, x2 - x1});                          // 90
            areas.push_back({cropHeight - y2, cropWidth - x2, y2 - y1, x2 - x1}); // 270
        } else {
            areas.push_back({x1, cropHeight - y2, x2 - x1, y2 - y1});
        }
    }
    poppler_page_free_form_field_mapping(mapping);
    return areas;
}

// Whether a text or choice field of the page holds words (its value, shown by its appearance
// stream, which is no part of the page's text layer).
bool formFieldsHoldWords(PopplerPage* page)
{
    bool words = false;
    GList* mapping = poppler_page_get_form_field_mapping(page);
    for (GList* item = mapping; item && !words; item = item->next) {
        PopplerFormField* field = static_cast<PopplerFormFieldMapping*>(item->data)->field;
        gchar* value = nullptr;
        switch (poppler_form_field_get_field_type(field)) {
        case POPPLER_FORM_FIELD_TEXT:
            value = poppler_form_field_text_get_text(field);
            break;
        case POPPLER_FORM_FIELD_CHOICE:
            value = poppler_form_field_choice_get_text(field);
            break;
        default:
            break;
        }
        words = value && unicode::containsLetter(value);
        g_free(value);
    }
    poppler_page_free_form_field_mapping(mapping);
    return words;
}

bool overlaps(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The language of a text layer's words, told by the letters of its main script alone (a name in
// Latin letters beside Arabic words says nothing of the page); absent when unsure.
std::optional<std::string> layerLanguageOf(const std::string& text)
{
    const UScriptCode script = mainScript(text);
    std::string letters;
    unicode::forEachScalar(text, [&](char32_t c) {
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode own = uscript_getScript(static_cast<UChar32>(c), &status);
        if (own == USCRIPT_HIRAGANA || own == USCRIPT_KATAKANA) {
            own = USCRIPT_HAN;
        }
        if (U_SUCCESS(status) && (own == script || !u_isalpha(static_cast<UChar32>(c)))) {
            unicode::appendUtf8(letters, c);
        }
    });
    const auto detection = Language::detect(letters);
    if (!detection || detection->confidence < kLayerLanguageConfidence) {
        return std::nullopt;
    }
    return detection->code;
}

// Finishes the output PDF. The finish replays what the pages drew (fonts Poppler made for the
// page, Type 3 glyphs among them), so the pages whose vector content went into it (`copied`)
// are first drawn into a PDF of their own and that is finished in the page helper: a crash there
// is a sentence here.
void finish(PdfPageProcess& helper, const std::vector<int32_t>& copied, cairo_surface_t* pdf,
            const PdfPipeline& limits, std::stop_token stop)
{
    using namespace pdfpage;
    Request request = limitedRequest(kTryFinish, 0, limits);
    request.count = static_cast<uint32_t>(copied.size());
    const PdfPageProcess::Outcome outcome =
        helper.ask(request,
                   std::string_view(reinterpret_cast<const char*>(copied.data()),
                                    copied.size() * sizeof(int32_t)),
                   -1, limits.pageTimeLimit, stop, endedSteps);
    if (outcome.said.find(kVectorDone) == std::string::npos) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. It may "
                                      "be damaged.");
    }
    const QuietPoppler quiet;
    cairo_surface_finish(pdf);
}

} // namespace

namespace {

// A PDF being written with Cairo, into memory.
struct CairoPdf {
    std::vector<uint8_t> bytes;
    Surface surface;
    Context context;

    CairoPdf()
    {
        surface.reset(cairo_pdf_surface_create_for_stream(appendTo, &bytes, 612, 792));
        if (surface) {
            context.reset(cairo_create(surface.get()));
        }
        if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
        }
    }
    void endPage()
    {
        cairo_show_page(context.get());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. "
                                          "It may be damaged.");
        }
    }
};

// The source opened with qpdf, for pages whose covered text is taken out and whose translations
// are drawn over them; nothing when qpdf cannot read it or counts its pages differently from
// Poppler.
std::unique_ptr<PdfRewriter> openRewriter(const std::vector<uint8_t>& data, int pages)
{
    try {
        auto rewriter = std::make_unique<PdfRewriter>(data);
        if (rewriter->pageCount() == pages) {
            return rewriter;
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The words of a page and their translation, read and translated on a worker.
struct PageWords {
    std::vector<TextBlock> blocks;
    bool hasWords = false;    // whether a block has a letter
    TranslationResult result; // when one has
    // Where the translations go, their sizes fitted as the output PDF lays them out.
    std::vector<Overlay::Placement> placements;
    // The lines were read from the page picture turned clockwise by this many quarter turns (a
    // scan upside down or on its side), and `upright` is that picture; the blocks and
    // placements are in its pixels.
    int turns = 0;
    std::shared_ptr<const Bitmap> upright;
};

cairo_status_t discard(void*, const unsigned char*, unsigned int)
{
    return CAIRO_STATUS_SUCCESS;
}

// Fits the translations as the output page will lay them out: on a PDF surface (whose font
// options turn hinting off) at the page picture's scale. Pango lays out alike on any thread, so
// the page painted in turn only draws.
void fitForPdf(std::vector<Overlay::Placement>& placements, double scale)
{
    const Surface surface(cairo_pdf_surface_create_for_stream(discard, nullptr, 612, 792));
    const Context context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
        return; // painting fits them then
    }
    cairo_scale(context.get(), 1 / scale, 1 / scale);
    Overlay::fitAll(placements, context.get());
}

// A page drawn, whose words are read and translated on a worker while the next pages are
// drawn, and which is painted in turn once they are back. When every page is drawn anew into
// one PDF, each is read and painted before the next is drawn.
struct Pending {
    int index;
    double width;
    double height;
    double scale;
    bool hadTextLayer;
    DrawnPage drawn;
    std::shared_ptr<const Bitmap> bitmap;
    std::future<PageWords> words;
    std::function<PageWords()> read; // run here when there is no worker's future
    bool blank = false;              // shows nothing: kept as it is
};

// What the words of a page are read from, taken from Poppler on the drawing thread.
struct PageSources {
    std::vector<TextLine> lines; // from the text layer, when `fromTextLayer`
    bool fromTextLayer = false;
    std::vector<Rect> pictures;          // on a page of text, where words are recognized
    std::optional<TextLayer> correction; // for the recognizer's readings
    std::vector<Rect> fields;            // form fields, where nothing is painted
};

// One translation of a PDF, in three stages for each page: drawing (in the page helper),
// reading (the text layer here, recognition and translation on a worker) and painting (the
// translations over the page, its covered text taken out), and then writing the result.
class PdfTranslation {
public:
    PdfTranslation(const PdfPipeline& pipeline, const std::vector<uint8_t>& data,
                   std::stop_token stop)
        : m_pipeline(pipeline), m_stop(std::move(stop)), m_document(openDocument(data)),
          m_pages(poppler_document_get_n_pages(m_document.get())), m_helper(data), m_remover(data),
          m_rewriter(pipeline.replaceText ? openRewriter(data, m_pages) : nullptr)
    {
        if (!m_rewriter) {
            m_redrawn.emplace();
        }
        if (!m_redrawn) {
            m_workers.emplace(m_pagesAhead);
        }
    }

    std::vector<uint8_t> run()
    {
        if (m_redrawn) {
            // Every page goes into the one PDF in turn.
            for (int i = 0; i < m_pages; ++i) {
                if (m_stop.stop_requested()) {
                    throw Cancelled();
                }
                Pending next = draw(i, m_stop);
                paint(next);
            }
        } else {
            drawAndPaintSideBySide();
        }
        if (!m_translatedAny) {
            if (!m_unreadPages.empty()) {
                throw QuillmoreError::badFile("We can't read the words in this PDF: they are "
                                              "drawn in a way we can't read, so nothing was "
                                              "translated.");
            }
            throw QuillmoreError::noText();
        }
        if (m_pipeline.pageNote &&
            (m_pagesDrawnOver > 0 || !m_unreadPages.empty() || !m_fieldPages.empty())) {
            m_pipeline.pageNote(pageNote());
        }
        return m_redrawn ? writeRedrawn() : writeRewritten();
    }

private:
    // Drawing: page `i` drawn in the page helper, what its words are read from taken from
    // Poppler, and in `m_redrawn` its content copied. A page that shows nothing is kept as it
    // is (`blank`).
    Pending draw(int i, std::stop_token stop)
    {
        GObjectPtr<PopplerPage> page(poppler_document_get_page(m_document.get(), i));
        // The displayed size: the crop box, turned for pages rotated a quarter.
        double width = 0;
        double height = 0;
        bool quarterTurned = false;
        if (page) {
            poppler_page_get_size(page.get(), &width, &height);
            PopplerRectangle crop{};
            poppler_page_get_crop_box(page.get(), &crop);
            const double cropWidth = std::abs(crop.x2 - crop.x1);
            const double cropHeight = std::abs(crop.y2 - crop.y1);
            quarterTurned =
                std::abs(width - cropWidth) > 0.01 && std::abs(width - cropHeight) < 0.01;
        }
        if (!page || !(width >= 1) || !(height >= 1)) {
            // Nothing of it shows (its crop and media boxes do not meet) or it cannot be read:
            // it stays in the document as the empty page a reader shows.
            Pending blank{i, m_lastWidth, m_lastHeight, 0, false, {}, nullptr, {}, {}};
            blank.blank = true;
            return blank;
        }
        m_lastWidth = width;
        m_lastHeight = height;
        const double fullScale = PdfPipeline::renderScale(width, height);
        DrawnPage drawn =
            drawInHelper(m_helper, i, std::max(1, static_cast<int>(width * fullScale)),
                         std::max(1, static_cast<int>(height * fullScale)), fullScale, width,
                         height, quarterTurned, m_pipeline, m_redrawn.has_value(), stop);
        const double scale = drawn.scale;
        std::optional<Bitmap> bitmap = bitmapFromSurface(drawn.picture.get());
        if (bitmap->isEmpty()) {
            throw undrawable(i + 1);
        }

        PageSources sources = sourcesOf(page.get(), i, width, height, quarterTurned, scale,
                                        drawn.hasTextLayer, std::move(drawn.reading));
        if (m_redrawn) {
            cairo_pdf_surface_set_size(m_redrawn->surface.get(), width, height);
            cairo_t* out = m_redrawn->context.get();
            cairo_save(out);
            if (drawn.vectorCopyWorks) {
                const QuietPoppler quiet;
                poppler_page_render(page.get(), out);
                m_vectorCopied.push_back(i);
            } else {
                // Its vector content cannot be copied: the page goes in as the picture drawn
                // above.
                cairo_scale(out, 1 / scale, 1 / scale);
                cairo_set_source_surface(out, drawn.picture.get(), 0, 0);
                cairo_paint(out);
            }
            cairo_restore(out);
        }

        auto picture = std::make_shared<const Bitmap>(std::move(*bitmap));
        bitmap.reset();
        std::function<PageWords()> read = reading(picture, scale, std::move(sources));
        const bool hadTextLayer = drawn.hasTextLayer;
        Pending next{i, width, height, scale, hadTextLayer, std::move(drawn), picture, {}, {}};
        if (m_redrawn) {
            next.read = std::move(read);
        } else {
            next.words = m_workers->submit(std::move(read));
        }
        return next;
    }

    // A page whose text layer holds its words is read from there: the lines and their boxes as
    // the page sets them. Other pages (scans, drawings of text) are recognized.
    PageSources sourcesOf(PopplerPage* page, int i, double width, double height, bool quarterTurned,
                          double scale, bool hasTextLayer, std::optional<PageReading> reading)
    {
        PageSources sources;
        bool layerSpells = false;
        if (hasTextLayer && !reading) {
            const QuietPoppler quiet;
            reading = PageReading::of(page, quarterTurned);
        }
        if (hasTextLayer) {
            const TextLayer& layer = reading->layer;
            if (layer.dropsLines) {
                m_droppedLinePages.push_back(static_cast<std::size_t>(i) + 1);
            }
            layerSpells = spellsText(layer);
            std::string all;
            for (char32_t c : layer.characters) {
                unicode::appendUtf8(all, c);
            }
            if (layerSpells && unicode::containsLetter(all)) {
                sources.lines = textLayerLines(layer, scale);
                sources.fromTextLayer = true;
                // The document's language, for reading its pages that have no text layer (a
                // scanned page, a picture) when none was chosen: a Latin guess must not read an
                // Arabic scan.
                if (!m_pipeline.source && !m_layerLanguage) {
                    m_layerLanguage = layerLanguageOf(all);
                }
            }
        }
        if (sources.fromTextLayer && !quarterTurned) {
            // Pictures on a page of text may show words of their own, recognized where they are.
            sources.pictures = std::move(reading->pictures);
        }
        if (!sources.fromTextLayer && !quarterTurned && hasTextLayer && layerSpells) {
            sources.correction = std::move(reading->layer);
        }
        // Form fields keep their own look: nothing is painted over a check box or a text field,
        // or over the text beside it inside the field's area.
        sources.fields = formFieldAreas(page, width, height, quarterTurned);
        if (formFieldsHoldWords(page)) {
            m_fieldPages.push_back(static_cast<std::size_t>(i) + 1);
        }
        return sources;
    }

    // Reading: the page's words read, put in paragraphs and translated, on a worker.
    std::function<PageWords()> reading(std::shared_ptr<const Bitmap> picture, double scale,
                                       PageSources sources) const
    {
        const PdfPipeline& pipeline = m_pipeline;
        const std::optional<std::string> language =
            pipeline.source ? pipeline.source : m_layerLanguage;
        return [&pipeline, picture = std::move(picture), scale, sources = std::move(sources),
                language, stop = m_stop]() mutable {
            std::vector<TextLine>& lines = sources.lines;
            for (const Rect& area : sources.pictures) {
                int left = 0;
                int top = 0;
                const Bitmap part = cropped(
                    *picture,
                    {area.x * scale, area.y * scale, area.width * scale, area.height * scale}, left,
                    top);
                if (part.isEmpty()) {
                    continue;
                }
                for (TextLine line : pipeline.recognizer->recognizeText(part, language, stop)) {
                    line.rect.x += left;
                    line.rect.y += top;
                    lines.push_back(std::move(line));
                }
            }
            PageWords words;
            if (!sources.fromTextLayer) {
                // A page without words in its text layer may be a scan the wrong way round.
                TextRecognizer::UprightLines read =
                    pipeline.recognizer->recognizeUpright(*picture, language, stop);
                lines = std::move(read.lines);
                words.turns = read.quarterTurns % 4;
                if (words.turns != 0) {
                    words.upright =
                        std::make_shared<const Bitmap>(turnedClockwise(*picture, words.turns));
                } else if (sources.correction) {
                    correctWithTextLayer(*sources.correction, lines, scale);
                }
            }
            std::erase_if(lines, [&](const TextLine& line) {
                const Rect r = unturned(line.rect, words.turns, picture->width, picture->height);
                const Rect points{r.x / scale, r.y / scale, r.width / scale, r.height / scale};
                return std::any_of(sources.fields.begin(), sources.fields.end(),
                                   [&](const Rect& field) { return overlaps(points, field); });
            });
            words.blocks = makeBlocks(lines, false);
            if (sources.fromTextLayer) {
                words.blocks = splitParagraphs(words.blocks, lines);
            }
            words.hasWords =
                std::any_of(words.blocks.begin(), words.blocks.end(),
                            [](const TextBlock& b) { return unicode::containsLetter(b.text); });
            if (words.hasWords) {
                TranslationRequest request;
                for (const auto& block : words.blocks) {
                    request.items.push_back(block.text);
                }
                request.source = pipeline.source;
                request.target = pipeline.target;
                request.kind = TextKind::document;
                words.result = pipeline.engine->translate(request, stop);
                words.placements = Overlay::placements(words.upright ? *words.upright : *picture,
                                                       words.blocks, words.result.translations);
                fitForPdf(words.placements, scale);
            }
            return words;
        };
    }

    // Whether the pages drawn and not yet painted are as many as may be held.
    bool fullAhead() const
    {
        std::size_t held = 0;
        for (const Pending& p : m_pending) {
            // The picture and the bitmap made of it.
            held += 2 * std::size_t(p.drawn.width) * std::size_t(p.drawn.height) * 4;
        }
        return m_pending.size() >= m_pagesAhead &&
               (held > kPicturesHeldBytes || m_pending.size() >= kMostPagesHeld);
    }

    // Pages are drawn on a thread of their own (with the page helper) while those drawn before
    // them are painted here in turn (taking their text out with a second helper): the two
    // stages take about as long a page. A failure of either ends both; the drawing's is thrown
    // once the pages before it are painted.
    void drawAndPaintSideBySide()
    {
        std::stop_source ending;
        const std::stop_callback forward(m_stop, [&ending] { ending.request_stop(); });
        std::exception_ptr drawingFailed;
        bool allDrawn = false;
        std::jthread drawing([&] {
            const std::stop_token stop = ending.get_token();
            try {
                for (int i = 0; i < m_pages; ++i) {
                    if (stop.stop_requested()) {
                        throw Cancelled();
                    }
                    Pending next = draw(i, stop);
                    std::unique_lock lock(m_queueMutex);
                    m_queueChanged.wait(lock, stop, [this] { return !fullAhead(); });
                    if (stop.stop_requested()) {
                        throw Cancelled();
                    }
                    m_pending.push_back(std::move(next));
                    m_queueChanged.notify_all();
                }
            } catch (...) {
                const std::lock_guard lock(m_queueMutex);
                drawingFailed = std::current_exception();
            }
            const std::lock_guard lock(m_queueMutex);
            allDrawn = true;
            m_queueChanged.notify_all();
        });
        try {
            for (;;) {
                std::unique_lock lock(m_queueMutex);
                m_queueChanged.wait(lock, [&] { return !m_pending.empty() || allDrawn; });
                if (m_pending.empty()) {
                    if (drawingFailed) {
                        std::rethrow_exception(drawingFailed);
                    }
                    break;
                }
                Pending next = std::move(m_pending.front());
                m_pending.pop_front();
                m_queueChanged.notify_all();
                lock.unlock();
                paint(next);
            }
        } catch (...) {
            ending.request_stop();
            throw;
        }
    }

    // Painting: the page's translations drawn over it once its words are back, the text they
    // replace taken out of its content where that can be done safely.
    void paint(Pending& p)
    {
        if (p.blank) {
            if (m_redrawn) {
                cairo_pdf_surface_set_size(m_redrawn->surface.get(), p.width, p.height);
                cairo_show_page(m_redrawn->context.get());
            }
            if (m_pipeline.progress) {
                m_pipeline.progress(double(p.index + 1) / double(m_pages));
            }
            return;
        }
        PageWords words = p.words.valid() ? p.words.get() : p.read();
        const bool hasWords = words.hasWords;
        const auto number = static_cast<std::size_t>(p.index) + 1;
        const bool dropsLines = std::find(m_droppedLinePages.begin(), m_droppedLinePages.end(),
                                          number) != m_droppedLinePages.end();
        if ((!hasWords && p.hadTextLayer) || dropsLines) {
            m_unreadPages.push_back(number);
        }
        if (hasWords) {
            std::vector<Overlay::Placement> placements = std::move(words.placements);
            cairo_t* out = m_redrawn ? m_redrawn->context.get() : m_painted.context.get();
            PdfRewriter::Nesting nesting;
            if (m_rewriter && !placements.empty()) {
                nesting = takeOutCoveredText(p, words, placements);
                cairo_pdf_surface_set_size(m_painted.surface.get(), p.width, p.height);
            }
            if (m_redrawn || !placements.empty()) {
                cairo_save(out);
                cairo_scale(out, 1 / p.scale, 1 / p.scale);
                drawTurned(out, words.turns, *p.bitmap);
                Overlay::paint(placements, out);
                cairo_restore(out);
            }
            if (m_rewriter && !placements.empty()) {
                m_painted.endPage();
                m_paintedPages.push_back(
                    {p.index, static_cast<int>(m_paintedPages.size()), nesting});
            }
            m_translatedAny = true;
        }
        p.bitmap.reset(); // the picture first: a PDF that drew it copies its pixels as it goes
        p.drawn.picture.reset();
        p.drawn.pixels.reset();
        if (m_redrawn) {
            m_redrawn->endPage();
        }
        if (m_pipeline.progress) {
            m_pipeline.progress(double(p.index + 1) / double(m_pages));
        }
    }

    // The text under the translations leaves the page; where nothing else was under it, no
    // cover is needed either. Returns how the page's content nests.
    PdfRewriter::Nesting takeOutCoveredText(const Pending& p, const PageWords& words,
                                            std::vector<Overlay::Placement>& placements)
    {
        std::vector<Rect> areas;
        std::vector<std::size_t> owner;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            for (const Rect& area : coverAreas(placements[k], p.scale, words.turns, *p.bitmap)) {
                areas.push_back(area);
                owner.push_back(k);
            }
        }
        const auto removal = removeTextInHelper(m_remover, p.index, areas, m_pipeline, m_stop);
        PdfRewriter::Nesting nesting;
        if (removal) {
            nesting = removal->nesting;
        }
        if (removal && removal->safe) {
            if (removal->changed) {
                m_rewriter->replaceContent(p.index, removal->content);
            }
            std::vector<bool> cleared(placements.size(), true);
            for (std::size_t a = 0; a < areas.size(); ++a) {
                cleared[owner[a]] = cleared[owner[a]] && removal->cleared[a];
            }
            const Overlay::PixelBuffer buffer =
                Overlay::PixelBuffer::of(words.upright ? *words.upright : *p.bitmap);
            for (std::size_t k = 0; k < placements.size(); ++k) {
                placements[k].cover = !(cleared[k] && plainAround(buffer, placements[k]));
            }
        } else {
            ++m_pagesDrawnOver;
        }
        return nesting;
    }

    // The sentences that name the pages left as they were, in part or whole.
    std::string pageNote() const
    {
        std::string sentence;
        if (m_unreadPages.size() == 1) {
            sentence = "Page " + groupedNumber(m_unreadPages.front()) +
                       " keeps its original text: its words are drawn in a way we can't read.";
        } else if (!m_unreadPages.empty()) {
            sentence = "Pages " + pageList(m_unreadPages) +
                       " keep their original text: their words are drawn in a way we can't read.";
        }
        if (!m_fieldPages.empty()) {
            sentence += sentence.empty() ? "" : " ";
            sentence += (m_fieldPages.size() == 1 ? "The form fields on page "
                                                  : "The form fields on pages ") +
                        pageList(m_fieldPages) + " keep their text as it was.";
        }
        if (m_pagesDrawnOver > 0) {
            sentence += sentence.empty() ? "" : " ";
            sentence += m_pagesDrawnOver == 1
                            ? std::string("1 page keeps its original text under the translation.")
                            : groupedNumber(static_cast<std::size_t>(m_pagesDrawnOver)) +
                                  " pages keep their original text under the translation.";
        }
        return sentence;
    }

    std::vector<uint8_t> writeRedrawn()
    {
        m_redrawn->context.reset();
        try {
            finish(m_helper, m_vectorCopied, m_redrawn->surface.get(), m_pipeline, m_stop);
        } catch (...) {
            // The finish failed or crashed in the helper, or was stopped there (a cancel, no
            // process to run it in): destroying the surface here would run that same finish in
            // this process, untried, after a cancel too. It is kept unfinished for the life of
            // the program, its memory with it.
            keepUnfinished(m_redrawn->surface.release());
            throw;
        }
        const bool written = cairo_surface_status(m_redrawn->surface.get()) == CAIRO_STATUS_SUCCESS;
        m_redrawn->surface.reset();
        if (!written) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
        }
        return std::move(m_redrawn->bytes);
    }

    std::vector<uint8_t> writeRewritten()
    {
        m_painted.context.reset();
        cairo_surface_finish(m_painted.surface.get());
        const bool paintedWell =
            cairo_surface_status(m_painted.surface.get()) == CAIRO_STATUS_SUCCESS;
        m_painted.surface.reset();
        if (!paintedWell) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
        }
        try {
            for (const PaintedPage& p : m_paintedPages) {
                m_rewriter->addOverlay(p.index, m_painted.bytes, p.paintedIndex, p.nesting);
            }
            return m_rewriter->write();
        } catch (const std::exception&) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. "
                                          "It may be damaged.");
        }
    }

    const PdfPipeline& m_pipeline;
    std::stop_token m_stop;
    // Outlives the output surface's finish: Type 3 glyphs are drawn again then, and a glyph
    // that shows another Type 3 font reaches into the document (without it, a crash in
    // cairo_surface_finish).
    GObjectPtr<PopplerDocument> m_document;
    int m_pages;
    // Pages are drawn, and their text taken out, in a helper process of their own, which a page
    // built to exhaust or crash its reader takes down alone.
    PdfPageProcess m_helper;
    // The helper that takes text out of painted pages while the next pages are drawn.
    PdfPageProcess m_remover;
    // The pages whose vector content is drawn anew into `m_redrawn`.
    std::vector<int32_t> m_vectorCopied;

    // Two ways to write the result. With qpdf, the source document itself is written back:
    // each translated page loses the text its translations replace and gets a page of
    // `m_painted` (the covers and translations, drawn with Cairo) over it. Without, every page
    // is drawn anew into `m_redrawn` with the translations over it, its old text left under
    // them.
    std::unique_ptr<PdfRewriter> m_rewriter;
    std::optional<CairoPdf> m_redrawn;
    CairoPdf m_painted;
    // Source page index, its page in `m_painted`, and how its content nests.
    struct PaintedPage {
        int index;
        int paintedIndex;
        PdfRewriter::Nesting nesting;
    };
    std::vector<PaintedPage> m_paintedPages;
    int m_pagesDrawnOver = 0;
    // Pages whose text layer holds text but where nothing was read to translate.
    std::vector<std::size_t> m_unreadPages;
    // Pages whose text layer lacks lines Poppler reads on them, in page order.
    std::vector<std::size_t> m_droppedLinePages;
    // Pages with words in form fields, which keep their own look and text.
    std::vector<std::size_t> m_fieldPages;

    // The language of the text layers read so far, when it was not chosen.
    std::optional<std::string> m_layerLanguage;
    bool m_translatedAny = false;
    // The size of a page that shows nothing: the one before it.
    double m_lastWidth = 612;
    double m_lastHeight = 792;

    // Pages read side by side, each recognizer thread with its engines kept for the next page.
    // Pages ahead of the one painted hold their pictures; at most m_pagesAhead of them.
    const std::size_t m_pagesAhead = WorkerPool::usableProcessors(kMostPagesAhead);
    std::deque<Pending> m_pending; // drawn, not painted; under m_queueMutex
    std::mutex m_queueMutex;
    std::condition_variable_any m_queueChanged;
    // Declared last: its threads end (their pages done or stopped) before what they use goes.
    std::optional<WorkerPool> m_workers;
};

} // namespace

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    return PdfTranslation(*this, data, std::move(stop)).run();
}

} // namespace quillmore
