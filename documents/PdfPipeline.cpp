#include "PdfPipeline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
#include "images/Overlay.h"
#include "documents/PdfRewriter.h"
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
    double scale = 0;             // the scale it was drawn at
    int width = 0;                // and its size in pixels
    int height = 0;
};

// Steps the child reports, one byte each.
constexpr char kPictureDone = 'P';
constexpr char kTextLayer = 'T';
constexpr char kNoTextLayer = 'N';
constexpr char kVectorDone = 'V';
constexpr char kDrawnForTextLayer = 'S'; // drawn at kTextLayerScale

// The scale of a page whose words all come from its text layer. Its picture serves only to find
// the colours under and around the lines to paint over, which a point a pixel shows well enough;
// drawing it at the recognizer's scale took most of the time of a born-digital PDF.
constexpr double kTextLayerScale = 1.0;
// Pages read and translated ahead of the one being painted, at most: each holds its picture.
constexpr std::size_t kMostPagesAhead = 4;
// How sure the guess of a text layer's language must be to choose the recognizer's models.
constexpr double kLayerLanguageConfidence = 0.5;

// Whether every word of the page comes from its text layer: it spells its text, has letters,
// and (unless `quarterTurned`, where pictures are not read) shows no picture that may hold words
// of its own.
bool textLayerServes(PopplerPage* page, bool quarterTurned);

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

// In a child process: standard error to /dev/null, and at most `memoryLimit` more address
// space than is in use now.
void quietAndLimited(std::size_t memoryLimit)
{
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    const rlim_t space = addressSpaceInUse() + memoryLimit;
    const rlimit memory{space, space};
    setrlimit(RLIMIT_AS, &memory);
}

// The child's side: draws into `pixels`, reads the text layer and, with `vectorCheck`, draws
// the page into a PDF and finishes that, reporting each step on `report`. Never returns.
[[noreturn]] void drawPageHere(PopplerPage* page, unsigned char* pixels, int width, int height,
                               double scale, double pointsWide, double pointsHigh,
                               bool quarterTurned, int report, std::size_t memoryLimit,
                               bool vectorCheck)
{
    quietAndLimited(memoryLimit);
    const auto say = [report](char step) {
        if (write(report, &step, 1) != 1) {
            _exit(3);
        }
    };
    char* text = poppler_page_get_text(page);
    const bool hasText = text && *text;
    g_free(text);
    if (hasText && textLayerServes(page, quarterTurned)) {
        scale = std::min(scale, kTextLayerScale);
        width = std::max(1, static_cast<int>(pointsWide * scale));
        height = std::max(1, static_cast<int>(pointsHigh * scale));
        say(kDrawnForTextLayer);
    }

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
    say(hasText ? kTextLayer : kNoTextLayer);
    if (!vectorCheck) {
        _exit(0);
    }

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
    bool finished = false;   // exited by itself, with status 0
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
        char buffer[65536];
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
    outcome.finished = !late && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.overLimits = late || (WIFSIGNALED(status) &&
                                  (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL));
    return outcome;
}

// Draws the page in a child process within the limits. Throws badFile when the page cannot be
// drawn at all or not within the limits, Cancelled on a stop request.
DrawnPage drawInChild(PopplerPage* page, int width, int height, double scale, double pointsWide,
                      double pointsHigh, bool quarterTurned, int pageNumber,
                      const PdfPipeline& limits, bool vectorCheck, std::stop_token stop)
{
    DrawnPage drawn;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    drawn.pixels = std::make_unique<SharedPixels>(size);
    unsigned char* pixels = drawn.pixels->data();
    const ChildOutcome outcome = inChild(
        [&](int report) {
            drawPageHere(page, pixels, width, height, scale, pointsWide, pointsHigh, quarterTurned,
                         report, limits.pageMemoryLimit, vectorCheck);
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
    if (vectorCheck && said.find(kVectorDone) == std::string::npos && outcome.overLimits) {
        // The picture came out, but the vector copy would take as long in this process.
        throw overLimits(pageNumber);
    }
    drawn.hasTextLayer = said.find(kTextLayer) != std::string::npos;
    drawn.vectorCopyWorks = said.find(kVectorDone) != std::string::npos;
    drawn.scale = scale;
    if (said.find(kDrawnForTextLayer) != std::string::npos) {
        // As the child worked it out; the picture fills the start of the pixels.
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

// The page's text layer, character by character, each with its box in points from the top left
// of the displayed page.
bool isDirectionalFormatting(char32_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Poppler's text of a line that holds right-to-left words, made to agree with its boxes and read
// in reading order. Poppler sets such text between embedding marks, which have no box, and
// inside them gives the characters of a right-to-left run from its right end while its boxes
// run from the left, and the runs of the embedding from the left: the boxes of each such run are
// turned round to meet their characters, and an embedding's runs are put from the right.
// `boxes` are those of the characters that are not marks; the marks leave `characters`.
void readEmbeddings(std::vector<char32_t>& characters, std::vector<PopplerRectangle>& boxes)
{
    struct Letter {
        char32_t character;
        PopplerRectangle box;
        int embedding;    // the outermost right-to-left embedding it is in, from 1; 0 for none
        bool rightToLeft; // in a right-to-left embedding, none of left-to-right inside it
    };
    std::vector<Letter> letters;
    std::vector<bool> stack; // whether each open embedding is right-to-left
    int embeddings = 0;
    int outermost = 0;
    std::size_t box = 0;
    for (char32_t c : characters) {
        if (c == 0x202B || c == 0x202E || c == 0x202A || c == 0x202D) {
            const bool rightToLeft = c == 0x202B || c == 0x202E;
            if (stack.empty() && rightToLeft) {
                outermost = ++embeddings;
            }
            stack.push_back(rightToLeft);
            continue;
        }
        if (c == 0x202C) {
            if (!stack.empty()) {
                stack.pop_back();
            }
            if (stack.empty()) {
                outermost = 0;
            }
            continue;
        }
        if (isDirectionalFormatting(c) || box >= boxes.size()) {
            continue;
        }
        letters.push_back({c, boxes[box++], outermost, !stack.empty() && stack.back()});
    }
    // A run: letters of one embedding, all right-to-left or all not, on one line.
    const auto runEnd = [&](std::size_t start) {
        std::size_t end = start + 1;
        while (end < letters.size() && letters[end].embedding == letters[start].embedding &&
               letters[end].rightToLeft == letters[start].rightToLeft &&
               letters[end].character != U'\n' && letters[start].character != U'\n') {
            ++end;
        }
        return end;
    };
    for (std::size_t start = 0; start < letters.size();) {
        const std::size_t end = runEnd(start);
        if (letters[start].rightToLeft) {
            for (std::size_t i = start, j = end - 1; i < j; ++i, --j) {
                std::swap(letters[i].box, letters[j].box);
            }
        }
        start = end;
    }
    // Each embedding's runs from the right, on each of its lines.
    std::vector<Letter> ordered;
    ordered.reserve(letters.size());
    for (std::size_t start = 0; start < letters.size();) {
        std::size_t end = start;
        while (end < letters.size() && letters[end].embedding == letters[start].embedding &&
               letters[end].character != U'\n') {
            ++end;
        }
        if (letters[start].embedding == 0 || end == start) {
            end = std::max(end, start + 1);
            ordered.insert(ordered.end(), letters.begin() + std::ptrdiff_t(start),
                           letters.begin() + std::ptrdiff_t(end));
            start = end;
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t r = start; r < end; r = runEnd(r)) {
            runs.emplace_back(r, std::min(runEnd(r), end));
        }
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            ordered.insert(ordered.end(), letters.begin() + std::ptrdiff_t(run->first),
                           letters.begin() + std::ptrdiff_t(run->second));
        }
        start = end;
    }
    characters.clear();
    boxes.clear();
    for (const Letter& letter : ordered) {
        characters.push_back(letter.character);
        boxes.push_back(letter.box);
    }
}

// Presentation forms (Arabic's initial, medial, final and isolated letters and ligatures, and
// the like), which some writers map their glyphs to, as the letters they stand for (NFKC); each
// letter of a ligature gets the ligature's box.
void normalizePresentationForms(std::vector<char32_t>& characters,
                                std::vector<PopplerRectangle>& boxes)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        return;
    }
    const auto isPresentationForm = [](char32_t c) {
        return (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF && c != 0xFEFF);
    };
    if (std::none_of(characters.begin(), characters.end(), isPresentationForm)) {
        return;
    }
    std::vector<char32_t> letters;
    std::vector<PopplerRectangle> letterBoxes;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!isPresentationForm(characters[i])) {
            letters.push_back(characters[i]);
            letterBoxes.push_back(boxes[i]);
            continue;
        }
        icu::UnicodeString normal;
        nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(characters[i])), normal, status);
        if (U_FAILURE(status) || normal.isEmpty()) {
            status = U_ZERO_ERROR;
            letters.push_back(characters[i]);
            letterBoxes.push_back(boxes[i]);
            continue;
        }
        for (int32_t at = 0; at < normal.length(); at = normal.moveIndex32(at, 1)) {
            letters.push_back(static_cast<char32_t>(normal.char32At(at)));
            letterBoxes.push_back(boxes[i]);
        }
    }
    characters = std::move(letters);
    boxes = std::move(letterBoxes);
}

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
            // One box per character of the text, but for the embedding marks Poppler sets
            // around right-to-left text. Should they disagree, none is trusted.
            const auto marks = static_cast<std::size_t>(
                std::count_if(characters.begin(), characters.end(), isDirectionalFormatting));
            if (characters.size() == count) {
                // Marks of the text's own, with boxes: they go with them.
                for (std::size_t i = 0; i < count; ++i) {
                    if (!isDirectionalFormatting(characters[i])) {
                        boxes.push_back(rectangles[i]);
                    }
                }
                std::erase_if(characters, isDirectionalFormatting);
                normalizePresentationForms(characters, boxes);
            } else if (characters.size() - marks == count) {
                boxes.assign(rectangles, rectangles + count);
                readEmbeddings(characters, boxes);
                normalizePresentationForms(characters, boxes);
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

// Whether the text layer spells what the page shows. A font that does not say which characters
// its glyphs are gives Poppler only their numbers, which come out as control characters, private
// use characters or U+FFFD; a page whose text layer is more than a twentieth such is read as a
// picture, and its text layer corrects nothing.
bool spellsText(const TextLayer& layer)
{
    std::size_t visible = 0;
    std::size_t unmapped = 0;
    for (const char32_t c : layer.characters) {
        if (c == U'\n' || c == U'\r' || unicode::isWhiteSpace(c)) {
            continue;
        }
        ++visible;
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
        if (control || privateUse || c == 0xFFFD) {
            ++unmapped;
        }
    }
    return unmapped * 20 <= visible;
}

// The lines of the page's text layer, in the pixels of the page drawn at `scale`: one line for
// each run of characters between two line breaks, boxed by its characters other than spaces.
std::vector<TextLine> textLayerLines(const TextLayer& layer, double scale)
{
    std::vector<TextLine> lines;
    std::string text;
    Rect box;
    const auto endLine = [&] {
        std::string trimmed = unicode::trimmed(text);
        if (!trimmed.empty() && !box.isEmpty()) {
            lines.push_back({std::move(trimmed), Rect{box.x * scale, box.y * scale,
                                                      box.width * scale, box.height * scale}});
        }
        text.clear();
        box = {};
    };
    for (std::size_t i = 0; i < layer.boxes.size(); ++i) {
        const char32_t c = layer.characters[i];
        if (c == U'\n' || c == U'\r') {
            endLine();
            continue;
        }
        unicode::appendUtf8(text, c);
        if (!unicode::isWhiteSpace(c)) {
            const PopplerRectangle& r = layer.boxes[i];
            const Rect glyph{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1),
                             std::abs(r.y2 - r.y1)};
            if (!glyph.isEmpty()) {
                box = box.united(glyph);
            }
        }
    }
    endLine();
    return lines;
}

// The pictures of the page (in points from its top left) at least an inch wide and a third of
// an inch high on which none of `lines` (in pixels at `scale`) stands: a photo of a sign, a
// scanned figure, where text can only be recognized.
std::vector<Rect> picturesWithoutText(PopplerPage* page, const std::vector<TextLine>& lines,
                                      double scale)
{
    std::vector<Rect> areas;
    GList* mapping = poppler_page_get_image_mapping(page);
    for (GList* item = mapping; item; item = item->next) {
        const PopplerRectangle& r = static_cast<PopplerImageMapping*>(item->data)->area;
        const Rect area{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1),
                        std::abs(r.y2 - r.y1)};
        if (area.width < 72 || area.height < 24) {
            continue;
        }
        const bool holdsText = std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) {
            const Rect points{l.rect.x / scale, l.rect.y / scale, l.rect.width / scale,
                              l.rect.height / scale};
            return points.intersects(area);
        });
        if (!holdsText) {
            areas.push_back(area);
        }
    }
    poppler_page_free_image_mapping(mapping);
    return areas;
}

bool textLayerServes(PopplerPage* page, bool quarterTurned)
{
    const TextLayer layer(page);
    if (!spellsText(layer)) {
        return false;
    }
    std::string all;
    for (char32_t c : layer.characters) {
        unicode::appendUtf8(all, c);
    }
    if (!unicode::containsLetter(all)) {
        return false;
    }
    return quarterTurned || picturesWithoutText(page, textLayerLines(layer, 1), 1).empty();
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

// The areas a placement's cover paints, in points.
std::vector<Rect> coverAreas(const Overlay::Placement& placement, double scale)
{
    const double pad = 0.12 * Overlay::lineSize(placement.block);
    std::vector<Rect> areas;
    for (const Rect& line : placement.block.lineRects) {
        const Rect r = line.grown(pad, pad);
        areas.push_back({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
    }
    return areas;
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

// Steps of the rewriting child.
constexpr char kRewritten = 'R';
constexpr char kUnsafe = 'U';

// Page `index`'s content without the text under `areas`, worked out in a child process within
// the page limits (a content stream may be built to be huge once decompressed). Nothing when it
// cannot be read within the limits (which also bound the new content that comes back: reading
// and writing a content stream takes several times its size). Throws Cancelled.
std::optional<PdfRewriter::Removal> removeTextInChild(PdfRewriter& rewriter, int index,
                                                      const std::vector<Rect>& areas,
                                                      const PdfPipeline& limits,
                                                      std::stop_token stop)
{
    ChildOutcome outcome = inChild(
        [&](int report) {
            quietAndLimited(limits.pageMemoryLimit);
            const auto say = [report](std::string_view bytes) {
                while (!bytes.empty()) {
                    const ssize_t n = ::write(report, bytes.data(), bytes.size());
                    if (n <= 0) {
                        _exit(3);
                    }
                    bytes.remove_prefix(std::size_t(n));
                }
            };
            // R, safe, unopened, unclosed, then for a safe one cleared for each area, changed
            // and the content, and R again when all of it arrived. The content is written as it
            // is, not copied: it may be most of what this process may hold.
            std::optional<PdfRewriter::Removal> removal;
            try {
                removal = rewriter.removeText(index, areas);
            } catch (...) {
                say(std::string_view(&kUnsafe, 1));
                _exit(0);
            }
            const bool safe = removal->safe;
            std::string head(1, kRewritten);
            head += safe ? '1' : '0';
            head += std::to_string(removal->nesting.unopened) + "," +
                    std::to_string(removal->nesting.unclosed) + ",";
            if (safe) {
                for (bool cleared : removal->cleared) {
                    head += cleared ? '1' : '0';
                }
                head += removal->changed ? '1' : '0';
            }
            say(head);
            if (safe) {
                say(removal->content);
            }
            say(std::string_view(&kRewritten, 1));
            _exit(0);
        },
        limits.pageTimeLimit, stop);
    // Only all of what a child that ended well said: one killed halfway through the content
    // may have stopped at a byte that looks like the end.
    std::string& said = outcome.said;
    if (!outcome.finished || said.size() < 7 || said.front() != kRewritten ||
        said.back() != kRewritten) {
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

} // namespace

std::vector<uint8_t> PdfPipeline::translate(const std::vector<uint8_t>& data,
                                            std::stop_token stop) const
{
    // Outlives the output surface's finish: Type 3 glyphs are drawn again then, and a glyph
    // that shows another Type 3 font reaches into the document (without it, a crash in
    // cairo_surface_finish).
    const auto document = openDocument(data);
    const int pages = poppler_document_get_n_pages(document.get());

    // Two ways to write the result. With qpdf, the source document itself is written back:
    // each translated page loses the text its translations replace and gets a page of
    // `painted` (the covers and translations, drawn with Cairo) over it. Without, every page
    // is drawn anew into `redrawn` with the translations over it, its old text left under them.
    std::unique_ptr<PdfRewriter> rewriter = replaceText ? openRewriter(data, pages) : nullptr;
    std::optional<CairoPdf> redrawn;
    CairoPdf painted;
    if (!rewriter) {
        redrawn.emplace();
    }
    // Source page index, its page in `painted`, and how its content nests.
    struct PaintedPage {
        int index;
        int paintedIndex;
        PdfRewriter::Nesting nesting;
    };
    std::vector<PaintedPage> paintedPages;
    int pagesDrawnOver = 0;
    // Pages whose text layer holds text but where nothing was read to translate.
    std::vector<std::size_t> unreadPages;
    // Pages with words in form fields, which keep their own look and text.
    std::vector<std::size_t> fieldPages;

    // The language of the text layers read so far, when it was not chosen.
    std::optional<std::string> layerLanguage;
    bool translatedAny = false;
    // The size of a page that shows nothing: the one before it.
    double lastWidth = 612;
    double lastHeight = 792;
    // The words of a page and their translation, read and translated on a worker.
    struct PageWords {
        std::vector<TextBlock> blocks;
        bool hasWords = false;    // whether a block has a letter
        TranslationResult result; // when one has
    };
    // A page drawn, whose words are read and translated on a worker while the next pages are
    // drawn, and which is painted in turn once they are back. When every page is drawn anew
    // into one PDF, each is read and painted before the next is drawn.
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
    };
    // Pages read side by side, each recognizer thread with its engines kept for the next page.
    // Pages ahead of the one painted hold their pictures; at most pagesAhead of them.
    const std::size_t pagesAhead = WorkerPool::usableProcessors(kMostPagesAhead);
    std::optional<WorkerPool> workers;
    if (!redrawn) {
        workers.emplace(pagesAhead);
    }
    std::deque<Pending> pending;
    const auto finishPage = [&](Pending& p) {
        PageWords words = p.words.valid() ? p.words.get() : p.read();
        const bool hasWords = words.hasWords;
        if (!hasWords && p.hadTextLayer) {
            unreadPages.push_back(static_cast<std::size_t>(p.index) + 1);
        }
        if (hasWords) {
            std::vector<Overlay::Placement> placements =
                Overlay::placements(*p.bitmap, words.blocks, words.result.translations);
            cairo_t* out = redrawn ? redrawn->context.get() : painted.context.get();
            PdfRewriter::Nesting nesting;
            if (rewriter && !placements.empty()) {
                // The text under the translations leaves the page; where nothing else was
                // under it, no cover is needed either.
                std::vector<Rect> areas;
                std::vector<std::size_t> owner;
                for (std::size_t k = 0; k < placements.size(); ++k) {
                    for (const Rect& area : coverAreas(placements[k], p.scale)) {
                        areas.push_back(area);
                        owner.push_back(k);
                    }
                }
                const auto removal = removeTextInChild(*rewriter, p.index, areas, *this, stop);
                if (removal) {
                    nesting = removal->nesting;
                }
                if (removal && removal->safe) {
                    if (removal->changed) {
                        rewriter->replaceContent(p.index, removal->content);
                    }
                    std::vector<bool> cleared(placements.size(), true);
                    for (std::size_t a = 0; a < areas.size(); ++a) {
                        cleared[owner[a]] = cleared[owner[a]] && removal->cleared[a];
                    }
                    const Overlay::PixelBuffer buffer = Overlay::PixelBuffer::of(*p.bitmap);
                    for (std::size_t k = 0; k < placements.size(); ++k) {
                        placements[k].cover = !(cleared[k] && plainAround(buffer, placements[k]));
                    }
                } else {
                    ++pagesDrawnOver;
                }
                cairo_pdf_surface_set_size(painted.surface.get(), p.width, p.height);
            }
            if (redrawn || !placements.empty()) {
                cairo_save(out);
                cairo_scale(out, 1 / p.scale, 1 / p.scale);
                Overlay::paint(placements, out);
                cairo_restore(out);
            }
            if (rewriter && !placements.empty()) {
                painted.endPage();
                paintedPages.push_back({p.index, static_cast<int>(paintedPages.size()), nesting});
            }
            translatedAny = true;
        }
        p.bitmap.reset(); // the picture first: a PDF that drew it copies its pixels as it goes
        p.drawn.picture.reset();
        p.drawn.pixels.reset();
        if (redrawn) {
            redrawn->endPage();
        }
        if (progress) {
            progress(double(p.index + 1) / double(pages));
        }
    };
    const auto finishPending = [&] {
        Pending p = std::move(pending.front());
        pending.pop_front();
        finishPage(p);
    };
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
            while (!pending.empty()) {
                finishPending();
            }
            if (redrawn) {
                cairo_pdf_surface_set_size(redrawn->surface.get(), lastWidth, lastHeight);
                cairo_show_page(redrawn->context.get());
            }
            if (progress) {
                progress(double(i + 1) / double(pages));
            }
            continue;
        }
        lastWidth = width;
        lastHeight = height;
        const double fullScale = renderScale(width, height);
        DrawnPage drawn =
            drawInChild(page.get(), std::max(1, static_cast<int>(width * fullScale)),
                        std::max(1, static_cast<int>(height * fullScale)), fullScale, width, height,
                        quarterTurned, i + 1, *this, redrawn.has_value(), stop);
        const double scale = drawn.scale;
        std::optional<Bitmap> bitmap = bitmapFromSurface(drawn.picture.get());
        if (bitmap->isEmpty()) {
            throw undrawable(i + 1);
        }

        // A page whose text layer holds its words is read from there: the lines and their
        // boxes as the page sets them. Other pages (scans, drawings of text) are recognized.
        std::vector<TextLine> lines;
        bool fromTextLayer = false;
        bool layerSpells = false;
        if (drawn.hasTextLayer) {
            const QuietPoppler quiet;
            const TextLayer layer(page.get());
            layerSpells = spellsText(layer);
            std::string all;
            for (char32_t c : layer.characters) {
                unicode::appendUtf8(all, c);
            }
            if (layerSpells && unicode::containsLetter(all)) {
                lines = textLayerLines(layer, scale);
                fromTextLayer = true;
                // The document's language, for reading its pages that have no text layer (a
                // scanned page, a picture) when none was chosen: a Latin guess must not read an
                // Arabic scan.
                if (!source && !layerLanguage) {
                    layerLanguage = layerLanguageOf(all);
                }
            }
        }
        // What the page's words are read from, taken from Poppler here; they are read, put in
        // paragraphs and translated on a worker.
        std::vector<Rect> pictures;
        if (fromTextLayer && !quarterTurned) {
            // Pictures on a page of text may show words of their own, recognized where they are.
            const QuietPoppler quiet;
            pictures = picturesWithoutText(page.get(), lines, scale);
        }
        std::optional<TextLayer> correction;
        if (!fromTextLayer && !quarterTurned && drawn.hasTextLayer && layerSpells) {
            const QuietPoppler quiet;
            correction.emplace(page.get());
        }
        // Form fields keep their own look: nothing is painted over a check box or a text field,
        // or over the text beside it inside the field's area.
        std::vector<Rect> fields = formFieldAreas(page.get(), width, height, quarterTurned);
        if (formFieldsHoldWords(page.get())) {
            fieldPages.push_back(static_cast<std::size_t>(i) + 1);
        }

        if (redrawn) {
            cairo_pdf_surface_set_size(redrawn->surface.get(), width, height);
            cairo_t* out = redrawn->context.get();
            cairo_save(out);
            if (drawn.vectorCopyWorks) {
                const QuietPoppler quiet;
                poppler_page_render(page.get(), out);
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
        const std::optional<std::string> language = source ? source : layerLanguage;
        std::function<PageWords()> read = [this, picture, scale, fromTextLayer,
                                           lines = std::move(lines), pictures = std::move(pictures),
                                           correction = std::move(correction),
                                           fields = std::move(fields), language, stop]() mutable {
            for (const Rect& area : pictures) {
                int left = 0;
                int top = 0;
                const Bitmap part = cropped(
                    *picture,
                    {area.x * scale, area.y * scale, area.width * scale, area.height * scale}, left,
                    top);
                if (part.isEmpty()) {
                    continue;
                }
                for (TextLine line : recognizer->recognizeText(part, language, stop)) {
                    line.rect.x += left;
                    line.rect.y += top;
                    lines.push_back(std::move(line));
                }
            }
            if (!fromTextLayer) {
                lines = recognizer->recognizeText(*picture, language, stop);
                if (correction) {
                    correctWithTextLayer(*correction, lines, scale);
                }
            }
            std::erase_if(lines, [&](const TextLine& line) {
                const Rect points{line.rect.x / scale, line.rect.y / scale, line.rect.width / scale,
                                  line.rect.height / scale};
                return std::any_of(fields.begin(), fields.end(),
                                   [&](const Rect& field) { return overlaps(points, field); });
            });
            PageWords words;
            words.blocks = makeBlocks(lines, false);
            if (fromTextLayer) {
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
                request.source = source;
                request.target = target;
                request.kind = TextKind::document;
                words.result = engine->translate(request, stop);
            }
            return words;
        };
        Pending next{i,       width, height, scale, drawn.hasTextLayer, std::move(drawn),
                     picture, {},    {}};
        if (redrawn) {
            // Every page goes into the one PDF in turn.
            next.read = std::move(read);
            finishPage(next);
        } else {
            next.words = workers->submit(std::move(read));
            pending.push_back(std::move(next));
            while (pending.size() > pagesAhead) {
                finishPending();
            }
        }
    }
    while (!pending.empty()) {
        finishPending();
    }
    if (!translatedAny) {
        if (!unreadPages.empty()) {
            throw QuillmoreError::badFile("We can't read the words in this PDF: they are drawn in "
                                          "a way we can't read, so nothing was translated.");
        }
        throw QuillmoreError::noText();
    }
    if (pageNote && (pagesDrawnOver > 0 || !unreadPages.empty() || !fieldPages.empty())) {
        std::string sentence;
        if (unreadPages.size() == 1) {
            sentence = "Page " + groupedNumber(unreadPages.front()) +
                       " keeps its original text: its words are drawn in a way we can't read.";
        } else if (!unreadPages.empty()) {
            sentence = "Pages " + pageList(unreadPages) +
                       " keep their original text: their words are drawn in a way we can't read.";
        }
        if (!fieldPages.empty()) {
            sentence += sentence.empty() ? "" : " ";
            sentence += (fieldPages.size() == 1 ? "The form fields on page "
                                                : "The form fields on pages ") +
                        pageList(fieldPages) + " keep their text as it was.";
        }
        if (pagesDrawnOver > 0) {
            sentence += sentence.empty() ? "" : " ";
            sentence += pagesDrawnOver == 1
                            ? std::string("1 page keeps its original text under the translation.")
                            : groupedNumber(static_cast<std::size_t>(pagesDrawnOver)) +
                                  " pages keep their original text under the translation.";
        }
        pageNote(sentence);
    }

    if (redrawn) {
        redrawn->context.reset();
        try {
            finish(redrawn->surface.get(), *this, stop);
        } catch (...) {
            // The finish failed or crashed in the child, or was stopped there (a cancel, no
            // process to run it in): destroying the surface here would run that same finish in
            // this process, untried, after a cancel too. It is left unfinished, its memory with
            // it.
            (void)redrawn->surface.release();
            throw;
        }
        const bool written = cairo_surface_status(redrawn->surface.get()) == CAIRO_STATUS_SUCCESS;
        redrawn->surface.reset();
        if (!written) {
            throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
        }
        return std::move(redrawn->bytes);
    }

    painted.context.reset();
    cairo_surface_finish(painted.surface.get());
    const bool paintedWell = cairo_surface_status(painted.surface.get()) == CAIRO_STATUS_SUCCESS;
    painted.surface.reset();
    if (!paintedWell) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF. Try again.");
    }
    try {
        for (const PaintedPage& p : paintedPages) {
            rewriter->addOverlay(p.index, painted.bytes, p.paintedIndex, p.nesting);
        }
        return rewriter->write();
    } catch (const std::exception&) {
        throw QuillmoreError::badFile("We couldn't make the translated PDF from this file. It may "
                                      "be damaged.");
    }
}

} // namespace quillmore
