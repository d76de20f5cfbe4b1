// Small Ogg Vorbis streams made with the codec's own encoder (libvorbisenc): any samples for the
// Launcher's sound maker (launcher/product/sounds/, run at build time), and a sine tone of a given
// length, rate and channel count that the tests of both programs' Ogg decoding feed them. Header
// only; its users link libvorbisenc.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace Shared::Ogg {

// `frames` sample frames of `channels` channels at `rate` Hz, each sample (-1 to 1) from
// `sample`, in the logical stream `serial`, at the encoder's `quality` (-0.1 to 1).
inline std::string EncodeOggSamples(int channels, long rate, long frames,
                                    const std::function<float(long frame, int channel)>& sample,
                                    int serial = 1, float quality = 0.4f) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) return {};
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  std::string out;
  auto flush = [&](bool all) {
    ogg_page page;
    while (all ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
      out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
  };
  ogg_packet header;
  ogg_packet commentPacket;
  ogg_packet codebook;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebook);
  flush(true);
  const long chunk = 1024;
  long done = 0;
  for (;;) {
    const long count = std::min(chunk, frames - done);
    if (count > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (long i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
          buffer[c][i] = sample(done + i, c);
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      done += count;
    } else {
      vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        flush(false);
      }
    }
    if (count <= 0) break;
  }
  flush(true);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// A sine tone: `frames` sample frames, `channels` channels at `rate` Hz, in the logical stream
// `serial` (concatenate two to chain them).
inline std::string EncodeOgg(int channels, long rate, long frames, int serial = 1) {
  return EncodeOggSamples(
      channels, rate, frames,
      [](long frame, int channel) {
        return 0.5f * static_cast<float>(std::sin(frame * 0.05 * (channel + 1)));
      },
      serial);
}

}  // namespace Shared::Ogg
