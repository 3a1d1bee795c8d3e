#include "app/main/preview_widget.h"

#include <immintrin.h>

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/session/app_text.h"

namespace {

// One row of `width` B, G, R pixels to 0xFFRRGGBB words.
void RowToRgb32Scalar(const uint8_t* in, uint32_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 3) out[x] = 0xFF000000u | in[2] << 16 | in[1] << 8 | in[0];
}

// The same, four pixels (12 bytes) a shuffle; the last pixels, whose 16-byte read would
// pass the row's end, go the scalar way.
__attribute__((target("ssse3"))) void RowToRgb32Ssse3(const uint8_t* in, uint32_t* out, int width) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4, in += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle), alpha));
  RowToRgb32Scalar(in, out + x, width - x);
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

}  // namespace

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewWidget::ShowFrame(const uint8_t* bgr, int width, int height, bool bottomUp) {
  if (!bgr || width <= 0 || height <= 0) return;
  QImage frame;
  {
    std::lock_guard<std::mutex> lock(m_PoolLock);
    // An image only the pool still holds can be written; one of the frame's size first.
    QImage* slot = nullptr;
    for (QImage& img : m_Pool) {
      if (img.isNull() || !img.isDetached()) continue;
      if (img.width() == width && img.height() == height) {
        slot = &img;
        break;
      }
      if (!slot) slot = &img;
    }
    if (!slot) {
      for (QImage& img : m_Pool)
        if (img.isNull()) {
          slot = &img;
          break;
        }
    }
    if (!slot) {
      ++m_nDropped;
      return;
    }
    // The screen's own format, so that painting needs no conversion.
    if (slot->width() != width || slot->height() != height || slot->format() != QImage::Format_RGB32)
      *slot = QImage(width, height, QImage::Format_RGB32);
    if (slot->isNull()) return;  // out of memory: the frame is not shown
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = bgr + row * static_cast<size_t>(bottomUp ? height - 1 - y : y);
      auto* out = reinterpret_cast<uint32_t*>(slot->scanLine(y));
      if (kHasSsse3)
        RowToRgb32Ssse3(in, out, width);
      else
        RowToRgb32Scalar(in, out, width);
    }
    frame = *slot;  // shared with the pool until the widget lets it go
  }
  QMetaObject::invokeMethod(this, [this, frame] { TakeFrame(frame); }, Qt::QueuedConnection);
}

bool PreviewWidget::PictureSize(int* width, int* height) const {
  *width = m_nPictureW.load();
  *height = m_nPictureH.load();
  return *width > 0 && *height > 0;
}

void PreviewWidget::resizeEvent(QResizeEvent* event) {
  const qreal ratio = devicePixelRatioF();
  m_nPictureW = static_cast<int>(event->size().width() * ratio);
  m_nPictureH = static_cast<int>(event->size().height() * ratio);
  QWidget::resizeEvent(event);
}

void PreviewWidget::SetView(View view) {
  if (view == m_View) return;
  m_View = view;
  update();
}

QImage PreviewWidget::CurrentImage() const {
  QImage shared = SharedImage();
  QImage own = shared.copy();
  LetGo(shared);
  return own;
}

QImage PreviewWidget::SharedImage() const {
  std::lock_guard<std::mutex> lock(m_ImageLock);
  return m_Image;
}

void PreviewWidget::LetGo(QImage& image) const {
  // The display thread writes a pool image again as soon as only the pool holds it. The
  // UI thread lets its references go under the pool's lock, so that its last reads of the
  // pixels are ordered before that write by the lock itself, not only by the image's
  // reference count (which thread checkers cannot see into the Qt library for).
  std::lock_guard<std::mutex> lock(m_PoolLock);
  image = QImage();
}

int PreviewWidget::DroppedFrames() const {
  std::lock_guard<std::mutex> lock(m_PoolLock);
  return m_nDropped;
}

void PreviewWidget::TakeFrame(const QImage& image) {
  QImage before;
  {
    std::lock_guard<std::mutex> lock(m_ImageLock);
    before = std::exchange(m_Image, image);
  }
  LetGo(before);
  update();
}

QRect PreviewWidget::ImageBox(QSize imageSize) const {
  // The window sizes the picture for the display size; the frame fills it.
  return imageSize.isEmpty() ? QRect() : rect();
}

QRect PreviewWidget::ImageRect() const {
  QImage image = SharedImage();
  const QRect box = image.isNull() ? QRect() : ImageBox(image.size());
  LetGo(image);
  return box;
}

QRgb PreviewWidget::PixelAt(QPoint pos) const {
  QImage image = SharedImage();
  QRgb colour = qRgb(0, 0, 0);
  const QRect box = image.isNull() ? QRect() : ImageBox(image.size());
  if (box.contains(pos) && box.width() > 0 && box.height() > 0) {
    const int x = static_cast<int>(static_cast<int64_t>(pos.x() - box.x()) * image.width() / box.width());
    const int y = static_cast<int>(static_cast<int64_t>(pos.y() - box.y()) * image.height() / box.height());
    colour = image.pixel(std::min(x, image.width() - 1), std::min(y, image.height() - 1));
  }
  LetGo(image);
  return colour;
}

void PreviewWidget::SetRecordingMark(bool on) {
  if (m_bRecordingMark == on) return;
  m_bRecordingMark = on;
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  QImage image = SharedImage();
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (image.isNull()) return;
  PaintImage(p, image);
  LetGo(image);
}

void PreviewWidget::PaintImage(QPainter& p, const QImage& image) {
  const QRect box = ImageBox(image.size());
  if (box.size() == image.size()) {
    p.drawImage(box.topLeft(), image);  // a picture-sized frame: a plain blit
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(box, image);
  }
  if (m_bRecordingMark) {
    const QRect mark(width() * 7 / 8, 0, width() - width() * 7 / 8, height());
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    p.setFont(font);
    p.setPen(Qt::red);
    p.drawText(mark.adjusted(0, 4, -6, 0), Qt::AlignRight | Qt::AlignTop, QString::fromUtf8("●REC"));
  }
  if (m_View != View::kLive) {
    // The last run's picture, or the last one before the frames stopped: greyed and
    // marked, so nobody judges a module on it.
    const bool stopped = m_View == View::kStopped;
    p.fillRect(box, QColor(40, 40, 40, 150));
    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 2.0);
    p.setFont(font);
    p.setPen(stopped ? QColor(255, 220, 0) : QColor(0, 220, 255));
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromUtf8(Tx(stopped ? TextId::kStoppedMark : TextId::kWaitingMark)));
  }
}
