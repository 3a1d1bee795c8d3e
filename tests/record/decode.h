// What a player gets from a recorded file: libavformat reads its packets and libavcodec
// decodes them. Kept: the first decoded picture's planes, the stream's nominal frame rate
// from the sequence header, and the packet and picture counts.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct DecodedFile {
  bool opened = false;
  int packets = 0, keyPackets = 0, pictures = 0, decodeErrors = 0;
  AVRational nominalRate{0, 1};  // the rate the stream's sequence header states
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;  // the first picture, planes packed (4:2:0)
  std::vector<int64_t> pts;      // of every packet, in the stream's time base
  AVRational timeBase{0, 1};
};

inline DecodedFile DecodeFile(const std::string& path) {
  DecodedFile out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int index = -1;
  const AVCodec* codec = nullptr;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 &&
      (index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) >= 0 && codec &&
      (ctx = avcodec_alloc_context3(codec)) &&
      avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0) {
    out.opened = true;
    out.timeBase = fmt->streams[index]->time_base;
    auto take = [&] {
      while (avcodec_receive_frame(ctx, frame) >= 0) {
        if (out.pictures++ == 0) {
          out.width = frame->width;
          out.height = frame->height;
          for (int p = 0; p < 3; ++p) {
            const int w = p ? (frame->width + 1) / 2 : frame->width, h = p ? (frame->height + 1) / 2 : frame->height;
            std::vector<uint8_t>& plane = p == 0 ? out.y : p == 1 ? out.u : out.v;
            plane.resize(static_cast<size_t>(w) * h);
            for (int r = 0; r < h; ++r)
              std::copy(frame->data[p] + static_cast<ptrdiff_t>(r) * frame->linesize[p],
                        frame->data[p] + static_cast<ptrdiff_t>(r) * frame->linesize[p] + w,
                        plane.begin() + static_cast<ptrdiff_t>(r) * w);
          }
        }
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index) {
        ++out.packets;
        if (pkt->flags & AV_PKT_FLAG_KEY) ++out.keyPackets;
        out.pts.push_back(pkt->pts);
        if (avcodec_send_packet(ctx, pkt) < 0) ++out.decodeErrors;
        take();
      }
      av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    out.nominalRate = ctx->framerate;
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return out;
}

// Where the most saturated rows of a picture lie, as a fraction of its height from the
// top: the centre of the band of rows whose colour (chroma distance from grey) is at
// least half the strongest row's.
template <class RowColour>
double ColourRowAt(int height, RowColour rowColour) {
  std::vector<double> rows(static_cast<size_t>(height));
  double best = 0;
  for (int r = 0; r < height; ++r) best = std::max(best, rows[r] = rowColour(r));
  double sum = 0, weight = 0;
  for (int r = 0; r < height; ++r)
    if (rows[r] >= best / 2) {
      sum += r + 0.5;
      weight += 1;
    }
  return weight > 0 ? sum / weight / height : -1;
}

// The same for the first decoded picture (its chroma planes).
inline double DecodedColourRowAt(const DecodedFile& f) {
  const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
  if (f.u.empty()) return -1;
  return ColourRowAt(ch, [&](int r) {
    double s = 0;
    for (int x = 0; x < cw; ++x)
      s += std::abs(f.u[static_cast<size_t>(r) * cw + x] - 128) + std::abs(f.v[static_cast<size_t>(r) * cw + x] - 128);
    return s / cw;
  });
}

// The same for an upright B, G, R picture.
inline double PictureColourRowAt(const std::vector<uint8_t>& bgr, int w, int h) {
  return ColourRowAt(h, [&](int r) {
    double s = 0;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &bgr[(static_cast<size_t>(r) * w + x) * 3];
      s += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    }
    return s / w;
  });
}
