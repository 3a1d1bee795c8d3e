/*
 * Grabs frames from the board through the SDK on the calling thread and hands each one, as a Job,
 * to a single writer thread that converts and writes it, so the caller never waits for the disk
 * beyond a full queue. Save picks one of two paths: the automatic save (SaveImages) grabs
 * saveCount frames named from the clock into Folder(), and the dialog save (SaveImageDialog) grabs
 * one frame and then asks the chooser for a path. Classify decides each job's JobKind from its
 * file ending, Enqueue bounds the queue, and WriterThread passes each job to Write, which picks
 * the conversion by kind. Every fault ends in Fail or in Write's own message: the full line goes
 * to the logger and only the short message goes to the reporter.
 */
#include "app/save/image_saver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/save/picture_files.h"
#include "app/session/frame_format.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace {

// Grab caps each grab at the buffer's capacity, so this slack is the most a board may send beyond
// a full RGB24 picture.
constexpr size_t kGrabSlack = 1048576;  // the grab buffer's room beyond w × h × 3

// The causes the log gives.
std::string NoFrame() { return "no frame from the board in " + std::to_string(ImageSaver::kGrabAttempts) + " grabs"; }
constexpr char kNotConverted[] = "the frame could not be converted (the board or its SDK refused)";

// ToPicture treats these types as YUV: the automatic save never sends them to DataToRGB24, and
// without skipIsp the dialog save converts them with Yuv422ToRgb24.
bool YuvType(int type) { return type == 2 || type == 5 || type == 8 || type == 9 || type == 10; }

// The default clock: localtime_r fills the zeroed tm with local time without sharing localtime's
// static result between threads.
std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Only ASCII capitals change; every other byte, UTF-8 included, is kept as it is.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The last four characters of the file name, lower-cased.
std::string Tail4(const std::string& path) { return Lower(path.size() >= 4 ? path.substr(path.size() - 4) : path); }

// Only a dot after the last slash counts: "dir.v/name" has no extension, while "a/.b" and
// "name.raw" have one.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

struct FilterInfo {
  const char* extension;
  RawVariant variant;
};
// Indexed by the dialog's 1-based filter index minus one, in FilterList's order: for example,
// filter 5 (MipiRaw10) gives ".raw" with k10Packed.
constexpr FilterInfo kFilters[] = {
    {".bmp", RawVariant::kPlain},     {".jpg", RawVariant::kPlain},      {".raw", RawVariant::kPlain},
    {".raw", RawVariant::k10To16},    {".raw", RawVariant::k10Packed},   {".raw", RawVariant::k12To16},
    {".raw", RawVariant::k12Packed},  {".raw", RawVariant::k14To16},     {".raw", RawVariant::k16Swapped},
};

// The automatic save's kinds (m_SaveType 0 .. 6).
constexpr FilterInfo kSaveTypes[] = {
    {".bmp", RawVariant::kPlain},  {".jpg", RawVariant::kPlain},   {".raw", RawVariant::kPlain},
    {".raw", RawVariant::k10To16}, {".raw", RawVariant::k12To16},  {".raw", RawVariant::k14To16},
    {".raw", RawVariant::k16Swapped},
};

}  // namespace

// Empty clock or logger callables get defaults; the writer thread starts in the body, after every
// member it uses is constructed.
ImageSaver::ImageSaver(ZqSdk& sdk, Reporter report, Clock clock, Logger log)
    : m_Sdk(sdk),
      m_Report(std::move(report)),
      m_Clock(clock ? std::move(clock) : Clock(LocalNow)),
      m_Log(log ? std::move(log) : Logger([](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());  // one call: lines of two threads never mix
      })) {
  m_Writer = std::thread([this] { WriterThread(); });
}

// Stop and hold are changed under the lock the writer's wait checks; the writer returns only once
// the queue is empty, so the join waits until every queued picture has been written.
ImageSaver::~ImageSaver() {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bStop = true;
    m_bHold = false;
  }
  m_Changed.notify_all();
  m_Writer.join();
}

std::string ImageSaver::Folder() { return platform::ProgramFolder() + "SaveImage/"; }

// Month, day, hour, minute and second, two digits each, with no year: 14:05:09 on 7 March gives
// "P0307140509". Two saves in the same second share a name, and the automatic save's exclusive
// write then adds a suffix.
std::string ImageSaver::BaseName(const std::tm& t) {
  char name[64];
  snprintf(name, sizeof(name), "P%02d%02d%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

// Description and pattern pairs separated by '|' and ended by "||"; the nine entries follow
// kFilters, so the index a dialog reports maps through FilterEntry.
const char* ImageSaver::FilterList() {
  return "Bitmap File(*.bmp)|*.bmp|Jpeg File(*.jpg)|*.jpg|Raw8 File(*.raw)|*.raw|Raw10 File(*.raw)|*.raw|"
         "MipiRaw10 File(*.raw)|*.raw|Raw12 File(*.raw)|*.raw|MipiRaw12 File(*.raw)|*.raw|Raw14 File(*.raw)|*.raw|"
         "Raw16 File(*.raw)|*.raw||";
}

// Index 1 is the first entry; out of range returns false and leaves both outputs untouched.
bool ImageSaver::FilterEntry(int index, std::string* extension, RawVariant* variant) {
  if (index < 1 || index > static_cast<int>(std::size(kFilters))) return false;
  *extension = kFilters[index - 1].extension;
  *variant = kFilters[index - 1].variant;
  return true;
}

int ImageSaver::Save(const SaveSetup& setup, const Chooser& choose) {
  return setup.saveEnable ? SaveImages(setup) : SaveImageDialog(setup, choose);
}

// calloc zeroes the buffer, so bytes the grab does not fill read as zero. The side limit also
// keeps the product well inside size_t: 1920 x 1080 gives 6220800 + 1048576 = 7269376 bytes. On
// failure size is 0.
bool ImageSaver::Allocate(const SaveSetup& s, FrameBuffer* b) {
  // The SDK's frames are at most 65535 pixels a side; anything else is no frame to hold.
  if (s.width <= 0 || s.height <= 0 || s.width > 0xFFFF || s.height > 0xFFFF) return false;
  const size_t size = static_cast<size_t>(s.width) * s.height * 3 + kGrabSlack;
  b->bytes.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  b->size = b->bytes ? size : 0;
  return b->bytes != nullptr;
}

// The grab size is grabSize clamped to 0 .. capacity. A grab counts only when the SDK returns 1;
// every attempt up to kGrabAttempts grabs again from the start.
bool ImageSaver::Grab(const SaveSetup& s, uint8_t* buffer, size_t capacity, uint32_t* grabbed, ZqFrameInfo* info) {
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(std::max(0, s.grabSize)), capacity));
  for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
    // A failure of either half retries both; with an odd size the last byte is never asked for,
    // and info ends as the second half's.
    if (s.splitFrame) {
      // Two halves: the first into the start of the buffer, the second behind it.
      const uint32_t half = size / 2;
      uint32_t a = 0, b = 0;
      if (m_Sdk.GrabFrame(buffer, half, &a, info, s.deviceId) != 1) continue;
      if (m_Sdk.GrabFrame(buffer + half, half, &b, info, s.deviceId) != 1) continue;
      *grabbed = a + b;
      return true;
    }
    uint32_t n = 0;
    if (m_Sdk.GrabFrame(buffer, size, &n, info, s.deviceId) == 1) {
      *grabbed = n;
      return true;
    }
  }
  return false;
}

// The cases are checked in this order, so type 32 copies the grab unconverted and the automatic
// save never takes the dialog's YUV, mono or transform paths.
bool ImageSaver::ToPicture(const Job& job, uint8_t* rgb) {
  const SaveSetup& s = job.setup;
  const uint8_t* grab = job.grab.bytes.get();
  const int w = s.width, h = s.height, dev = s.deviceId;
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  const uint8_t type = static_cast<uint8_t>(s.type);
  int r = 1;
  if (s.type == 32) {
    memcpy(rgb, grab, bytes);
  } else if (!job.dialog) {
    if (s.skipIsp && !YuvType(s.type))
      r = m_Sdk.DataToRGB24(grab, rgb, w, h, type, dev);
    else
      r = m_Sdk.ImageProcess(grab, rgb, w, h, &job.info, dev);
  } else if (s.type == 2 || s.type == 5 || s.type == 8 || (YuvType(s.type) && !s.skipIsp)) {
    r = Yuv422ToRgb24(grab, rgb, w, h, s.outformat);
  } else if (s.skipIsp) {
    r = m_Sdk.DataToRGB24(grab, rgb, w, h, type, dev);
  } else if (s.monoShow) {
    std::vector<uint8_t> colour(bytes);
    r = m_Sdk.ImageProcess(grab, colour.data(), w, h, &job.info, dev);
    GreenToGrey(colour.data(), rgb, w, h);
  } else {
    ZqImageDesc in{static_cast<uint32_t>(s.type), static_cast<uint32_t>(s.outformat), static_cast<uint32_t>(w),
                   static_cast<uint32_t>(h), const_cast<uint8_t*>(grab),
                   static_cast<uint32_t>(std::min<size_t>(job.grab.size, static_cast<size_t>(std::max(0, s.grabSize)))),
                   0};
    ZqImageDesc out{32, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), rgb, static_cast<uint32_t>(bytes), 0};
    const ZqRect rect{0, 0, w, h};
    r = m_Sdk.ImageTransform(&in, &out, &rect, 1, dev);
  }
  // This runs after any conversion above and replaces its result and its status. Bytes 0x12 0x34
  // 0x56 become 0x45 0x63 0x12. A grab of 10 bytes repacks 4 groups.
  if (job.dialog && s.rgb888) {
    // The board sent 12-bit-packed RGB888: the grab itself, repacked, is the picture, over
    // the groups the grab holds (rounded up) and never past the picture.
    memcpy(rgb, grab, bytes);
    const size_t groups = std::min<size_t>((static_cast<size_t>(job.grabbed) + 2) / 3, static_cast<size_t>(w) * h);
    for (size_t g = 0; g < groups; ++g) {
      uint8_t* p = rgb + g * 3;
      const uint8_t b0 = p[0], b1 = p[1], b2 = p[2];
      p[0] = static_cast<uint8_t>((b1 << 4) | (b2 >> 4));
      p[1] = static_cast<uint8_t>((b2 << 4) | (b1 >> 4));
      p[2] = b0;
    }
    r = 1;
  }
  return r == 1;
}

// The ending is matched without regard to case ("X.JPG" is a JPEG). A ".raw" kind that
// RawFileKindOf does not map, or any other ending such as "x.jpeg", returns false, and the callers
// then queue nothing and report nothing.
bool ImageSaver::Classify(Job* job) {
  const std::string tail = Tail4(job->path + job->extension);
  if (tail == ".bmp" || tail == ".jpg") {
    job->kind = tail == ".bmp" ? JobKind::kBmp : JobKind::kJpeg;
    return true;
  }
  if (tail != ".raw") return false;
  switch (RawFileKindOf(job->setup.type, job->variant, job->dialog)) {
    case RawFileKind::kBytes:
      job->kind = JobKind::kRaw;
      return true;
    case RawFileKind::kTransform16:
    case RawFileKind::kTransform8:
      job->kind = JobKind::kTransform;
      return true;
    default:
      return false;
  }
}

// Returns 0 only when a frame buffer could not be allocated, and 1 otherwise, including after
// logged faults. mkdir creates one level, and a folder that already exists is accepted.
int ImageSaver::SaveImages(const SaveSetup& s) {
  if (s.saveCount <= 0) return 1;
  const bool known = s.saveType >= 0 && s.saveType < static_cast<int>(std::size(kSaveTypes));
  const std::string folder = Folder();
  if (known && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    Fail("can't create file", folder, std::strerror(errno));
    return 1;
  }
  // Taken once, so every picture of this save shares the name stem and differs in "--n".
  const std::string base = BaseName(m_Clock());
  for (int n = 1; n <= s.saveCount; ++n) {
    Job job;
    job.setup = s;
    if (known) {
      job.path = folder + base + "--" + std::to_string(n);
      job.extension = kSaveTypes[s.saveType].extension;
      job.variant = kSaveTypes[s.saveType].variant;
      job.unique = true;
    }
    // An allocation failure ends the whole save; jobs queued before it are still written.
    if (!Allocate(s, &job.grab)) {
      Fail("Memory allocate error!", PictureOf(job), "no memory for the frame");
      return 0;
    }
    // With an unknown saveType each frame is still allocated before it is skipped, and nothing is
    // grabbed.
    if (!known) continue;  // a name without a known extension: nothing is written
    if (!Classify(&job)) continue;
    if (!Grab(s, job.grab.bytes.get(), job.grab.size, &job.grabbed, &job.info)) {
      Fail("failed to save!", PictureOf(job), NoFrame());
      continue;
    }
    // The fields are merged in place in the grab buffer; the scratch buffer lives only for this
    // one frame.
    if (s.splitFrame) {
      std::vector<uint8_t> scratch;
      MergeFields(job.grab.bytes.get(), s.width, s.height, scratch);
    }
    Enqueue(std::move(job));
  }
  return 1;
}

// The frame is grabbed before the chooser opens, so the picture is the one at the moment of the
// request. A missing chooser, a cancel or an empty path returns 1 with nothing written.
int ImageSaver::SaveImageDialog(const SaveSetup& s, const Chooser& choose) {
  Job job;
  job.setup = s;
  job.dialog = true;
  if (!Allocate(s, &job.grab)) {
    Fail("Memory allocate error!", "", "no memory for the frame of the file dialog's picture");
    return 0;
  }
  if (!Grab(s, job.grab.bytes.get(), job.grab.size, &job.grabbed, &job.info)) {
    Fail("failed to save!", "", NoFrame() + " (before the file dialog: no file chosen)");
    return 1;
  }
  if (s.splitFrame) {
    std::vector<uint8_t> scratch;
    MergeFields(job.grab.bytes.get(), s.width, s.height, scratch);
  }
  std::string path;
  int filter = 1;
  if (!choose || !choose(BaseName(m_Clock()), &path, &filter) || path.empty()) return 1;
  // When the chosen name has no extension, the chosen filter's is added; an unknown filter leaves
  // the name as it is, and Classify then decides. The dialog job keeps an empty extension and is
  // not unique, so an existing file is overwritten.
  if (!HasExtension(path)) {
    std::string extension;
    if (FilterEntry(filter, &extension, &job.variant)) path += extension;
  }
  job.path = path;
  if (Classify(&job)) Enqueue(std::move(job));
  return 1;
}

// Waits up to kQueueWaitMs for room below kMaxQueued; on a timeout the job and its frame buffer
// are dropped. The lock is released first, so Fail's callbacks never run under m_Lock.
void ImageSaver::Enqueue(Job&& job) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // Frames wait for the writer a few at a time, so a long save holds a bounded memory.
  if (!m_Changed.wait_for(lock, std::chrono::milliseconds(kQueueWaitMs), [&] { return m_Queue.size() < kMaxQueued; })) {
    lock.unlock();
    Fail("failed to save!", PictureOf(job),
         "the disk took the earlier pictures too slowly (" + std::to_string(kQueueWaitMs / 1000) + " s)");
    return;
  }
  m_Queue.push_back(std::move(job));
  m_Changed.notify_all();
}

// True once the queue is empty and no job is in Write; while the writer is held with jobs queued
// it times out.
bool ImageSaver::WaitIdle(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_Queue.empty() && !m_bWriting; });
}

// A hold stops the writer from taking its next job; a job already in Write finishes.
void ImageSaver::HoldWriter(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bHold = hold;
  }
  m_Changed.notify_all();
}

// m_bWriting is set under the same lock as the pop, so WaitIdle never sees an empty queue while a
// job is still in flight. The lock is released during Write, so Enqueue can add jobs meanwhile.
void ImageSaver::WriterThread() {
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    // A hold keeps the queue (also while stopping: the owner lets go before it ends).
    m_Changed.wait(lock, [&] { return !m_bHold && (m_bStop || !m_Queue.empty()); });
    if (m_Queue.empty()) return;  // stopping, everything written
    Job job = std::move(m_Queue.front());
    m_Queue.pop_front();
    m_bWriting = true;
    m_Changed.notify_all();  // room in the queue
    lock.unlock();
    try {
      Write(job);
    } catch (const std::bad_alloc&) {
      Fail("Memory allocate error!", PictureOf(job), "no memory to convert or write it");
    }
    // The job's frame buffer and the raw scratch are freed before the next wait, so an idle saver
    // holds no picture memory.
    job = Job();
    std::vector<uint8_t>().swap(m_Scratch);
    lock.lock();
    m_bWriting = false;
    m_Changed.notify_all();
  }
}

// Each kind yields the bytes to write: converted RGB24 for BMP and JPEG (count unused),
// MakeRawFile's buffer for raw (0 bytes ends the job silently), or the SDK transform.
void ImageSaver::Write(Job& job) {
  const SaveSetup& s = job.setup;
  const size_t pixels = static_cast<size_t>(s.width) * s.height;
  std::vector<uint8_t> converted;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  switch (job.kind) {
    case JobKind::kBmp:
    case JobKind::kJpeg:
      converted.resize(pixels * 3);
      if (!ToPicture(job, converted.data())) {
        Fail("failed to save!", PictureOf(job), kNotConverted);
        return;
      }
      bytes = converted.data();
      break;
    case JobKind::kRaw:
      count = MakeRawFile(s.type, job.variant, job.dialog, job.grab.bytes.get(), job.grab.size, job.grabbed, s.width,
                          s.height, m_Scratch, &bytes);
      if (count == 0) return;
      break;
    case JobKind::kTransform: {
      // 14-bit: the SDK's transform to two bytes or one byte per pixel.
      const bool wide = RawFileKindOf(s.type, job.variant, job.dialog) == RawFileKind::kTransform16;
      converted.resize(pixels * 4);
      ZqImageDesc in{static_cast<uint32_t>(s.type), static_cast<uint32_t>(s.outformat),
                     static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height), job.grab.bytes.get(),
                     static_cast<uint32_t>(std::min<size_t>(job.grab.size, static_cast<size_t>(std::max(0, s.grabSize)))),
                     0};
      ZqImageDesc out{wide ? 38u : 1u, 0, static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height),
                      converted.data(), static_cast<uint32_t>(pixels * (wide ? 2 : 3)), 0};
      const ZqRect rect{0, 0, s.width, s.height};
      if (m_Sdk.ImageTransform(&in, &out, &rect, 1, s.deviceId) != 1) {
        Fail("failed to save!", PictureOf(job), kNotConverted);
        return;
      }
      bytes = converted.data();
      // The file takes two bytes a pixel when wide and one otherwise.
      count = pixels * (wide ? 2 : 1);
      break;
    }
  }
  // Each file is written whole beside its name and then takes it: a file the dialog save
  // overwrites stays as it was when the new one cannot be written (a full disk).
  std::string error;
  auto writeTo = [&](const std::string& path, bool exclusive) {
    error.clear();
    switch (job.kind) {
      case JobKind::kBmp: return SaveBmpFile(path, bytes, s.width, s.height, exclusive, &error);
      case JobKind::kJpeg: return SaveJpegFile(bytes, s.width, s.height, path, exclusive, &error);
      default: return WriteBytesFile(path, bytes, count, exclusive, &error);
    }
  };
  int ok = 0, cause = 0;
  std::string path;
  // Tries the bare name and then "-2" up to "-1000", created exclusively, and stops at success or
  // at any error other than EEXIST: when "P0307140509--1.bmp" exists, "P0307140509--1-2.bmp" is
  // written.
  if (job.unique) {
    // The automatic save's name, with a suffix only when that file exists already.
    for (int k = 1; k <= 1000; ++k) {
      path = job.path + (k == 1 ? "" : "-" + std::to_string(k)) + job.extension;
      errno = 0;
      ok = writeTo(path, true);
      cause = errno;
      if (ok || cause != EEXIST) break;
    }
  } else {
    path = job.path + job.extension;
    errno = 0;
    ok = writeTo(path, false);
    cause = errno;
  }
  if (ok) return;
  // "can't create file" when the writer gave no text or said exactly that; its other words are
  // added to the log line beside the errno text, or stand alone when errno is 0. The reporter gets
  // only the short message.
  const bool notCreated = error.empty() || error == "can't create file";
  // What the file system said about the file, and the encoder's own words where it failed.
  const bool ownWords = !error.empty() && error != "can't create file" && error != "can't write file";
  std::string line = notCreated ? "can't create file" : "failed to save!";
  line += " " + (cause != 0 ? platform::ReplaceErrorText(path, cause) : path + ": " + (ownWords ? error : "not written"));
  if (cause != 0 && ownWords) line += " (" + error + ")";
  m_Log(line);
  m_Report(notCreated ? "can't create file" : "failed to save!");
}

// Builds "message picture: cause", or "message cause" without a picture: Fail("failed to save!",
// "", "x") logs "failed to save! x" and reports "failed to save!".
void ImageSaver::Fail(const std::string& message, const std::string& picture, const std::string& cause) {
  std::string line = message;
  line += picture.empty() ? std::string() : " " + picture;
  if (!cause.empty()) line += (picture.empty() ? " " : ": ") + cause;
  m_Log(line);
  m_Report(message);
}
