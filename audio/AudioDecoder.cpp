#include "AudioDecoder.h"

#include <memory>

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
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) {
        throw cannotOpen();
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        throw cannotOpen();
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        throw cannotOpen();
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
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (packet->stream_index == stream &&
            avcodec_send_packet(decoder.get(), packet.get()) == 0) {
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr, 0); // what the resampler still holds
    if (samples.empty()) {
        throw QuillmoreError::badFile("This file has no sound in it.");
    }
    return samples;
}

} // namespace quillmore
