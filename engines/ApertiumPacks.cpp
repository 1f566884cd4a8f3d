#include "ApertiumPacks.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Language.h"
#include "core/Log.h"
#include "core/QuillmoreError.h"
#include "core/WorkerPool.h"
#include "engines/ApertiumPipeline.h"
#include "engines/InlineMarks.h"
#include "engines/TextPieces.h"

extern char** environ;

namespace quillmore {
namespace {

// Characters with a meaning in Apertium's stream format; a backslash makes them plain text.
constexpr std::string_view kStreamSpecials = "\\[]^$/@<>{}*#~|";

std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\0') {
            continue;
        }
        if (kStreamSpecials.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Words and spaces in the stream format. "~" goes as a superblank: the last stage takes it for
// its own mark even behind a backslash, and drops it.
std::string wordsInStream(std::string_view text)
{
    std::string out = escaped(std::string(text));
    for (std::size_t at = out.find("\\~"); at != std::string::npos; at = out.find("\\~", at + 4)) {
        out.replace(at, 2, "[\\~]");
    }
    return out;
}

// Plain text in the stream format. The spans that are no words (engines/TextPieces.h) go as
// superblanks, which every stage passes on untouched where they stand among the words.
std::string textInStream(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    for (const ByteSpan& span : keptSpans(text)) {
        out += wordsInStream(text.substr(at, span.begin - at));
        out += "[" + escaped(std::string(text.substr(span.begin, span.end - span.begin))) + "]";
        at = span.end;
    }
    return out + wordsInStream(text.substr(at));
}

// The text of the formatted stretch `mark`: its words between word-bound blanks, spaces at its
// edges outside them, and a kept span as a superblank that holds the span between its marks.
std::string stretchInStream(std::string_view text, int mark)
{
    std::string out;
    const auto words = [&out, mark](std::string_view part) {
        const std::size_t first = part.find_first_not_of(" \t\n");
        if (first == std::string_view::npos) {
            out += escaped(std::string(part));
            return;
        }
        const std::size_t last = part.find_last_not_of(" \t\n");
        out += part.substr(0, first);
        out += "[[g" + std::to_string(mark) + "]]";
        out += wordsInStream(part.substr(first, last + 1 - first));
        out += "[[/]]";
        out += part.substr(last + 1);
    };
    std::size_t at = 0;
    for (const ByteSpan& span : keptSpans(text)) {
        words(text.substr(at, span.begin - at));
        out += "[" +
               escaped(marks::open(mark) +
                       std::string(text.substr(span.begin, span.end - span.begin)) +
                       marks::close(mark)) +
               "]";
        at = span.end;
    }
    words(text.substr(at));
    return out;
}

QuillmoreError failed()
{
    return QuillmoreError::api("The installed translation pair stopped working. Try again, or "
                               "reinstall it.");
}

// A marked text in the stream format: a formatted stretch becomes word-bound blanks, which the
// stages carry along with each of its words however the words are reordered, and a mark
// without words a superblank, which stays where it is among the words. Spaces at the edges of
// a stretch go outside it. A text whose marks do not pair up goes as it is: what reads as marks
// there is its own words.
std::string markedInStream(const std::string& text)
{
    if (!marks::pairsUp(text)) {
        return textInStream(text);
    }
    const auto tokens = marks::tokenize(text);
    int open = 0;
    std::string out;
    for (const marks::Token& token : tokens) {
        switch (token.kind) {
        case marks::Token::Kind::text:
            out += open == 0 ? textInStream(token.text) : stretchInStream(token.text, open);
            break;
        case marks::Token::Kind::open:
            open = token.mark;
            break;
        case marks::Token::Kind::close:
            open = 0;
            break;
        case marks::Token::Kind::anchor:
            out += "[<g" + std::to_string(token.mark) + "/>]";
            break;
        }
    }
    return out;
}

// A stretch that came back in pieces as one again: the words of a stretch are marked one by
// one, and the stages put words of their own between them that carry no mark ("Scan Build
// Status" comes back as "Estado de Complexión del escáner", with "de" and "del" unmarked), or a
// kept span of the stretch stands between them with marks of its own. A mark closed and opened
// again with only text between is one stretch from its first word to its last.
std::string joinedStretches(const std::string& text)
{
    using Kind = marks::Token::Kind;
    std::vector<marks::Token> out;
    std::size_t lastMark = std::string::npos; // index in `out` of the last mark token
    for (marks::Token& token : marks::tokenize(text)) {
        if (token.kind == Kind::text) {
            out.push_back(std::move(token));
            continue;
        }
        if (token.kind == Kind::open && lastMark != std::string::npos &&
            out[lastMark].kind == Kind::close && out[lastMark].mark == token.mark) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(lastMark));
            // The stretch is open again: its last mark is now its opening one, or none.
            lastMark = std::string::npos;
            for (std::size_t i = out.size(); i-- > 0;) {
                if (out[i].kind != Kind::text) {
                    lastMark = i;
                    break;
                }
            }
            continue;
        }
        lastMark = out.size();
        out.push_back(std::move(token));
    }
    return marks::joined(out);
}

// The pipeline's answer back as text: superblanks as what they hold (a kept span, a mark
// without words), and the word-bound blanks of a marked text's stretch as its marks around the
// words they came back on, each stretch whole again (joinedStretches).
std::string fromStream(const std::string& stream)
{
    std::string out;
    int open = 0;
    bool wordBound = false;
    std::size_t i = 0;
    while (i < stream.size()) {
        const char c = stream[i];
        if (c == '\\' && i + 1 < stream.size()) {
            out += stream[i + 1];
            i += 2;
            continue;
        }
        if (c != '[') {
            out += c;
            ++i;
            continue;
        }
        const bool bound = stream.compare(i, 2, "[[") == 0;
        wordBound = wordBound || bound;
        const std::string_view closing = bound ? "]]" : "]";
        std::size_t end = i + closing.size();
        std::string content;
        while (end < stream.size() && stream.compare(end, closing.size(), closing) != 0) {
            if (stream[end] == '\\' && end + 1 < stream.size()) {
                ++end;
            }
            content += stream[end++];
        }
        i = std::min(stream.size(), end + closing.size());
        if (!bound) {
            out += content; // a mark without words, or a blank the stages kept
            continue;
        }
        if (content == "/") {
            if (open != 0) {
                out += marks::close(open);
                open = 0;
            }
            continue;
        }
        const auto tokens = marks::tokenize("<" + content + ">");
        if (tokens.size() != 1 || tokens[0].kind != marks::Token::Kind::open || open != 0) {
            continue;
        }
        open = tokens[0].mark;
        out += marks::open(open);
    }
    if (open != 0) {
        out += marks::close(open);
    }
    // Word-bound blanks come only from a text whose marks pair up, where every mark is one of
    // ours; in any other text what reads as marks is words, and stays as it came back.
    return wordBound ? joinedStretches(out) : out;
}

} // namespace

std::vector<std::string> apertium::childEnvironment()
{
    // Variables that hold secrets of ours; a translation pipeline has no use for them.
    static constexpr std::string_view kWithheld[] = {"ANTHROPIC_API_KEY="};
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool withheld =
            std::any_of(std::begin(kWithheld), std::end(kWithheld),
                        [&](std::string_view name) { return variable.starts_with(name); });
        if (!withheld) {
            out.emplace_back(variable);
        }
    }
    return out;
}

std::string apertium::runChild(const std::vector<std::string>& arguments, const std::string& input,
                               std::stop_token stop)
{
    const Child child = spawnChild(arguments);

    // Writing on its own thread, so a long input never blocks against a full output pipe.
    std::jthread writer([fd = child.input, &input] {
        apertium::writeAll(fd, input);
        close(fd);
    });

    std::string output;
    char buffer[65536];
    bool cancelled = false;
    for (;;) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        pollfd readable{child.output, POLLIN, 0};
        const int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    if (cancelled) {
        kill(-child.pid, SIGKILL);
    }
    close(child.output);
    writer.join();
    const int status = endChild(child.pid, false);
    if (cancelled) {
        throw Cancelled();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw failed();
    }
    return output;
}

namespace {

// How long a pipeline nobody uses is kept, and how many are kept at most: a job's batches
// follow each other at once, and a text typed a few seconds after the last needs no new start.
// A job that translates side by side (a PDF's pages, four at once) gives back as many as it
// used, and takes them again a moment later: up to kMostIdlePipelines are kept, those beyond
// kMaxIdlePipelines (the oldest) only for kExtraIdleLifetime, so a start is not paid again for
// every page while memory is let go soon after the job.
constexpr auto kIdleLifetime = std::chrono::seconds(30);
constexpr auto kExtraIdleLifetime = std::chrono::seconds(3);
constexpr std::size_t kMaxIdlePipelines = 2;
constexpr std::size_t kMostIdlePipelines = 4;
// The processors that each pipeline running at the same time should have. A pipeline's stages
// run side by side, a text going through them like a stream: it keeps about three busy, and the
// work that hands it texts (a PDF's pages read and painted) about as many again. Calls beyond
// share the pipelines, which answer them in turn without standing idle between them; more
// pipelines would only share the processors, each paying for its start (its dictionaries
// loaded: some 0.15 s of a processor). On 20 pages of a PDF, one pipeline took 1.40 times as
// long as `pdftotext | apertium` on 4 processors where two took 1.56 and four 1.81, and on 15
// one to three took about as long.
constexpr std::size_t kProcessorsPerPipeline = 6;

// The pair's pipeline. apertium-wblank-mode turns the mode file into the pipeline with every
// stage in null-flush mode. The mode file's path goes in as an argument, never as part of the
// command. $1: no marks on unknown words; $2: the tagger's default mode.
// Ends `pipelines`: every input first, so that their stages finish at the same time (each
// takes some tens of milliseconds), then waits for them.
void endSideBySide(std::vector<std::shared_ptr<ApertiumPipeline>>& pipelines)
{
    for (const auto& pipeline : pipelines) {
        pipeline->endInput();
    }
    pipelines.clear();
}

std::vector<std::string> pipelineCommand(const std::string& mode)
{
    return {"bash", "-c", "bash <(apertium-wblank-mode -z \"$3\") \"$1\" \"$2\"", "pipeline", "-n",
            "",     mode};
}

} // namespace

ApertiumPacks::ApertiumPacks(const std::string& modesFolder)
    : m_modesFolder(modesFolder),
      m_mostPipelines(std::max<std::size_t>(
          1, WorkerPool::usableProcessors(kProcessorsPerPipeline * kMostIdlePipelines) /
                 kProcessorsPerPipeline))
{
}

const std::vector<ApertiumPacks::Pair>& ApertiumPacks::pairs() const
{
    std::call_once(m_scanned, [this] { scan(); });
    return m_pairs;
}

void ApertiumPacks::scan() const
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_modesFolder, error)) {
        if (entry.path().extension() != ".mode") {
            continue;
        }
        const std::string name = entry.path().stem().string();
        const auto dash = name.find('-');
        if (dash == std::string::npos) {
            continue;
        }
        m_pairs.push_back({Language::canonicalCode(name.substr(0, dash)),
                           Language::canonicalCode(name.substr(dash + 1)), entry.path().string()});
    }
    // Plain pairs (eng-spa) before regional ones (spa-eng_US), each in name order.
    std::sort(m_pairs.begin(), m_pairs.end(), [](const Pair& a, const Pair& b) {
        return std::make_pair(a.to.size(), a.mode) < std::make_pair(b.to.size(), b.mode);
    });
}

const ApertiumPacks::Pair* ApertiumPacks::find(const std::string& from, const std::string& to) const
{
    for (const Pair& pair : pairs()) {
        if (pair.from == from && pair.to == to) {
            return &pair;
        }
    }
    for (const Pair& pair : pairs()) {
        if (Language::baseCode(pair.from) == Language::baseCode(from) &&
            Language::baseCode(pair.to) == Language::baseCode(to)) {
            return &pair;
        }
    }
    return nullptr;
}

PackStatus ApertiumPacks::status(const std::string& from, const std::string& to) const
{
    return find(from, to) ? PackStatus::installed : PackStatus::unsupported;
}

std::pair<std::shared_ptr<ApertiumPipeline>, bool>
ApertiumPacks::takePipeline(const std::string& mode) const
{
    const std::lock_guard lock(m_mutex);
    KeptPipeline* idle = nullptr;
    KeptPipeline* leastBusy = nullptr;
    std::size_t running = 0;
    for (KeptPipeline& kept : m_kept) {
        if (kept.mode != mode || !kept.pipeline->usable()) {
            continue;
        }
        ++running;
        if (kept.calls == 0 && (!idle || kept.since > idle->since)) {
            idle = &kept; // the one used last
        }
        if (!leastBusy || kept.calls < leastBusy->calls) {
            leastBusy = &kept;
        }
    }
    KeptPipeline* chosen = idle ? idle : running >= m_mostPipelines ? leastBusy : nullptr;
    if (chosen) {
        ++chosen->calls;
        return {chosen->pipeline, true};
    }
    ++m_started;
    auto pipeline = std::make_shared<ApertiumPipeline>(pipelineCommand(mode));
    m_kept.push_back({mode, pipeline, 1, std::chrono::steady_clock::now()});
    if (!m_reaper.joinable()) {
        m_reaper = std::jthread([this](std::stop_token stop) { reapIdlePipelines(stop); });
    }
    return {std::move(pipeline), false};
}

void ApertiumPacks::giveBack(const std::shared_ptr<ApertiumPipeline>& pipeline) const
{
    std::vector<std::shared_ptr<ApertiumPipeline>> ended;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptPipeline& kept) {
            return kept.pipeline == pipeline;
        });
        if (it == m_kept.end()) {
            return;
        }
        --it->calls;
        it->since = std::chrono::steady_clock::now();
        if (it->calls == 0 && !it->pipeline->usable()) {
            ended.push_back(std::move(it->pipeline));
            m_kept.erase(it);
        }
        // Beyond kMostIdlePipelines idle ones, the one idle longest goes at once.
        std::vector<std::vector<KeptPipeline>::iterator> idle;
        for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
            if (kept->calls == 0) {
                idle.push_back(kept);
            }
        }
        if (idle.size() > kMostIdlePipelines) {
            const auto oldest = *std::min_element(
                idle.begin(), idle.end(), [](auto a, auto b) { return a->since < b->since; });
            ended.push_back(std::move(oldest->pipeline));
            m_kept.erase(oldest);
        }
    }
    // Ended outside the lock: waiting for a group takes a moment.
    endSideBySide(ended);
}

void ApertiumPacks::reapIdlePipelines(std::stop_token stop) const
{
    while (!stop.stop_requested()) {
        std::vector<std::shared_ptr<ApertiumPipeline>> expired;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
            const auto now = std::chrono::steady_clock::now();
            // The idle ones beyond kMaxIdlePipelines, those idle longest, go sooner.
            std::vector<KeptPipeline*> idle;
            for (KeptPipeline& kept : m_kept) {
                if (kept.calls == 0) {
                    idle.push_back(&kept);
                }
            }
            std::sort(idle.begin(), idle.end(), [](const KeptPipeline* a, const KeptPipeline* b) {
                return a->since < b->since;
            });
            for (std::size_t i = 0; i < idle.size(); ++i) {
                const bool isExtra = i + kMaxIdlePipelines < idle.size();
                if (now - idle[i]->since >= (isExtra ? kExtraIdleLifetime : kIdleLifetime)) {
                    expired.push_back(std::move(idle[i]->pipeline));
                }
            }
            std::erase_if(m_kept, [](const KeptPipeline& kept) { return !kept.pipeline; });
        }
        // Ended outside the lock, side by side: waiting for a group takes a moment.
        endSideBySide(expired);
    }
}

std::size_t ApertiumPacks::pipelinesStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

ApertiumPacks::~ApertiumPacks()
{
    if (m_reaper.joinable()) {
        m_reaper.request_stop();
        m_reaper.join();
    }
    // A program that ends waits for its pipelines, all idle: each killed first, then all
    // waited for, which takes some milliseconds where letting each finish took some 25 ms.
    for (KeptPipeline& kept : m_kept) {
        kept.pipeline->killIdle();
    }
    m_kept.clear();
}

std::vector<PackResponse> ApertiumPacks::translate(const std::string& from, const std::string& to,
                                                   const std::vector<PackRequest>& requests,
                                                   std::stop_token stop) const
{
    const Pair* pair = find(from, to);
    if (!pair) {
        throw QuillmoreError::languagePackNeeded(from, to);
    }
    // Each text ends with a line break, which lets the last sentence close; the pipeline adds
    // the NUL that ends it.
    std::vector<std::string> texts;
    texts.reserve(requests.size());
    for (const PackRequest& request : requests) {
        texts.push_back(
            (request.inlineMarks ? markedInStream(request.text) : textInStream(request.text)) +
            "\n");
    }

    std::vector<std::string> answers;
    for (int attempt = 0;; ++attempt) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const auto [pipeline, reused] = takePipeline(pair->mode);
        try {
            answers = pipeline->run(texts, stop);
        } catch (const QuillmoreError&) {
            giveBack(pipeline);
            // A kept pipeline may have ended while it waited (killed, out of memory), or been
            // spent by a call that shared it and was cancelled: one more try on another.
            if ((reused || pipeline->spentByCancel()) && attempt == 0) {
                logFailure(logs::engines, "a kept Apertium pipeline failed, trying a new one",
                           std::current_exception());
                continue;
            }
            logFailure(logs::engines, "Apertium failed", std::current_exception());
            throw;
        } catch (...) {
            giveBack(pipeline);
            throw;
        }
        giveBack(pipeline);
        break;
    }

    std::vector<PackResponse> responses;
    responses.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::string& text = answers[i];
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        responses.push_back({requests[i].clientIdentifier, fromStream(text)});
    }
    return responses;
}

void ApertiumPacks::prepare(const std::string& from, const std::string& to, const PackProgress&,
                            std::stop_token) const
{
    if (!find(from, to)) {
        throw QuillmoreError::unsupportedPair(from, to);
    }
}

} // namespace quillmore
