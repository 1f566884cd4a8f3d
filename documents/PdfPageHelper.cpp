// quillmore-pdf-page: draws the pages of one PDF, takes text out of their content and tries
// finishing PDFs of them, one request at a time, for the PDF module (PdfPageProtocol.h). A page
// may be built to exhaust or crash its reader; here it takes only this process with it, within
// the processor time and memory each request allows.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <poppler.h>

#include "documents/PdfPageProtocol.h"
#include "documents/PdfRewriter.h"
#include "documents/PdfTextLayer.h"

namespace {

using namespace quillmore;
using namespace quillmore::pdfpage;

constexpr int kChannel = STDIN_FILENO;

// Writes all of `bytes` to the module; ends this process when the module has gone.
void say(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = send(kChannel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            _exit(3);
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

void say(char step)
{
    say(std::string_view(&step, 1));
}

// Reads exactly `size` bytes, and the descriptor sent beside them into `passed` when asked for.
// False when the module has gone.
bool receive(void* into, std::size_t size, int* passed = nullptr)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        iovec part{bytes, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passed) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        const ssize_t n = recvmsg(kChannel, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        for (cmsghdr* c = passed ? CMSG_FIRSTHDR(&message) : nullptr; c;
             c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                std::memcpy(passed, CMSG_DATA(c), sizeof(int));
                passed = nullptr;
            }
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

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

// At most `memoryLimit` more address space than is in use now, and `seconds` more processor
// time than was used until now: past that the kernel's SIGXCPU ends this process. The hard
// limits stay where they were, so that the next request may have its own.
void limitTo(std::size_t memoryLimit, int64_t seconds)
{
    rlimit memory{};
    getrlimit(RLIMIT_AS, &memory);
    memory.rlim_cur = std::min<rlim_t>(addressSpaceInUse() + memoryLimit, memory.rlim_max);
    setrlimit(RLIMIT_AS, &memory);

    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const auto usedSeconds =
        static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec +
                            ((used.ru_utime.tv_usec + used.ru_stime.tv_usec) > 0 ? 1 : 0));
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(
        usedSeconds + static_cast<rlim_t>(std::max<int64_t>(1, seconds)), cpu.rlim_max);
    setrlimit(RLIMIT_CPU, &cpu);
}

// No limit on memory between requests: what the last page left in use is counted in the next
// one's start.
void unlimitedMemory()
{
    rlimit memory{};
    getrlimit(RLIMIT_AS, &memory);
    memory.rlim_cur = memory.rlim_max;
    setrlimit(RLIMIT_AS, &memory);
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, Unref>;

cairo_status_t discard(void*, const unsigned char*, unsigned int)
{
    return CAIRO_STATUS_SUCCESS;
}

// Draws page `r.page` into the pixels in `pixelsFd`, reads whether it has a text layer and,
// with `vectorCheck`, draws it into a PDF and finishes that, saying each step.
void draw(PopplerDocument* document, const Request& r, int pixelsFd)
{
    const std::size_t size = std::size_t(r.width) * std::size_t(r.height) * 4;
    void* memory = pixelsFd >= 0 && size > 0
                       ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, pixelsFd, 0)
                       : MAP_FAILED;
    if (pixelsFd >= 0) {
        close(pixelsFd);
    }
    GObjectPtr<PopplerPage> page(poppler_document_get_page(document, r.page));
    if (memory == MAP_FAILED || !page) {
        return;
    }
    auto* pixels = static_cast<unsigned char*>(memory);
    limitTo(r.memoryLimit, r.secondsLimit);

    double scale = r.scale;
    int width = r.width;
    int height = r.height;
    const bool hasText = hasTextLayer(page.get());
    std::optional<PageReading> reading;
    if (hasText) {
        reading = PageReading::of(page.get(), r.quarterTurned != 0);
    }
    if (reading && reading->serves) {
        scale = std::min(scale, kTextLayerScale);
        width = std::max(1, static_cast<int>(r.pointsWide * scale));
        height = std::max(1, static_cast<int>(r.pointsHigh * scale));
        say(kDrawnForTextLayer);
    }
    {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32,
                                                                       width, height, width * 4);
        cairo_t* context = cairo_create(surface);
        cairo_set_source_rgb(context, 1, 1, 1);
        cairo_paint(context);
        cairo_scale(context, scale, scale);
        // A drawing that fails halfway (a Type 3 glyph that draws itself, say) leaves what was
        // drawn until then, which is what a reader shows too.
        poppler_page_render(page.get(), context);
        cairo_destroy(context);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    munmap(memory, size);
    say(kPictureDone);
    say(hasText ? kTextLayer : kNoTextLayer);
    if (reading) {
        const std::string bytes = reading->encoded();
        const uint64_t length = bytes.size();
        say(kReading);
        say(std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
        say(bytes);
    }
    if (r.vectorCheck == 0) {
        return;
    }
    cairo_surface_t* pdf =
        cairo_pdf_surface_create_for_stream(discard, nullptr, r.pointsWide, r.pointsHigh);
    cairo_t* out = cairo_create(pdf);
    poppler_page_render(page.get(), out);
    cairo_show_page(out);
    const bool drawn = cairo_status(out) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(out);
    cairo_surface_finish(pdf);
    const bool finished = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    if (drawn && finished) {
        say(kVectorDone);
    }
}

// Draws `pages` into one PDF of pages the size of each and finishes it: the finish replays what
// the pages drew (the fonts Poppler made for them, Type 3 glyphs among them).
void tryFinish(PopplerDocument* document, const Request& r, const std::vector<int32_t>& pages)
{
    limitTo(r.memoryLimit, r.secondsLimit);
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(discard, nullptr, 612, 792);
    cairo_t* out = cairo_create(pdf);
    for (const int32_t index : pages) {
        GObjectPtr<PopplerPage> page(poppler_document_get_page(document, index));
        if (!page) {
            continue;
        }
        double width = 0;
        double height = 0;
        poppler_page_get_size(page.get(), &width, &height);
        cairo_pdf_surface_set_size(pdf, width, height);
        poppler_page_render(page.get(), out);
        cairo_show_page(out);
    }
    const bool drawn = cairo_status(out) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(out);
    cairo_surface_finish(pdf);
    const bool finished = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    if (drawn && finished) {
        say(kVectorDone);
    }
}

// Takes the text under `areas` out of page `r.page` and says the outcome, its length first.
void removeText(std::optional<PdfRewriter>& rewriter, const std::vector<uint8_t>& data,
                const Request& r, const std::vector<Rect>& areas)
{
    limitTo(r.memoryLimit, r.secondsLimit);
    std::optional<PdfRewriter::Removal> removal;
    try {
        if (!rewriter) {
            rewriter.emplace(data);
        }
        removal = rewriter->removeText(r.page, areas);
    } catch (...) {
        const uint64_t length = 1;
        say(std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
        say(kUnsafe);
        return;
    }
    const bool safe = removal->safe;
    std::string head(1, kRewritten);
    head += safe ? '1' : '0';
    head += std::to_string(removal->nesting.unopened) + "," +
            std::to_string(removal->nesting.unclosed) + ",";
    if (safe) {
        for (const bool cleared : removal->cleared) {
            head += cleared ? '1' : '0';
        }
        head += removal->changed ? '1' : '0';
    }
    // The content is written as it is, not copied: it may be most of what this process may hold.
    const uint64_t length = head.size() + (safe ? removal->content.size() : 0) + 1;
    say(std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
    say(head);
    if (safe) {
        say(removal->content);
    }
    say(kRewritten);
}

// The PDF the module passed, whole.
std::optional<std::vector<uint8_t>> readDocument()
{
    struct stat status {};
    if (fstat(kDocumentDescriptor, &status) != 0 || status.st_size <= 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<std::size_t>(status.st_size));
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n =
            pread(kDocumentDescriptor, data.data() + at, data.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        at += std::size_t(n);
    }
    close(kDocumentDescriptor);
    return data;
}

} // namespace

int main()
{
    // Nothing of the module's program but what it handed over: descriptors its other threads
    // opened without close-on-exec stay there.
    close_range(kDocumentDescriptor + 1, ~0U, 0);
    // Ends with the module's program, even when that is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    const std::optional<std::vector<uint8_t>> data = readDocument();
    if (!data) {
        return 1;
    }
    GBytes* bytes = g_bytes_new_static(data->data(), data->size());
    PopplerDocument* opened = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    g_bytes_unref(bytes);
    if (!opened) {
        return 1;
    }
    const GObjectPtr<PopplerDocument> document(opened);
    std::optional<PdfRewriter> rewriter;

    for (;;) {
        Request r;
        int pixels = -1;
        if (!receive(&r, sizeof r, &pixels)) {
            return 0;
        }
        if (r.kind == kDraw) {
            draw(document.get(), r, pixels);
        } else if (pixels >= 0) {
            close(pixels);
        }
        if (r.kind == kRemoveText) {
            std::vector<double> numbers(std::size_t(r.count) * 4);
            if (!receive(numbers.data(), numbers.size() * sizeof(double))) {
                return 0;
            }
            std::vector<Rect> areas;
            for (std::size_t i = 0; i < r.count; ++i) {
                areas.push_back(
                    {numbers[i * 4], numbers[i * 4 + 1], numbers[i * 4 + 2], numbers[i * 4 + 3]});
            }
            removeText(rewriter, *data, r, areas);
        } else if (r.kind == kTryFinish) {
            std::vector<int32_t> pages(r.count);
            if (!receive(pages.data(), pages.size() * sizeof(int32_t))) {
                return 0;
            }
            tryFinish(document.get(), r, pages);
        }
        unlimitedMemory();
        say(kEnded);
    }
}
