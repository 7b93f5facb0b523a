/*
 * Turns decoded audio frames of varying formats into G.711 or ADTS-framed AAC records with a
 * continuous clock. Push converts a frame to the encoder's format and collects the samples in a
 * FIFO, from which EncodeFromFifo cuts encoder-sized frames; Drain then packs the encoder's output
 * into m_ready, where Pull fetches it and stamps its time. Open must succeed before anything else,
 * and Finish must follow the last Push to bring out the samples still held in the converter, FIFO
 * and encoder.
 */
#include <algorithm>
#include <array>

#include "tools/synth/Internal.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace synth::detail {

std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Returns false in every case, so a failing function can report and leave in one statement. A null
// error pointer drops the text.
bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The length field is 13 bits wide, counts the 7 header bytes too and is spread over out[3] to
// out[5]. With a 200-byte payload len is 207: its top two bits are 0, out[4] is 207 >> 3 = 25, and
// the low three bits, 7, make out[5] 0xFF.
void MakeAdtsHeader(uint8_t out[7], int profile, int rate, int channels, size_t payloadSize) {
  static constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                 22050, 16000, 12000, 11025, 8000,  7350};
  int index = 15;
  for (size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == rate) index = static_cast<int>(i);
  }
  const size_t len = payloadSize + 7;
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<uint8_t>((profile << 6) | (index << 2) | ((channels >> 2) & 1));
  out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((len >> 11) & 3));
  out[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
  out[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);
  out[6] = 0xFC;
}

AudioEncoder::~AudioEncoder() { av_channel_layout_uninit(&m_swrInLayout); }

bool AudioEncoder::Open(AudioCodec codec, int rate, int channels, int recordMs,
                        std::string* error) {
  m_codec = codec;
  m_rate = rate;
  m_channels = channels;
  if (rate <= 0 || channels < 1 || channels > 2) {
    return SetError(error, "audio needs a positive rate and 1 or 2 channels");
  }
  const AVCodec* enc = nullptr;
  switch (codec) {
    case AudioCodec::MuLaw: enc = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW); break;
    case AudioCodec::ALaw: enc = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW); break;
    case AudioCodec::Aac: enc = avcodec_find_encoder_by_name("aac"); break;
    case AudioCodec::None: return SetError(error, "no audio codec");
  }
  if (!enc) return SetError(error, std::string("no encoder for ") + AudioCodecName(codec));
  m_enc.reset(avcodec_alloc_context3(enc));
  if (!m_enc) return SetError(error, "out of memory");
  m_enc->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  m_enc->sample_rate = rate;
  av_channel_layout_default(&m_enc->ch_layout, channels);
  m_enc->time_base = AVRational{1, rate};
  if (codec == AudioCodec::Aac) {
    // Four bits per sample, capped at 64000 bit/s per channel: 8000 Hz mono gets 32000, while
    // 48000 Hz stereo would need 192000 per channel and gets 2 * 64000 = 128000.
    m_enc->bit_rate = std::min<int64_t>(int64_t{rate} * 4, 64000) * channels;
  }
  const int err = avcodec_open2(m_enc.get(), enc, nullptr);
  if (err < 0) return SetError(error, "cannot open audio encoder: " + AvError(err));
  // AAC dictates its own frame length, so recordMs is ignored for it. For G.711 the length comes
  // from the time: 8000 Hz and 20 ms give 160 samples. The product is taken in 64 bits so that it
  // cannot overflow an int.
  if (codec == AudioCodec::Aac) {
    m_frameSamples = m_enc->frame_size > 0 ? m_enc->frame_size : 1024;
  } else {
    if (recordMs <= 0) return SetError(error, "record length must be positive");
    m_frameSamples = static_cast<int>(int64_t{rate} * recordMs / 1000);
    if (m_frameSamples < 1) return SetError(error, "audio records would be empty");
  }
  // Four frames is just the starting capacity; av_audio_fifo_write enlarges the FIFO when needed.
  m_fifo.reset(av_audio_fifo_alloc(m_enc->sample_fmt, channels, m_frameSamples * 4));
  m_pkt.reset(av_packet_alloc());
  if (!m_fifo || !m_pkt) return SetError(error, "out of memory");
  return true;
}

bool AudioEncoder::Push(const AVFrame* in, std::string* error) {
  // Decoders may leave the channel order unspecified; the converter wants one.
  AVChannelLayout inLayout{};
  if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, in->ch_layout.nb_channels);
  } else {
    av_channel_layout_copy(&inLayout, &in->ch_layout);
  }
  // The converter is kept as long as format, rate and layout stay the same, because it may hold
  // samples between calls that a rebuild would lose.
  const bool same = in->format == m_swrInFormat && in->sample_rate == m_swrInRate &&
                    av_channel_layout_compare(&inLayout, &m_swrInLayout) == 0;
  if (!m_swr || !same) {
    if (m_swr) {
      // A format change mid-stream: keep what the old converter still holds.
      if (!FlushConverter(error)) return av_channel_layout_uninit(&inLayout), false;
    }
    SwrContext* raw = nullptr;
    // FFmpeg 5.1 takes the layouts by non-const pointer.
    int err = swr_alloc_set_opts2(&raw, &m_enc->ch_layout, m_enc->sample_fmt, m_rate, &inLayout,
                                  static_cast<AVSampleFormat>(in->format), in->sample_rate, 0,
                                  nullptr);
    m_swr.reset(raw);
    if (err >= 0) err = swr_init(m_swr.get());
    if (err < 0) {
      av_channel_layout_uninit(&inLayout);
      return SetError(error, "cannot convert audio: " + AvError(err));
    }
    m_swrInFormat = static_cast<AVSampleFormat>(in->format);
    m_swrInRate = in->sample_rate;
    av_channel_layout_uninit(&m_swrInLayout);
    // The struct assignment hands the layout over to m_swrInLayout, so inLayout must not be
    // released on this path. The old layout is freed just before, and the last one in the
    // destructor.
    m_swrInLayout = inLayout;
  } else {
    av_channel_layout_uninit(&inLayout);
  }
  FramePtr out(av_frame_alloc());
  if (!out) return SetError(error, "out of memory");
  out->format = m_enc->sample_fmt;
  out->sample_rate = m_rate;
  av_channel_layout_copy(&out->ch_layout, &m_enc->ch_layout);
  out->nb_samples = swr_get_out_samples(m_swr.get(), in->nb_samples);
  if (out->nb_samples <= 0) return true;
  if (av_frame_get_buffer(out.get(), 0) < 0) return SetError(error, "out of memory");
  const int n = swr_convert(m_swr.get(), out->extended_data, out->nb_samples,
                            const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
  if (n < 0) return SetError(error, "cannot convert audio: " + AvError(n));
  if (n > 0 &&
      av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out->extended_data), n) < n) {
    return SetError(error, "out of memory");
  }
  return EncodeFromFifo(false, error);
}

// Null input makes swr_convert give out its delayed samples. They only reach the FIFO here; Push
// or Finish encodes them afterwards. Without a converter, when nothing was pushed, there is
// nothing to do.
bool AudioEncoder::FlushConverter(std::string* error) {
  if (!m_swr) return true;
  FramePtr out(av_frame_alloc());
  if (!out) return SetError(error, "out of memory");
  out->format = m_enc->sample_fmt;
  out->sample_rate = m_rate;
  av_channel_layout_copy(&out->ch_layout, &m_enc->ch_layout);
  out->nb_samples = std::max(m_frameSamples, swr_get_out_samples(m_swr.get(), 0));
  if (av_frame_get_buffer(out.get(), 0) < 0) return SetError(error, "out of memory");
  const int n = swr_convert(m_swr.get(), out->extended_data, out->nb_samples, nullptr, 0);
  if (n > 0 &&
      av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out->extended_data), n) < n) {
    return SetError(error, "out of memory");
  }
  return true;
}

bool AudioEncoder::Finish(std::string* error) {
  // The flag is set before the work, so a second call does nothing, even after a failure, and the
  // encoder is not flushed twice.
  if (m_finished) return true;
  m_finished = true;
  if (!FlushConverter(error) || !EncodeFromFifo(true, error)) return false;
  const int err = avcodec_send_frame(m_enc.get(), nullptr);
  if (err < 0 && err != AVERROR_EOF) return SetError(error, "audio encoder: " + AvError(err));
  return Drain(error);
}

// Without all, a remainder shorter than a frame waits for the next Push. With 160-sample frames
// and 350 samples queued, two frames go out and 30 samples stay; with all set, these form a short
// last frame.
bool AudioEncoder::EncodeFromFifo(bool all, std::string* error) {
  while (av_audio_fifo_size(m_fifo.get()) >= m_frameSamples ||
         (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
    const int n = std::min(m_frameSamples, av_audio_fifo_size(m_fifo.get()));
    FramePtr frame(av_frame_alloc());
    if (!frame) return SetError(error, "out of memory");
    frame->format = m_enc->sample_fmt;
    frame->sample_rate = m_rate;
    av_channel_layout_copy(&frame->ch_layout, &m_enc->ch_layout);
    frame->nb_samples = n;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return SetError(error, "out of memory");
    av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data), n);
    // The encoder's time base is 1/rate, so a pts is simply the count of samples sent before this
    // frame.
    frame->pts = m_nextSample;
    m_nextSample += n;
    const int err = avcodec_send_frame(m_enc.get(), frame.get());
    if (err < 0) return SetError(error, "audio encoder: " + AvError(err));
    if (!Drain(error)) return false;
  }
  return true;
}

bool AudioEncoder::Drain(std::string* error) {
  for (;;) {
    const int err = avcodec_receive_packet(m_enc.get(), m_pkt.get());
    // Neither is a failure: EAGAIN means the encoder wants more input, EOF that it is fully
    // flushed.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
    if (err < 0) return SetError(error, "audio encoder: " + AvError(err));
    MediaPacket p;
    if (m_codec == AudioCodec::Aac) {
      // Every AAC frame decodes to a whole frame of samples, whatever part of
      // it the encoder counts as content; the clock must follow the decoder.
      p.samples = m_frameSamples;
      p.data.resize(7 + static_cast<size_t>(m_pkt->size));
      MakeAdtsHeader(p.data.data(), 1, m_rate, m_channels, static_cast<size_t>(m_pkt->size));
      std::copy(m_pkt->data, m_pkt->data + m_pkt->size, p.data.begin() + 7);
    } else {
      // G.711 stores one byte per sample and channel, so 320 bytes of stereo are 160 samples.
      p.samples = m_pkt->size / m_channels;
      p.data.assign(m_pkt->data, m_pkt->data + m_pkt->size);
    }
    p.key = true;
    m_ready.push_back(std::move(p));
    av_packet_unref(m_pkt.get());
  }
}

int AudioEncoder::Pull(MediaPacket& out, std::string* /*error*/) {
  if (m_ready.empty()) return 0;
  out = std::move(m_ready.front());
  m_ready.pop_front();
  // Records follow one another without gaps, so a record's time is the
  // number of samples before it, whatever the encoder's own delay.
  out.ms = m_outSample * 1000 / m_rate;
  m_outSample += out.samples;
  return 1;
}

}  // namespace synth::detail
