#include "PdfPipeline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <poppler.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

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

cairo_status_t discard(void*, const unsigned char*, unsigned int)
{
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

// Pages in memory that a child process writes and this one reads.
class SharedPixels {
public:
    explicit SharedPixels(std::size_t size) : m_size(size)
    {
        void* memory =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        m_data = static_cast<unsigned char*>(memory);
    }
    ~SharedPixels() { munmap(m_data, m_size); }
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;
    unsigned char* data() const { return m_data; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// The outcome of drawing a page in a child process.
// Members in this order: the surface goes before the pixels it reads.
struct DrawnPage {
    std::unique_ptr<SharedPixels> pixels; // the page picture, ARGB32, premultiplied
    Surface picture;                      // an image surface over `pixels`
    bool hasTextLayer = false;
    bool vectorCopyWorks = false; // drawing it into a PDF and finishing that PDF went well
};

// Steps the child reports, one byte each.
constexpr char kPictureDone = 'P';
constexpr char kTextLayer = 'T';
constexpr char kNoTextLayer = 'N';
constexpr char kVectorDone = 'V';

// Address space in use now, in bytes.
std::size_t addressSpaceInUse()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return 0;
    }
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The child's side: draws into `pixels`, reads the text layer, draws the page into a PDF and
// finishes that, reporting each step on `report`. Never returns.
[[noreturn]] void drawPageHere(PopplerPage* page, unsigned char* pixels, int width, int height,
                               double scale, double pointsWide, double pointsHigh, int report,
                               std::size_t memoryLimit)
{
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    const rlim_t space = addressSpaceInUse() + memoryLimit;
    const rlimit memory{space, space};
    setrlimit(RLIMIT_AS, &memory);
    const auto say = [report](char step) {
        if (write(report, &step, 1) != 1) {
            _exit(3);
        }
    };

    {
        Surface surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width,
                                                            height, width * 4));
        Context context(cairo_create(surface.get()));
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        cairo_scale(context.get(), scale, scale);
        // A drawing that fails halfway (a Type 3 glyph that draws itself, say) leaves what was
        // drawn until then, which is what a reader shows too.
        poppler_page_render(page, context.get());
        context.reset();
        cairo_surface_flush(surface.get());
    }
    say(kPictureDone);

    char* text = poppler_page_get_text(page);
    say(text && *text ? kTextLayer : kNoTextLayer);
    g_free(text);

    Surface pdf(cairo_pdf_surface_create_for_stream(discard, nullptr, pointsWide, pointsHigh));
    Context out(cairo_create(pdf.get()));
    poppler_page_render(page, out.get());
    cairo_show_page(out.get());
    const bool drawn = cairo_status(out.get()) == CAIRO_STATUS_SUCCESS;
    out.reset();
    cairo_surface_finish(pdf.get());
    if (drawn && cairo_surface_status(pdf.get()) == CAIRO_STATUS_SUCCESS) {
        say(kVectorDone);
    }
    _exit(0);
}

// What a child process said (the bytes it wrote) and how it ended.
struct ChildOutcome {
    std::string said;
    bool overLimits = false; // out of processor time, or still running long after that
};

// Runs `work` in a child process and collects the bytes it writes to the descriptor it is
// given, until it exits. The child may use `timeLimit` of processor time; one that is still
// there after three times that (blocked, say) is killed. Kills it and throws Cancelled when
// `stop` fires.
template <typename Work>
ChildOutcome inChild(const Work& work, std::chrono::milliseconds timeLimit, std::stop_token stop)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        throw std::bad_alloc();
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        throw std::bad_alloc();
    }
    if (pid == 0) {
        close(channel[0]);
        // Ends with this process, even when that is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(1);
        }
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The soft limit sends SIGXCPU, which ends the process; the hard one SIGKILL.
        const auto seconds = static_cast<rlim_t>(
            std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(timeLimit).count()));
        const rlimit cpu{seconds, seconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        work(channel[1]);
        _exit(0);
    }
    close(channel[1]);

    const auto until = std::chrono::steady_clock::now() + 3 * timeLimit;
    ChildOutcome outcome;
    bool cancelled = false;
    bool late = false;
    for (;;) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            late = true;
            break;
        }
        pollfd readable{channel[0], POLLIN, 0};
        const int ready = poll(&readable, 1, 50);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[16];
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            break; // the child has exited (or closed its end)
        }
        outcome.said.append(buffer, static_cast<std::size_t>(n));
    }
    if (cancelled || late) {
        kill(pid, SIGKILL);
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cancelled) {
        throw Cancelled();
    }
    outcome.overLimits = late || (WIFSIGNALED(status) &&
                                  (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL));
    return outcome;
}

// Draws the page in a child process within the limits. Throws badFile when the page cannot be
// drawn at all or not within the limits, Cancelled on a stop request.
DrawnPage drawInChild(PopplerPage* page, int width, int height, double scale, double pointsWide,
                      double pointsHigh, int pageNumber, const PdfPipeline& limits,
                      std::stop_token stop)
{
    DrawnPage drawn;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    drawn.pixels = std::make_unique<SharedPixels>(size);
    unsigned char* pixels = drawn.pixels->data();
    const ChildOutcome outcome = inChild(
        [&](int report) {
            drawPageHere(page, pixels, width, height, scale, pointsWide, pointsHigh, report,
                         limits.pageMemoryLimit);
        },
        limits.pageTimeLimit, stop);
    const std::string& said = outcome.said;
    if (said.find(kPictureDone) == std::string::npos && outcome.overLimits) {
        throw overLimits(pageNumber);
    }
    if (said.find(kPictureDone) == std::string::npos) {
        // Out of memory or crashed while drawing the picture: either way it cannot be drawn.
        throw undrawable(pageNumber);
    }
    if (said.find(kVectorDone) == std::string::npos && outcome.overLimits) {
        // The picture came out, but the vector copy would take as long in this process.
        throw overLimits(pageNumber);
    }
    drawn.hasTextLayer = said.find(kTextLayer) != std::string::npos;
    drawn.vectorCopyWorks = said.find(kVectorDone) != std::string::npos;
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

// The page's text layer, character by character, each with its box in points from the top left
// of the displayed page.
struct TextLayer {
    std::vector<char32_t> characters;
    std::vector<PopplerRectangle> boxes;

    explicit TextLayer(PopplerPage* page)
    {
        char* text = poppler_page_get_text(page);
        PopplerRectangle* rectangles = nullptr;
        guint count = 0;
        if (text && poppler_page_get_text_layout(page, &rectangles, &count)) {
            unicode::forEachScalar(text, [this](char32_t c) { characters.push_back(c); });
            // One box per character of the text; should they ever disagree, none is trusted.
            if (characters.size() == count) {
                boxes.assign(rectangles, rectangles + count);
            } else {
                characters.clear();
            }
        }
        g_free(rectangles);
        g_free(text);
    }

    // The characters whose centre lies in `area`, in text order, with a line feed where the
    // chosen characters run over a line break.
    std::string inside(const Rect& area) const
    {
        std::string out;
        bool brokenSinceLast = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (characters[i] == U'\n') {
                brokenSinceLast = !out.empty();
                continue;
            }
            const double x = (boxes[i].x1 + boxes[i].x2) / 2;
            const double y = (boxes[i].y1 + boxes[i].y2) / 2;
            if (x < area.minX() || x > area.maxX() || y < area.minY() || y > area.maxY()) {
                continue;
            }
            if (brokenSinceLast) {
                out += '\n';
                brokenSinceLast = false;
            }
            unicode::appendUtf8(out, characters[i]);
        }
        return unicode::trimmed(out);
    }
};

// Replaces OCR readings by the page's own text where the two nearly agree: the text layer
// has the right letters, OCR has the right boxes. A reading in another script than the text
// layer's there is a misreading (a model for the wrong script) and is dropped.
void correctWithTextLayer(PopplerPage* page, std::vector<TextLine>& lines, double scale)
{
    const TextLayer layer(page);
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

bool overlaps(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Finishes the output PDF. The finish replays what the pages drew (fonts Poppler made for the
// page, Type 3 glyphs among them), so it is tried in a child process first: a crash there is a
// sentence here.
void finish(cairo_surface_t* pdf, const PdfPipeline& limits, std::stop_token stop)
{
    const ChildOutcome outcome = inChild(
        [pdf](int report) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            cairo_surface_finish(pdf);
            if (cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS) {
                const char done = kVectorDone;
                (void)!write(report, &done, 1);
            }
            _exit(0);
        },
        limits.pageTimeLimit, stop);
    if (outcome.said.find(kVectorDone) == std::string::npos) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. It may "
                                      "be damaged.");
    }
    const QuietPoppler quiet;
    cairo_surface_finish(pdf);
}

} // namespace

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    const auto document = openDocument(data);
    const int pages = poppler_document_get_n_pages(document.get());

    std::vector<uint8_t> output;
    Surface pdf(cairo_pdf_surface_create_for_stream(appendTo, &output, 612, 792));
    Context out(pdf ? cairo_create(pdf.get()) : nullptr);
    if (!pdf || cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(out.get()) != CAIRO_STATUS_SUCCESS) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
    }

    bool translatedAny = false;
    // The size of a page that shows nothing: the one before it.
    double lastWidth = 612;
    double lastHeight = 792;
    for (int i = 0; i < pages; ++i) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), i));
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
            cairo_pdf_surface_set_size(pdf.get(), lastWidth, lastHeight);
            cairo_show_page(out.get());
            if (progress) {
                progress(double(i + 1) / double(pages));
            }
            continue;
        }
        lastWidth = width;
        lastHeight = height;
        const double scale = renderScale(width, height);
        const int pixelsWide = std::max(1, static_cast<int>(width * scale));
        const int pixelsHigh = std::max(1, static_cast<int>(height * scale));
        DrawnPage drawn = drawInChild(page.get(), pixelsWide, pixelsHigh, scale, width, height,
                                      i + 1, *this, stop);
        std::optional<Bitmap> bitmap = bitmapFromSurface(drawn.picture.get());
        if (bitmap->isEmpty()) {
            throw undrawable(i + 1);
        }

        std::vector<TextLine> lines = recognizer->recognizeText(*bitmap, source, stop);
        if (!quarterTurned && drawn.hasTextLayer) {
            const QuietPoppler quiet;
            correctWithTextLayer(page.get(), lines, scale);
        }
        if (!lines.empty()) {
            // Form fields keep their own look: nothing is painted over a check box or a text
            // field, or over the text beside it inside the field's area.
            const std::vector<Rect> fields =
                formFieldAreas(page.get(), width, height, quarterTurned);
            std::erase_if(lines, [&](const TextLine& line) {
                const Rect points{line.rect.x / scale, line.rect.y / scale, line.rect.width / scale,
                                  line.rect.height / scale};
                return std::any_of(fields.begin(), fields.end(),
                                   [&](const Rect& field) { return overlaps(points, field); });
            });
        }
        const std::vector<TextBlock> blocks = makeBlocks(lines, false);

        cairo_pdf_surface_set_size(pdf.get(), width, height);
        cairo_save(out.get());
        if (drawn.vectorCopyWorks) {
            const QuietPoppler quiet;
            poppler_page_render(page.get(), out.get());
        } else {
            // Its vector content cannot be copied: the page goes in as the picture drawn above.
            cairo_scale(out.get(), 1 / scale, 1 / scale);
            cairo_set_source_surface(out.get(), drawn.picture.get(), 0, 0);
            cairo_paint(out.get());
        }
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
        // The picture first: a PDF that drew it copies its pixels as it goes.
        drawn.picture.reset();
        drawn.pixels.reset();
        cairo_show_page(out.get());
        if (cairo_status(out.get()) != CAIRO_STATUS_SUCCESS) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. "
                                          "It may be damaged.");
        }
        if (progress) {
            progress(double(i + 1) / double(pages));
        }
    }
    out.reset();
    if (!translatedAny) {
        throw QuillmoreError::noText();
    }
    finish(pdf.get(), *this, stop);
    const bool written = cairo_surface_status(pdf.get()) == CAIRO_STATUS_SUCCESS;
    pdf.reset();
    if (!written) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
    }
    return output;
}

} // namespace quillmore
