// ImageSaver: SAVE's grabs and files. With the live view's threads stopped it grabs fresh
// frames in the sensor's own format on the UI thread; everything after the grab (the SDK's
// conversion to RGB24, raw unpacking, BMP and JPEG encoding, the writes) is done on the
// saver's own writer thread, so the live view starts again as soon as the grabs are done.
// The writer's SDK conversions may run beside the display thread's: the SDK's image
// pipeline takes its own lock.
//
// Two ways of saving, chosen by the save settings: an automatic save of m_Savecount frames
// into the SaveImage folder beside the program (created when missing), named
// "P%02d%02d%02d%02d%02d--%d" from the month, day and time of the save and the frame's
// number, with a "-2", "-3" … suffix only when such a file exists already (files are
// created exclusively); or one frame through the file dialog's chosen name.
//
// Messages ("failed to save!", "Memory allocate error!", "can't create file") go to the
// reporter, which may be called from the writer thread. Each failure is also written to
// the log at once, on the thread that meets it, with the picture's file name and the
// cause, so that it is told even when no window is left to show the message (a close that
// did not wait for the writer).
#pragma once
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/save/raw_file.h"
#include "app/session/live_view_host.h"
#include "app/session/zq_sdk.h"

class ImageSaver {
 public:
  using Reporter = std::function<void(const std::string& text)>;  // any thread
  using Clock = std::function<std::tm()>;                           // local time
  using Logger = std::function<void(const std::string& line)>;      // any thread; stderr when empty
  // The file dialog: the chosen path and the filter entry (1 .. 9); false when cancelled.
  using Chooser = std::function<bool(const std::string& proposedName, std::string* path, int* filterIndex)>;

  ImageSaver(ZqSdk& sdk, Reporter report, Clock clock = {}, Logger log = {});
  ~ImageSaver();  // writes what is queued, then ends the writer thread
  ImageSaver(const ImageSaver&) = delete;
  ImageSaver& operator=(const ImageSaver&) = delete;

  // SAVE's step: SaveImages when setup.saveEnable, else SaveImageDialog.
  int Save(const SaveSetup& setup, const Chooser& choose);
  // 0 when the save's buffers cannot be had, else 1 (whatever was written).
  int SaveImages(const SaveSetup& setup);
  int SaveImageDialog(const SaveSetup& setup, const Chooser& choose);

  // Waits until every queued file is written; false after `ms` with files still queued.
  bool WaitIdle(uint32_t ms);
  // Holds the writer before it takes the next file (true) or lets it go on; for tests
  // that stand in for a slow disk.
  void HoldWriter(bool hold);
  // The automatic save's folder, ending in '/'.
  static std::string Folder();
  // "P%02d%02d%02d%02d%02d" of month, day, hour, minute and second.
  static std::string BaseName(const std::tm& t);

  // The file dialog's filter list, and the extension and raw variant of an entry (1 .. 9).
  static const char* FilterList();
  static bool FilterEntry(int index, std::string* extension, RawVariant* variant);

  static constexpr int kGrabAttempts = 10;
  static constexpr size_t kMaxQueued = 2;       // frames waiting for the writer
  static constexpr uint32_t kQueueWaitMs = 60000;

 private:
  // A grab buffer from calloc: its pages are zero without being written first, so a
  // full-size buffer costs the UI thread almost nothing until the grab fills it.
  struct FrameBuffer {
    struct Free {
      void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    size_t size = 0;
  };
  enum class JobKind : uint8_t { kBmp, kJpeg, kRaw, kTransform };
  struct Job {
    std::string path;  // for an automatic save: without the extension (made unique)
    std::string extension;
    bool unique = false;
    JobKind kind = JobKind::kRaw;
    bool dialog = false;
    RawVariant variant = RawVariant::kPlain;
    SaveSetup setup;
    ZqFrameInfo info{};
    uint32_t grabbed = 0;
    FrameBuffer grab;
  };

  static bool Allocate(const SaveSetup& s, FrameBuffer* b);
  bool Grab(const SaveSetup& s, uint8_t* buffer, size_t capacity, uint32_t* grabbed, ZqFrameInfo* info);
  // Fills the job's kind from its file name (the extension decides) and the type; false
  // when nothing is to be written.
  static bool Classify(Job* job);
  // The SDK's conversion of the grab to RGB24 (writer thread); false when the SDK refused.
  bool ToPicture(const Job& job, uint8_t* rgb);
  void Enqueue(Job&& job);
  // A failure: the log line names `picture` (empty: none chosen yet) and the cause, and
  // the reporter gets `message`.
  void Fail(const std::string& message, const std::string& picture, const std::string& cause);
  static std::string PictureOf(const Job& job) { return job.path + job.extension; }
  void WriterThread();
  void Write(Job& job);

  ZqSdk& m_Sdk;
  Reporter m_Report;
  Clock m_Clock;
  Logger m_Log;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<Job> m_Queue;
  bool m_bWriting = false;
  bool m_bStop = false;
  bool m_bHold = false;
  std::vector<uint8_t> m_Scratch;  // writer thread only
  std::thread m_Writer;
};
