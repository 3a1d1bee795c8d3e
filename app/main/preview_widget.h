// PreviewWidget: the live view. The camera session's display thread hands it each frame
// (FrameSink::ShowFrame, any thread), already scaled to the picture's size (PictureSize);
// the widget copies it into an image of its own pool in the screen's pixel format, queues
// it to the UI thread and paints the newest one, which for a picture-sized frame is a
// plain blit. A smaller frame is stretched over the whole picture (the window gives the
// picture the frame's aspect where the display size keeps it). While the
// view is stopped the last picture stays, greyed and marked; while a run waits for frames
// it stays greyed and marked as waiting. No worker thread touches the widget itself.
#pragma once
#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <mutex>

#include "app/session/frame_sink.h"

class QPainter;

class PreviewWidget : public QWidget, public FrameSink {
  Q_OBJECT

 public:
  explicit PreviewWidget(QWidget* parent = nullptr);

  // Any thread. Copies the frame (B, G, R bytes, rows packed; the last row first when
  // bottomUp) and queues it to the widget. When the UI thread has fallen behind so far
  // that every pooled image is still waiting, the frame is dropped.
  void ShowFrame(const uint8_t* bgr, int width, int height, bool bottomUp) override;
  // Any thread: the picture's size in device pixels (false before it has one).
  bool PictureSize(int* width, int* height) const override;
  // What the picture shows: a live view, the last run's picture (greyed, marked
  // "STOPPED") or, while the run goes on, the last picture before frames stopped coming
  // (greyed, marked as waiting for frames).
  enum class View { kLive, kStopped, kWaiting };
  // UI thread.
  void SetView(View view);
  View CurrentView() const { return m_View; }
  void SetStopped(bool stopped) { SetView(stopped ? View::kStopped : View::kLive); }
  bool IsStopped() const { return m_View == View::kStopped; }

  // A copy of the image the widget paints now (null before the first frame): the caller
  // may read it while the display thread writes the next picture.
  QImage CurrentImage() const;
  // Frames dropped because the UI thread was behind.
  int DroppedFrames() const;
  // UI thread: where the current image is painted (empty before the first frame).
  QRect ImageRect() const;
  // UI thread: the colour painted at `pos` (widget coordinates): the image's pixel under
  // it, black around the image and before the first frame.
  QRgb PixelAt(QPoint pos) const;
  // UI thread: the red "●REC" mark over the right eighth of the picture while a video is
  // recorded (painted over the picture, never into the frames).
  void SetRecordingMark(bool on);
  bool RecordingMark() const { return m_bRecordingMark; }

 public slots:
  // UI thread: makes `image` the painted one and schedules a repaint.
  void TakeFrame(const QImage& image);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Where an image of `size` is painted: stretched over the whole widget.
  QRect ImageBox(QSize size) const;
  // The painted image itself, shared with the pool; handed back with LetGo.
  QImage SharedImage() const;
  void LetGo(QImage& image) const;
  void PaintImage(QPainter& p, const QImage& image);

 private:
  mutable std::mutex m_ImageLock;  // guards m_Image
  QImage m_Image;
  bool m_bRecordingMark = false;  // UI thread

  mutable std::mutex m_PoolLock;  // guards the pool and the drop count
  std::array<QImage, 3> m_Pool;
  int m_nDropped = 0;

  std::atomic<int> m_nPictureW{0}, m_nPictureH{0};  // written on the UI thread
  View m_View = View::kStopped;  // UI thread
};
