#include "app/main/preview_widget.h"

#include <QMetaObject>
#include <QPainter>
#include <cstring>

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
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
    if (slot->width() != width || slot->height() != height || slot->format() != QImage::Format_BGR888)
      *slot = QImage(width, height, QImage::Format_BGR888);
    if (slot->isNull()) return;  // out of memory: the frame is not shown
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
      memcpy(slot->scanLine(y), bgr + row * static_cast<size_t>(bottomUp ? height - 1 - y : y), row);
    frame = *slot;  // shared with the pool until the widget lets it go
  }
  QMetaObject::invokeMethod(this, [this, frame] { TakeFrame(frame); }, Qt::QueuedConnection);
}

QImage PreviewWidget::CurrentImage() const {
  std::lock_guard<std::mutex> lock(m_ImageLock);
  return m_Image;
}

int PreviewWidget::DroppedFrames() const {
  std::lock_guard<std::mutex> lock(m_PoolLock);
  return m_nDropped;
}

void PreviewWidget::TakeFrame(const QImage& image) {
  {
    std::lock_guard<std::mutex> lock(m_ImageLock);
    m_Image = image;
  }
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  const QImage image = CurrentImage();
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (image.isNull()) return;
  QSize target = image.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect box((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(box, image);
}
