#include "AudioDecoder.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <new>
#include <string>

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
    static const char* const kKnown[] = {".mp3", ".m4a", ".mp4", ".m4v", ".aac", ".wav",
                                         ".flac", ".ogg", ".oga", ".opus", ".webm", ".mkv",
                                         ".mka", ".mov", ".avi", ".wma", ".wmv", ".aiff",
                                         ".aif", ".3gp", ".amr", ".mpg", ".mpeg", ".ts"};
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

std::vector<float> decodeAudioFile(const std::filesystem::path& path, std::stop_token stop)
{
    av_log_set_level(AV_LOG_QUIET); // the library's own chatter stays off the terminal
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat) {
        throw std::bad_alloc();
    }
    rawFormat->interrupt_callback = {interrupted, &stop}; // a slow read stops with the job
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) {
        // (the context is freed on failure)
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        throw namedAsMedia(path) ? damaged() : cannotOpen();
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        throw damaged();
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) {
        if (hasVideo(*format)) {
            throw QuillmoreError::badFile("This video has no sound.");
        }
        throw namedAsMedia(path) ? damaged() : cannotOpen();
    }
    if (stream < 0 || !codec) {
        throw cannotOpen(); // a sound we have no decoder for
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw cannotOpen();
    }

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawResampler = nullptr;
    if (swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_FLT, SpeechModel::kSampleRate,
                            &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(rawResampler) < 0) {
        swr_free(&rawResampler);
        throw cannotOpen();
    }
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());

    std::vector<float> samples;
    const auto convert = [&](const uint8_t** input, int count) {
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room <= 0) {
            return;
        }
        const std::size_t at = samples.size();
        samples.resize(at + std::size_t(room));
        auto* out = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int made = swr_convert(resampler.get(), &out, room, input, count);
        samples.resize(at + std::size_t(std::max(made, 0)));
    };
    // Packets the decoder refused: a file whose every packet fails is damaged, one with a few
    // bad packets is heard as far as it goes.
    std::size_t refused = 0;
    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            if (got < 0) {
                ++refused;
                return;
            }
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    int read = 0;
    while ((read = av_read_frame(format.get(), packet.get())) >= 0) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (packet->stream_index == stream) {
            if (avcodec_send_packet(decoder.get(), packet.get()) == 0) {
                drain();
            } else {
                ++refused;
            }
        }
        av_packet_unref(packet.get());
    }
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (read != AVERROR_EOF) {
        ++refused; // the container broke off
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr, 0); // what the resampler still holds
    if (samples.empty()) {
        throw refused > 0 ? damaged() : QuillmoreError::badFile("This file has no sound in it.");
    }
    return samples;
}

} // namespace quillmore
