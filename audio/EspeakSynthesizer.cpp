/*
 * Turns queued texts into 16-bit mono samples on one worker thread and passes them to the sink or
 * to a PulseAudio stream. speak() and voices() set m_wanted, which lets run() start eSpeak,
 * publish the voice list and then take texts one at a time. m_mutex guards the queue, the voice
 * list, the flags and m_generation; a text whose generation is out of date is dropped without its
 * finished callback. The synthesis callback reaches the current text's buffer through thread-local
 * pointers that run() sets.
 */
#include "EspeakSynthesizer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "audio/VoiceModule.h"
#include "core/Language.h"

namespace quillmore {
namespace {

// The synthesis callback hands samples to whoever is speaking now.
thread_local std::vector<int16_t>* t_samples = nullptr;
thread_local const std::atomic<bool>* t_abort = nullptr;

// Runs inside espeakSynth on the worker thread, because eSpeak is started in synchronous mode;
// that is why thread-local pointers are enough to find the buffer.
int collect(short* samples, int count, espeak_EVENT*)
{
    if (t_abort && t_abort->load()) {
        return 1; // stop synthesizing
    }
    // eSpeak marks the end of synthesis with a call whose samples are null, so that call must add
    // nothing.
    if (samples && count > 0 && t_samples) {
        t_samples->insert(t_samples->end(), samples, samples + count);
    }
    return 0;
}

struct PulseDeleter {
    const VoiceFunctions* voice;
    void operator()(pa_simple* s) const { voice->simpleFree(s); }
};

} // namespace

bool EspeakSynthesizer::canPlay() const
{
    if (m_sink) {
        return true;
    }
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With an error code, exists() gives false on a failed lookup instead of throwing.
    std::error_code error;
    return runtime && *runtime &&
           std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error);
}

EspeakSynthesizer::EspeakSynthesizer(Sink sink) : m_sink(std::move(sink))
{
    // eSpeak starts on the worker, which owns it, once the first text or the voices are asked
    // for: a window that never speaks loads neither eSpeak nor the sound libraries, and only
    // voices() waits for the list.
    m_worker = std::jthread([this](std::stop_token stop) { run(stop); });
}

EspeakSynthesizer::~EspeakSynthesizer()
{
    // m_worker is the last member, so it is destroyed and joined first, while the mutex, queue and
    // sink it uses still exist.
    m_worker.request_stop();
    m_wake.notify_all();
}

std::vector<SynthesisVoice> EspeakSynthesizer::voices() const
{
    std::unique_lock lock(m_mutex);
    if (!m_wanted) {
        m_wanted = true;
        m_wake.notify_all();
    }
    // The worker and the callers of voices() wait on the same condition variable for different
    // things, so every wake-up is notify_all and each wait checks its own predicate.
    m_wake.wait(lock, [this] { return m_ready; });
    return m_voices;
}

void EspeakSynthesizer::speak(const std::string& text, const SynthesisVoice& voice,
                              std::function<void()> finished)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({text, voice.identifier, std::move(finished)});
        m_wanted = true;
    }
    m_wake.notify_all();
}

void EspeakSynthesizer::stop()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    // Marks the text already taken from the queue as stale: taken at generation 3, it no longer
    // matches once this makes it 4. Neither it nor the cleared texts are reported finished.
    ++m_generation;
    m_abort = true; // cuts the text being synthesized short
}

void EspeakSynthesizer::run(std::stop_token stop)
{
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, stop, [this] { return m_wanted; });
        if (stop.stop_requested()) {
            // Set even though no voices were listed, so that a caller waiting in voices() is
            // released with an empty list.
            m_ready = true;
            m_wake.notify_all();
            return;
        }
    }
    // Without the module there are no voices, and nothing to speak with.
    const VoiceFunctions* voice = voiceFunctions();
    // A positive result is the sample rate, used later for the sink and the stream; zero or less
    // means that eSpeak did not start.
    const int rate = voice ? voice->espeakInitialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0)
                           : EE_INTERNAL_ERROR;
    if (rate > 0) {
        voice->espeakSetSynthCallback(collect);
    }
    {
        std::lock_guard lock(m_mutex);
        if (rate > 0) {
            for (const espeak_VOICE** v = voice->espeakListVoices(nullptr); v && *v; ++v) {
                // languages: a priority byte, then a name, for each language; the first is its own.
                const char* languages = (*v)->languages;
                // An entry holding the byte 5 and then "en" yields "en": the name starts after the
                // priority byte and ends at its own null, so later languages are ignored.
                if (languages && languages[0] && languages[1]) {
                    m_voices.push_back({(*v)->name ? (*v)->name : "", languages + 1,
                                        (*v)->identifier ? (*v)->identifier : ""});
                }
            }
        }
        m_ready = true;
    }
    m_wake.notify_all();
    if (rate <= 0) {
        return;
    }

    std::unique_ptr<pa_simple, PulseDeleter> pulse(nullptr, PulseDeleter{voice});
    bool pulseTried = false;
    t_abort = &m_abort;
    while (!stop.stop_requested()) {
        Item item;
        int generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested()) {
                break;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
            generation = m_generation;
        }
        std::vector<int16_t> samples;
        t_samples = &samples;
        // stop() leaves the flag set; without this reset the next text would be cut off at its
        // first callback.
        m_abort = false;
        voice->espeakSetVoiceByName(item.voice.c_str());
        // The size counts the terminating null as well as the UTF-8 bytes.
        voice->espeakSynth(item.text.c_str(), item.text.size() + 1, 0, POS_CHARACTER, 0,
                           espeakCHARS_UTF8, nullptr, nullptr);
        t_samples = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_generation) {
                continue; // stopped meanwhile: dropped, not finished
            }
        }
        if (m_sink) {
            m_sink(samples.data(), samples.size(), rate);
        } else {
            // One stream serves all texts. It is tried only once, so after a failed connection
            // later texts pass in silence and still report finished.
            if (!pulse && !pulseTried) {
                pulseTried = true;
                const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), 1};
                pulse.reset(voice->simpleNew(nullptr, "Quillmore", PA_STREAM_PLAYBACK, nullptr,
                                             "Translation", &spec, nullptr, nullptr, nullptr));
            }
            // Played in slices, so stop() cuts the speech short.
            constexpr std::size_t kSlice = 2048;
            // 5000 samples go out as 2048, 2048 and 904, with the generation checked before each
            // slice; the flush discards what the server has buffered but not yet played.
            for (std::size_t at = 0; pulse && at < samples.size(); at += kSlice) {
                {
                    std::lock_guard lock(m_mutex);
                    if (generation != m_generation || stop.stop_requested()) {
                        voice->simpleFlush(pulse.get(), nullptr);
                        break;
                    }
                }
                const std::size_t n = std::min(kSlice, samples.size() - at);
                voice->simpleWrite(pulse.get(), samples.data() + at, n * sizeof(int16_t), nullptr);
            }
            if (pulse) {
                // Waits until the server has played what was written, so finished is not called
                // while the text is still sounding.
                voice->simpleDrain(pulse.get(), nullptr);
            }
        }
        bool current = false;
        {
            std::lock_guard lock(m_mutex);
            current = generation == m_generation;
        }
        // Called with m_mutex released, because speak() and stop() lock it and a callback may use
        // either.
        if (current && item.finished) {
            item.finished();
        }
    }
    t_abort = nullptr;
    voice->espeakTerminate();
}

} // namespace quillmore
