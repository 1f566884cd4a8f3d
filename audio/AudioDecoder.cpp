#include "AudioDecoder.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "core/QuillmoreError.h"
#include "models/SpeechModel.h"

namespace quillmore {
namespace {

QuillmoreError cannotOpen()
{
    return QuillmoreError::badFile(
        "We couldn't open the sound in this file. Try an MP3, M4A or MP4.");
}

QuillmoreError damaged()
{
    return QuillmoreError::badFile("We couldn't read the sound in this file. It may be damaged.");
}

// A name that promises sound or video: when such a file cannot be read, it is damaged rather
// than of a kind we do not know.
bool namedAsMedia(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    static const char* const kKnown[] = {".mp3",  ".m4a", ".mp4", ".m4v",  ".aac",  ".wav",
                                         ".flac", ".ogg", ".oga", ".opus", ".webm", ".mkv",
                                         ".mka",  ".mov", ".avi", ".wma",  ".wmv",  ".aiff",
                                         ".aif",  ".3gp", ".amr", ".mpg",  ".mpeg", ".ts"};
    return std::any_of(std::begin(kKnown), std::end(kKnown),
                       [&](const char* known) { return extension == known; });
}

// Whether the file holds a moving picture (a cover picture of a song does not count).
bool hasVideo(const AVFormatContext& format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return true;
        }
    }
    return false;
}

int interrupted(void* stop)
{
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

// The sound of one file as it is decoded: packet after packet, resampled into `m_pending`
// until a read has what it asks for.
class FfmpegSound final : public SoundStream {
public:
    FfmpegSound(const std::filesystem::path& path, std::stop_token stop) : m_stop(std::move(stop))
    {
        av_log_set_level(AV_LOG_QUIET); // the library's own chatter stays off the terminal
        AVFormatContext* rawFormat = avformat_alloc_context();
        if (!rawFormat) {
            throw std::bad_alloc();
        }
        rawFormat->interrupt_callback = {interrupted, &m_stop}; // a slow read stops with the job
        if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) {
            // (the context is freed on failure)
            throwIfStopped();
            throw namedAsMedia(path) ? damaged() : cannotOpen();
        }
        m_format.reset(rawFormat);
        if (avformat_find_stream_info(m_format.get(), nullptr) < 0) {
            throwIfStopped();
            throw damaged();
        }
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream == AVERROR_STREAM_NOT_FOUND) {
            if (hasVideo(*m_format)) {
                throw QuillmoreError::badFile("This video has no sound.");
            }
            throw namedAsMedia(path) ? damaged() : cannotOpen();
        }
        if (m_stream < 0 || !codec) {
            throw cannotOpen(); // a sound we have no decoder for
        }
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder ||
            avcodec_parameters_to_context(m_decoder.get(), m_format->streams[m_stream]->codecpar) <
                0 ||
            avcodec_open2(m_decoder.get(), codec, nullptr) < 0) {
            throw cannotOpen();
        }
        if (!resampleFrom(m_decoder->ch_layout, m_decoder->sample_fmt, m_decoder->sample_rate)) {
            throw cannotOpen();
        }
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_frame || !m_packet) {
            throw std::bad_alloc();
        }
        if (m_format->duration > 0) {
            m_seconds = double(m_format->duration) / AV_TIME_BASE;
        }
        // Decoded as far as the first sound, so that a file without any fails here.
        while (m_pending.empty() && !m_ended) {
            decodeMore();
        }
        if (m_pending.empty()) {
            throw m_refused > 0 ? damaged()
                                : QuillmoreError::badFile("This file has no sound in it.");
        }
    }

    std::size_t read(float* out, std::size_t count) override
    {
        while (m_pending.size() < count && !m_ended) {
            decodeMore();
        }
        const std::size_t n = std::min(count, m_pending.size());
        std::copy_n(m_pending.begin(), n, out);
        // What was read goes, so that only the packets of one read are ever held.
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
        return n;
    }

    double estimatedSeconds() const override { return m_seconds; }

    ~FfmpegSound() override { av_channel_layout_uninit(&m_inLayout); }
    FfmpegSound(const FfmpegSound&) = delete;
    FfmpegSound& operator=(const FfmpegSound&) = delete;

private:
    // Sets the resampler up for samples of this layout, format and rate; false (and the
    // resampler as it was) when it cannot take them.
    bool resampleFrom(const AVChannelLayout& layout, int format, int rate)
    {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout copy{};
        if (av_channel_layout_copy(&copy, &layout) < 0) {
            return false;
        }
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, SpeechModel::kSampleRate, &copy,
                                AVSampleFormat(format), rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&copy);
            return false;
        }
        m_resampler.reset(raw);
        av_channel_layout_uninit(&m_inLayout);
        m_inLayout = copy;
        m_inFormat = format;
        m_inRate = rate;
        return true;
    }

    // A stream may change its channels, rate or sample format from one frame to the next (each
    // MP3 frame says its own): the resampler follows, after giving out what it still holds, as
    // samples of another layout would be read as this one's (a mono frame has no second plane).
    bool followFrame(const AVFrame& frame)
    {
        if (frame.format == m_inFormat && frame.sample_rate == m_inRate &&
            av_channel_layout_compare(&frame.ch_layout, &m_inLayout) == 0) {
            return true;
        }
        convert(nullptr, 0);
        return resampleFrom(frame.ch_layout, frame.format, frame.sample_rate);
    }

    void throwIfStopped() const
    {
        if (m_stop.stop_requested()) {
            throw Cancelled();
        }
    }

    void convert(const uint8_t** input, int count)
    {
        const int room = swr_get_out_samples(m_resampler.get(), count);
        if (room <= 0) {
            return;
        }
        const std::size_t at = m_pending.size();
        m_pending.resize(at + std::size_t(room));
        auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + at);
        const int made = swr_convert(m_resampler.get(), &out, room, input, count);
        m_pending.resize(at + std::size_t(std::max(made, 0)));
    }

    // Packets the decoder refuses are counted: a file whose every packet fails is damaged,
    // one with a few bad packets is heard as far as it goes.
    void drain()
    {
        for (;;) {
            const int got = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            if (got < 0) {
                ++m_refused;
                return;
            }
            if (followFrame(*m_frame)) {
                convert(const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
            } else {
                ++m_refused; // samples the resampler cannot take
            }
            av_frame_unref(m_frame.get());
        }
    }

    // One packet further, or the end: the decoder and the resampler give what they still hold.
    void decodeMore()
    {
        throwIfStopped();
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read >= 0) {
            if (m_packet->stream_index == m_stream) {
                if (avcodec_send_packet(m_decoder.get(), m_packet.get()) == 0) {
                    drain();
                } else {
                    ++m_refused;
                }
            }
            av_packet_unref(m_packet.get());
            return;
        }
        throwIfStopped();
        if (read != AVERROR_EOF) {
            ++m_refused; // the container broke off
        }
        avcodec_send_packet(m_decoder.get(), nullptr);
        drain();
        convert(nullptr, 0);
        m_ended = true;
    }

    std::stop_token m_stop; // the interrupt hook's, at a fixed address
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_decoder;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    AVChannelLayout m_inLayout{}; // what the resampler takes
    int m_inFormat = -1;
    int m_inRate = 0;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<AVPacket, PacketFreer> m_packet;
    int m_stream = -1;
    std::vector<float> m_pending;
    std::size_t m_refused = 0;
    bool m_ended = false;
    double m_seconds = 0;
};

std::unique_ptr<SoundStream> openAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    return std::make_unique<FfmpegSound>(path, std::move(stop));
}

std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    const auto sound = openAudioFile(path, stop);
    std::vector<float> samples;
    // Room for the whole at once: growing by doubling would briefly hold it twice. The length
    // is what the file claims (an MP3's frame count, a WAV's data size), so room is made only
    // for as long as its bytes could last at the fewest bytes a second a speech codec spends
    // (Codec 2, 700 bit/s); a longer sound still fits, by growing.
    constexpr double kFewestBytesPerSecond = 80;
    std::error_code sizeError;
    const auto fileBytes = std::filesystem::file_size(path, sizeError);
    if (sound->estimatedSeconds() > 0 && !sizeError) {
        const double seconds =
            std::min(sound->estimatedSeconds(), double(fileBytes) / kFewestBytesPerSecond);
        samples.reserve(std::size_t(seconds * SpeechModel::kSampleRate) + 4096);
    }
    std::vector<float> block(std::size_t{1} << 16);
    while (const std::size_t n = sound->read(block.data(), block.size())) {
        samples.insert(samples.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
    }
    return samples;
}

} // namespace quillmore
