/*
 * Encodes one picture and blocks of stereo float audio and muxes both into an MP4. open builds the
 * container, the two encoders and a reusable frame for each; start opens the output and writes the
 * header, on which the push calls depend. pushAudio and pushPicture stamp their frame with a time
 * and pass it through encode to drain, which moves finished packets to the muxer. finish sends
 * both encoders a null frame to empty them, then writes the trailer. Impl holds the state; once
 * its error is set, usable() refuses further work.
 */
#include "export/StillImageVideoWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace
{
    juce::String errorText (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof (text));
        return juce::String (text);
    }

    struct CodecDeleter   { void operator() (AVCodecContext* c) const { avcodec_free_context (&c); } };
    struct FrameDeleter   { void operator() (AVFrame* f) const { av_frame_free (&f); } };
    struct PacketDeleter  { void operator() (AVPacket* p) const { av_packet_free (&p); } };
}

struct StillImageVideoWriter::Impl
{
    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> audio, video;
    // Both streams belong to format and are freed with it, so they are plain pointers.
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> audioFrame, picture;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    juce::File file;
    juce::String error;
    // Time stamp of the next audio block in 1/48000 s: 0, 1024, 2048 and so on.
    juce::int64 samplesPushed = 0;
    bool started = false;
    bool finished = false;

    // The output must be closed before the context goes, since avformat_free_context does not
    // close pb. After finish pb is already null, so it is not closed twice. No trailer is written
    // here.
    ~Impl()
    {
        if (format != nullptr)
        {
            if (format->pb != nullptr)
                avio_closep (&format->pb);
            avformat_free_context (format);
        }
    }

    bool fail (const juce::String& what, int code = 0)
    {
        if (error.isEmpty())
            error = code != 0 ? what + ": " + errorText (code) : what;
        return false;
    }

    bool usable() const     { return error.isEmpty() && ! finished; }

    bool check (int code, const char* what)
    {
        return code >= 0 || fail (what, code);
    }

    /** Hands every packet the encoder has ready to the muxer. */
    bool drain (AVCodecContext* codec, AVStream* stream)
    {
        // One frame can yield no packet, one or several. EAGAIN means the encoder wants more
        // input, EOF that it is empty after a null frame; both are normal ends.
        for (;;)
        {
            const int r = avcodec_receive_packet (codec, packet.get());
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return fail ("receiving an encoded packet", r);

            // Writing the header may replace the stream's time base, so encoder ticks have to be
            // converted: 1001 ticks of 1/24000 would become 2002 in a 1/48000 base.
            av_packet_rescale_ts (packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's reference and may hold it back to interleave the
            // two streams by time.
            const int w = av_interleaved_write_frame (format, packet.get());
            av_packet_unref (packet.get());
            if (w < 0)
                return fail ("writing a packet", w);
        }
    }

    // Emptying the encoder after every send leaves it ready to accept the next frame. A null frame
    // starts the final flush.
    bool encode (AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
    {
        return check (avcodec_send_frame (codec, frame), "encoding") && drain (codec, stream);
    }

    bool addAudio()
    {
        const auto* codec = avcodec_find_encoder (AV_CODEC_ID_AAC);
        if (codec == nullptr)
            return fail ("no AAC encoder");

        audio.reset (avcodec_alloc_context3 (codec));
        audioStream = avformat_new_stream (format, nullptr);
        if (audio == nullptr || audioStream == nullptr)
            return fail ("out of memory for the audio stream");

        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = audioSampleRate;
        audio->bit_rate = 192000;
        av_channel_layout_default (&audio->ch_layout, 2);
        audio->time_base = { 1, audioSampleRate };
        // MP4 keeps codec set-up data in its header, not in the packets; the encoder must know
        // this before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        if (! check (avcodec_open2 (audio.get(), codec, nullptr), "opening the AAC encoder"))
            return false;
        // frame_size is known only after opening. pushAudio copies a fixed 1024 floats per
        // channel, so an encoder with another size is refused.
        if (audio->frame_size != audioBlockSize)
            return fail ("the AAC encoder wants frames of " + juce::String (audio->frame_size) + " samples");

        audioStream->time_base = audio->time_base;
        // Copied after opening, when the encoder's extradata exists.
        if (! check (avcodec_parameters_from_context (audioStream->codecpar, audio.get()), "audio stream parameters"))
            return false;

        audioFrame.reset (av_frame_alloc());
        if (audioFrame == nullptr)
            return fail ("out of memory for an audio frame");
        audioFrame->format = audio->sample_fmt;
        audioFrame->nb_samples = audioBlockSize;
        audioFrame->sample_rate = audioSampleRate;
        return check (av_channel_layout_copy (&audioFrame->ch_layout, &audio->ch_layout), "audio channel layout")
            && check (av_frame_get_buffer (audioFrame.get(), 0), "allocating an audio frame");
    }

    bool addVideo (int width, int height)
    {
        const auto* codec = avcodec_find_encoder_by_name ("libx264");
        if (codec == nullptr)
            return fail ("no H.264 encoder (libx264)");

        video.reset (avcodec_alloc_context3 (codec));
        videoStream = avformat_new_stream (format, nullptr);
        if (video == nullptr || videoStream == nullptr)
            return fail ("out of memory for the video stream");

        video->width = width;
        video->height = height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = { 1, videoTimeBase };
        video->framerate = { videoTimeBase, frameDuration };
        // At 24000/1001 pictures a second, 240 pictures are 10.01 s, the longest gap between key
        // frames.
        video->gop_size = 240;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        av_dict_set (&options, "preset", "veryfast", 0);
        av_dict_set (&options, "tune", "stillimage", 0);
        const int r = avcodec_open2 (video.get(), codec, &options);
        // avcodec_open2 leaves options it did not use in the dictionary; freeing it before the
        // result is checked covers the failure path too.
        av_dict_free (&options);
        if (! check (r, "opening the H.264 encoder"))
            return false;

        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        if (! check (avcodec_parameters_from_context (videoStream->codecpar, video.get()), "video stream parameters"))
            return false;

        picture.reset (av_frame_alloc());
        if (picture == nullptr)
            return fail ("out of memory for a picture");
        picture->format = video->pix_fmt;
        picture->width = width;
        picture->height = height;
        return check (av_frame_get_buffer (picture.get(), 0), "allocating a picture");
    }
};

StillImageVideoWriter::StillImageVideoWriter()
    : impl (std::make_unique<Impl>())
{
}

StillImageVideoWriter::~StillImageVideoWriter() = default;

bool StillImageVideoWriter::open (const juce::File& file, int width, int height)
{
    auto& s = *impl;
    if (! s.usable() || s.format != nullptr)
        return s.fail ("the writer is already open");
    // yuv420p stores colour at half size both ways: 1920 x 1080 has 960 x 540 chroma planes, and
    // an odd side could not be halved evenly.
    if (width <= 0 || height <= 0 || (width % 2) != 0 || (height % 2) != 0)
        return s.fail ("the frame size must be even");

    s.file = file;
    // "mp4" sets the container whatever the file's extension; nothing is opened on disk until
    // start.
    if (! s.check (avformat_alloc_output_context2 (&s.format, nullptr, "mp4", file.getFullPathName().toRawUTF8()), "creating the MP4 container"))
        return false;

    s.packet.reset (av_packet_alloc());
    if (s.packet == nullptr)
        return s.fail ("out of memory for a packet");

    return s.addAudio() && s.addVideo (width, height);
}

bool StillImageVideoWriter::setPicture (const juce::Image& source)
{
    auto& s = *impl;
    if (! s.usable() || s.picture == nullptr)
        return s.fail ("no video stream for the picture");
    if (! source.isValid())
        return s.fail ("the picture is empty");

    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);

    // JUCE keeps ARGB as one native-endian 32-bit word per pixel, which is BGRA in memory here.
    auto* scaler = sws_getContext (argb.getWidth(), argb.getHeight(), AV_PIX_FMT_BGRA,
                                   s.picture->width, s.picture->height, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return s.fail ("no picture converter");

    const uint8_t* sourceData[] = { pixels.data, nullptr, nullptr, nullptr };
    const int sourceStride[] = { pixels.lineStride, 0, 0, 0 };
    const int rows = sws_scale (scaler, sourceData, sourceStride, 0, argb.getHeight(), s.picture->data, s.picture->linesize);
    sws_freeContext (scaler);

    return rows == s.picture->height || s.fail ("converting the picture");
}

bool StillImageVideoWriter::start()
{
    auto& s = *impl;
    if (! s.usable() || s.format == nullptr || s.started)
        return s.fail ("the writer is not open");

    if (! s.check (avio_open (&s.format->pb, s.file.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE), "opening the file"))
        return false;
    if (! s.check (avformat_write_header (s.format, nullptr), "writing the MP4 header"))
        return false;

    s.started = true;
    return true;
}

bool StillImageVideoWriter::pushAudio (const float* const* channels)
{
    auto& s = *impl;
    if (! s.usable() || ! s.started)
        return s.fail ("the writer has not started");

    // The encoder may still hold the previous block's buffer; then this moves the frame to a fresh
    // one, so the copy below does not alter queued sound.
    if (! s.check (av_frame_make_writable (s.audioFrame.get()), "preparing an audio frame"))
        return false;
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy (s.audioFrame->data[ch], channels[ch], sizeof (float) * audioBlockSize);

    s.audioFrame->pts = s.samplesPushed;
    s.samplesPushed += audioBlockSize;
    return s.encode (s.audio.get(), s.audioStream, s.audioFrame.get());
}

bool StillImageVideoWriter::pushPicture (juce::int64 pts)
{
    auto& s = *impl;
    if (! s.usable() || ! s.started)
        return s.fail ("the writer has not started");

    // The pixels stay untouched between pushes, so only the time changes. Times must rise from
    // call to call: 0, 1001, 2002.
    s.picture->pts = pts;
    return s.encode (s.video.get(), s.videoStream, s.picture.get());
}

bool StillImageVideoWriter::finish()
{
    auto& s = *impl;
    if (! s.usable() || ! s.started)
        return s.fail ("the writer has not started");

    // Null frames release the pictures and sound the encoders still hold; these packets must reach
    // the muxer before the trailer.
    const bool drained = s.encode (s.audio.get(), s.audioStream, nullptr)
                      && s.encode (s.video.get(), s.videoStream, nullptr);
    if (! drained)
        return false;
    // Writes out packets still waiting for interleaving, then the index of samples that players
    // need.
    if (! s.check (av_write_trailer (s.format), "writing the MP4 trailer"))
        return false;

    // Closing flushes buffered bytes, so a write error can first show up here. pb becomes null
    // either way.
    const int closed = avio_closep (&s.format->pb);
    s.finished = true;
    if (closed < 0)
    {
        s.finished = false;
        return s.fail ("closing the file", closed);
    }
    return true;
}

juce::String StillImageVideoWriter::getError() const
{
    return impl->error;
}
