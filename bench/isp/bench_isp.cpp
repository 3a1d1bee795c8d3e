// Demosaic and unpack throughput on a full-size frame beside OpenCV and memcpy, and
// the accuracy of the demosaic methods on a rendered chart of known colours.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZqccmKit.h"
#include "driver/isp/imgp_sse.h"

namespace {

constexpr int kWidth = 4208, kHeight = 3120;
constexpr size_t kSlack = 4096;
constexpr int kRounds = 12;

// Best time of several rounds, in seconds.
double BestOf(const std::function<void()>& fn) {
  fn();  // warm caches and pages
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

double Mpps(double seconds) { return kWidth * static_cast<double>(kHeight) / seconds / 1e6; }

// A chart of known colour, band-limited so the mosaic can carry it: grey steps,
// colour patches, a soft slanted edge between two colours, and a tinted grating whose
// frequency rises to 0.12 cycles a pixel. Bytes B, G, R.
std::vector<uint8_t> RenderChart(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  const int patches[6][3] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 210},
                             {230, 200, 50}, {60, 190, 200}, {180, 70, 170}};
  // Blend factor across a boundary, a ramp of about two pixels.
  auto ramp = [](double d) { return std::min(1.0, std::max(0.0, 0.5 + d / 2.0)); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double r, g, b;
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      if (v < 0.25) {  // grey steps
        const double step = u * 8;
        const double t = ramp((step - std::floor(step)) * w / 8.0 - 1.0);
        const double lo = 20 + 215 * std::floor(step) / 8, hi = 20 + 215 * (std::floor(step) + 1) / 8;
        r = g = b = lo + (hi - lo) * std::min(1.0, t);
      } else if (v < 0.5) {  // colour patches
        const int* p = patches[std::min(5, static_cast<int>(u * 6))];
        r = p[0], g = p[1], b = p[2];
      } else if (u < 0.5) {  // soft slanted edge between two colours
        const double t = ramp((x - w * 0.25) * 0.98 + (y - h * 0.75) * 0.2);
        r = 40 + 180 * t, g = 50 + 160 * t, b = 70 + 120 * t;
      } else {  // grating of rising frequency, tinted
        const double f = 0.01 + 0.11 * (u - 0.5) * 2;
        const double s = 0.5 + 0.5 * std::sin(2 * M_PI * f * (x + 0.3 * y));
        r = 30 + 200 * s, g = 40 + 170 * s, b = 60 + 120 * s;
      }
      uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<uint8_t>(b + 0.5), px[1] = static_cast<uint8_t>(g + 0.5);
      px[2] = static_cast<uint8_t>(r + 0.5);
    }
  }
  return rgb;
}

// Samples the chart through an RGGB mosaic.
std::vector<uint8_t> Mosaic(const std::vector<uint8_t>& rgb, int w, int h, size_t slack) {
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h + slack);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int color = BayerSiteColor(0, x, y);  // 0 red, 1 green, 2 blue
      raw[static_cast<size_t>(y) * w + x] = rgb[(static_cast<size_t>(y) * w + x) * 3 + (2 - color)];
    }
  }
  return raw;
}

// PSNR over the pixels at least `margin` away from the edge; bpp 3 or 4.
double Psnr(const std::vector<uint8_t>& truth, const uint8_t* out, int bpp, int w, int h, int margin) {
  double sum = 0;
  size_t n = 0;
  for (int y = margin; y < h - margin; ++y) {
    for (int x = margin; x < w - margin; ++x) {
      for (int k = 0; k < 3; ++k) {
        const double d = static_cast<double>(truth[(static_cast<size_t>(y) * w + x) * 3 + k]) -
                         out[(static_cast<size_t>(y) * w + x) * bpp + k];
        sum += d * d;
        ++n;
      }
    }
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main() {
  ImgpSSE engine;
  if (!engine.m_bSse3) {
    std::printf("bench_isp: this processor has no SSE3; the vector kernels cannot run\n");
    return 0;
  }
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint8_t> chart = RenderChart(kWidth, kHeight);
  std::vector<uint8_t> bayer = Mosaic(chart, kWidth, kHeight, kSlack);
  std::vector<uint8_t> rgb32(pixels * 4 + kSlack), rgb24(pixels * 3 + kSlack);

  std::printf("Frame %dx%d, 8-bit Bayer RGGB, best of %d rounds, one thread unless noted\n",
              kWidth, kHeight, kRounds);

  // Demosaic, method 0, vector form, against OpenCV's bilinear for the same order.
  engine.m_nBayerOrder = 0;
  engine.m_nMethod = 0;
  const double ours = BestOf([&] { engine.DemosaicRgb32(bayer.data(), rgb32.data(), kWidth, kHeight); });
  const double ours24 = BestOf([&] {
    engine.DemosaicRgb32(bayer.data(), rgb32.data(), kWidth, kHeight);
    engine.Rgb32ToRgb24(rgb24.data(), kHeight, rgb32.data(), kWidth);
  });
  const cv::Mat cvSrc(kHeight, kWidth, CV_8UC1, bayer.data());
  cv::Mat cvDst(kHeight, kWidth, CV_8UC3);
  const int cvThreads = cv::getNumThreads();
  cv::setNumThreads(1);
  const double cv1 = BestOf([&] { cv::cvtColor(cvSrc, cvDst, cv::COLOR_BayerBG2BGR); });
  cv::setNumThreads(cvThreads);
  const double cvN = BestOf([&] { cv::cvtColor(cvSrc, cvDst, cv::COLOR_BayerBG2BGR); });

  // Same order check: our bilinear and OpenCV's agree closely inside the frame.
  double diff = 0;
  size_t count = 0;
  for (int y = 2; y < kHeight - 2; y += 7) {
    for (int x = 2; x < kWidth - 2; x += 5) {
      for (int k = 0; k < 3; ++k) {
        diff += std::abs(rgb32[(static_cast<size_t>(y) * kWidth + x) * 4 + k] -
                         cvDst.ptr<uint8_t>(y)[x * 3 + k]);
        ++count;
      }
    }
  }

  std::printf("\nDemosaic, bilinear (method 0)\n");
  std::printf("  %-44s %9.1f MP/s\n", "ours, vector, to B,G,R,0", Mpps(ours));
  std::printf("  %-44s %9.1f MP/s\n", "ours, vector, to B,G,R,0 then to B,G,R", Mpps(ours24));
  std::printf("  %-44s %9.1f MP/s\n", "OpenCV cvtColor BayerBG2BGR, 1 thread", Mpps(cv1));
  std::printf("  %-44s %9.1f MP/s\n", "OpenCV cvtColor BayerBG2BGR, its threads", Mpps(cvN));
  std::printf("  ratio ours / OpenCV (1 thread): %.2f   (ours / OpenCV with %d threads: %.2f)\n",
              cv1 / ours, cvThreads, cvN / ours);
  std::printf("  mean |ours - OpenCV| over the interior: %.3f levels (same Bayer order)\n",
              diff / static_cast<double>(count));

  // MIPI RAW10 unpack against memcpy of the same packed bytes.
  const size_t packedBytes = pixels * 5 / 4;
  std::vector<uint8_t> packed(packedBytes + kSlack), copy(packedBytes + kSlack), unpacked(pixels + kSlack);
  for (size_t i = 0; i < packedBytes; ++i) packed[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  const double unpack = BestOf([&] { engine.UnpackMipi10(unpacked.data(), kWidth, packed.data(), kHeight); });
  const double memcpyTime = BestOf([&] { std::memcpy(copy.data(), packed.data(), packedBytes); });
  std::printf("\nMIPI RAW10 unpack (%zu packed bytes)\n", packedBytes);
  std::printf("  %-44s %9.1f MP/s\n", "ours, UnpackMipi10", Mpps(unpack));
  std::printf("  %-44s %9.1f MP/s\n", "memcpy of the packed bytes", Mpps(memcpyTime));
  std::printf("  ratio ours / memcpy: %.2f\n", memcpyTime / unpack);

  // Accuracy on the chart: every method against the true colours.
  const int pw = 1024, ph = 768, margin = 4;
  std::vector<uint8_t> truth = RenderChart(pw, ph);
  std::vector<uint8_t> small = Mosaic(truth, pw, ph, kSlack);
  std::vector<uint8_t> out32(static_cast<size_t>(pw) * ph * 4 + kSlack), out24(static_cast<size_t>(pw) * ph * 3 + kSlack);
  std::printf("\nPSNR against the true colours of a %dx%d rendered chart (%d-pixel margin)\n", pw, ph, margin);
  for (int method = 0; method <= 2; ++method) {
    engine.m_nMethod = method;
    engine.DemosaicRgb32(small.data(), out32.data(), pw, ph);
    const double v = Psnr(truth, out32.data(), 4, pw, ph, margin);
    engine.DemosaicRgb24(small.data(), out24.data(), pw, ph);
    const double s = Psnr(truth, out24.data(), 3, pw, ph, margin);
    std::printf("  method %d: vector %6.2f dB   scalar %6.2f dB\n", method, v, s);
  }
  const KitImage ks{KIT_SAMPLE_8, 1, pw, ph, small.data(), 0, 0, pw, ph};
  const KitImage kd{KIT_SAMPLE_8, 3, pw, ph, out24.data(), 0, 0, pw, ph};
  bayer2rgbSharpRoi(ks, kd, KIT_BAYER_RGGB);
  std::printf("  kit edge-directed demosaic: %6.2f dB\n", Psnr(truth, out24.data(), 3, pw, ph, margin));
  const cv::Mat ps(ph, pw, CV_8UC1, small.data());
  cv::Mat pd;
  cv::cvtColor(ps, pd, cv::COLOR_BayerBG2BGR);
  std::printf("  OpenCV bilinear:            %6.2f dB\n", Psnr(truth, pd.data, 3, pw, ph, margin));
  return 0;
}
