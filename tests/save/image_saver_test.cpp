// The saver over a fake SDK: file names from a fixed clock, the automatic save's kinds and
// count, the file dialog's filters and names, grab retries and split frames, and the
// messages of what could not be saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "app/save/image_saver.h"
#include "app/save/picture_files.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"
#include "tests/save/read_back.h"

namespace {

constexpr int kW = 16, kH = 8;

// Frames of byte value (index + frame number); conversions write known pictures.
class SaveSdk : public ZqSdk {
 public:
  int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int) override {
    sizes.push_back(size);
    if (failures > 0) {
      --failures;
      return 0;
    }
    ++frames;
    for (uint32_t i = 0; i < size; ++i) buf[i] = static_cast<uint8_t>(i + frames);
    *grabbed = size;
    info->width = kW;
    info->height = kH;
    return 1;
  }
  int ImageProcess(const uint8_t* src, uint8_t* rgb, int w, int h, const ZqFrameInfo*, int) override {
    calls.push_back("ImageProcess");
    if (refuse) return 0;
    for (int i = 0; i < w * h * 3; ++i) rgb[i] = static_cast<uint8_t>(src[i / 3] ^ 0x55);
    return 1;
  }
  int DataToRGB24(const uint8_t*, uint8_t* rgb, int w, int h, uint8_t, int) override {
    calls.push_back("DataToRGB24");
    std::fill(rgb, rgb + w * h * 3, 7);
    return 1;
  }
  int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect*, int, int) override {
    calls.push_back("ImageTransform " + std::to_string(out->format));
    const size_t n = static_cast<size_t>(in->width) * in->height * (out->format == 38 ? 2 : out->format == 32 ? 3 : 1);
    std::fill(out->data, out->data + n, 9);
    return 1;
  }
  std::vector<uint32_t> sizes;
  std::vector<std::string> calls;
  int failures = 0, frames = 0;
  bool refuse = false;  // the conversion to RGB24 fails
};

class SaverTest : public ::testing::Test {
 protected:
  SaverTest() : m_Home(m_Dir.path()) {}
  SaveSetup Setup(int type, int saveType, int count = 1) {
    SaveSetup s;
    s.deviceId = 1;
    s.width = kW;
    s.height = kH;
    s.type = type;
    s.grabSize = type == 6 ? kW * kH * 5 / 4 : type == 32 ? kW * kH * 3 : kW * kH * 2;
    s.saveEnable = 1;
    s.saveCount = count;
    s.saveType = saveType;
    return s;
  }
  std::string Saved(const std::string& name) { return ImageSaver::Folder() + name; }
  size_t SizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
  }

  testfiles::TempDir m_Dir;
  testfiles::ScopedProgramFolder m_Home;
  SaveSdk sdk;
  std::mutex m_Lock;
  std::vector<std::string> m_Messages;
  std::vector<std::string> Logged() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Logged;
  }
  std::vector<std::string> m_Logged;
  std::tm m_Now = [] {
    std::tm t{};
    t.tm_mon = 2;  // March
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 23;
    t.tm_sec = 5;
    return t;
  }();
  ImageSaver saver{sdk,
                   [this](const std::string& text) {
                     std::lock_guard<std::mutex> lock(m_Lock);
                     m_Messages.push_back(text);
                   },
                   [this] { return m_Now; },
                   [this](const std::string& line) {
                     std::lock_guard<std::mutex> lock(m_Lock);
                     m_Logged.push_back(line);
                   }};
};

TEST_F(SaverTest, AutomaticSaveNamesFramesFromTheClock) {
  EXPECT_EQ(ImageSaver::BaseName(m_Now), "P0315142305");
  ASSERT_EQ(saver.SaveImages(Setup(6, 0, 3)), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(SizeOf(Saved("P0315142305--" + std::to_string(n) + ".bmp")), BmpFileSize(kW, kH)) << n;
  EXPECT_TRUE(Messages().empty());
  // The folder was made under the program folder, not the current one.
  EXPECT_EQ(ImageSaver::Folder(), m_Dir.path() + "/SaveImage/");
  // A second save in the same second keeps the files it finds and adds a suffix.
  const std::string first = testfiles::ReadAll(Saved("P0315142305--1.bmp"));
  ASSERT_EQ(saver.SaveImages(Setup(6, 1, 1)), 1);
  ASSERT_EQ(saver.SaveImages(Setup(6, 0, 1)), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  EXPECT_EQ(testfiles::ReadAll(Saved("P0315142305--1.bmp")), first);
  EXPECT_GT(SizeOf(Saved("P0315142305--1.jpg")), 0u);
  EXPECT_EQ(SizeOf(Saved("P0315142305--1-2.bmp")), BmpFileSize(kW, kH));
}

TEST_F(SaverTest, AutomaticSaveKinds) {
  struct Case {
    int type, saveType;
    const char* name;  // empty: nothing written
    size_t bytes;
    const char* conversion;
  } cases[] = {
      {6, 2, "P0315142305--1.raw", kW * kH, ""},           // 8-bit from packed 10-bit
      {6, 3, "P0315142305--1.raw", kW * kH * 2, ""},       // 16-bit samples
      {3, 6, "P0315142305--1.raw", kW * kH * 2, ""},       // swapped
      {11, 5, "P0315142305--1.raw", kW * kH * 2, "ImageTransform 38"},
      {11, 2, "P0315142305--1.raw", kW * kH, "ImageTransform 1"},
      {9, 2, "", 0, ""},                                   // no raw file of type 9 here
      {10, 0, "P0315142305--1.bmp", BmpFileSize(kW, kH), "ImageProcess"},
      {6, 7, "", 0, ""},                                   // no such kind
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir;
    testfiles::ScopedProgramFolder home(dir.path());
    sdk.calls.clear();
    ASSERT_EQ(saver.SaveImages(Setup(c.type, c.saveType)), 1);
    ASSERT_TRUE(saver.WaitIdle(10000));
    if (*c.name)
      EXPECT_EQ(SizeOf(Saved(c.name)), c.bytes) << c.type << "/" << c.saveType;
    else
      EXPECT_FALSE(Exists(ImageSaver::Folder() + "P0315142305--1.raw")) << c.type << "/" << c.saveType;
    if (*c.conversion) {
      ASSERT_FALSE(sdk.calls.empty()) << c.type;
      EXPECT_EQ(sdk.calls.back(), c.conversion) << c.type << "/" << c.saveType;
    }
  }
  EXPECT_TRUE(Messages().empty());
  // No frames asked for: nothing at all, no message.
  ASSERT_EQ(saver.SaveImages(Setup(6, 0, 0)), 1);
  EXPECT_FALSE(Exists(ImageSaver::Folder()));
}

// How a picture is converted to RGB24, by the sensor's type, Skip ISP and Mono Show: the
// automatic save goes through the session's ISP (ImageProcess) except for raw sensors with
// the ISP skipped; the dialog save decodes YUV itself and converts raw frames with the
// SDK's plain transform. "" is a conversion without the SDK (a copy or the YUV decoder).
TEST_F(SaverTest, PictureConversionFollowsTheTable) {
  struct Case {
    int type;
    bool skipIsp, monoShow;
    const char* automatic;
    const char* dialog;
  } cases[] = {
      {32, false, false, "", ""},
      {2, true, false, "ImageProcess", ""},
      {9, true, false, "ImageProcess", "DataToRGB24"},
      {6, true, false, "DataToRGB24", "DataToRGB24"},
      {5, false, false, "ImageProcess", ""},
      {10, false, false, "ImageProcess", ""},
      {6, false, true, "ImageProcess", "ImageProcess"},
      {6, false, false, "ImageProcess", "ImageTransform 32"},
  };
  for (const Case& c : cases) {
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(std::to_string(c.type) + (c.skipIsp ? " skip" : "") + (c.monoShow ? " mono" : "") +
                   (dialog ? " dialog" : " automatic"));
      testfiles::TempDir dir;
      testfiles::ScopedProgramFolder home(dir.path());
      SaveSetup s = Setup(c.type, 0);
      s.skipIsp = c.skipIsp;
      s.monoShow = c.monoShow;
      s.saveEnable = dialog ? 0 : 1;
      sdk.calls.clear();
      ASSERT_EQ(saver.Save(s, [&](const std::string&, std::string* p, int* filter) {
        *p = dir / "pic.bmp";
        *filter = 1;
        return true;
      }), 1);
      ASSERT_TRUE(saver.WaitIdle(10000));
      EXPECT_EQ(sdk.calls, *(dialog ? c.dialog : c.automatic) ? std::vector<std::string>{dialog ? c.dialog : c.automatic}
                                                              : std::vector<std::string>{});
      EXPECT_EQ(SizeOf(dialog ? dir / "pic.bmp" : Saved("P0315142305--1.bmp")), BmpFileSize(kW, kH));
    }
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SaverTest, TypeThreeSwappedInBothSaves) {
  // The fake's first frame: bytes 1, 2, 3, …; each 16-bit sample's bytes exchanged.
  ASSERT_EQ(saver.SaveImages(Setup(3, 6)), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  EXPECT_EQ(testfiles::ReadAll(Saved("P0315142305--1.raw")).substr(0, 4), std::string("\x02\x01\x04\x03"));
  SaveSetup s = Setup(3, 0);
  s.saveEnable = 0;
  const std::string path = m_Dir / "frame";
  ASSERT_EQ(saver.Save(s, [&](const std::string& proposed, std::string* p, int* filter) {
    EXPECT_EQ(proposed, "P0315142305");
    *p = path;
    *filter = 9;  // Raw16
    return true;
  }), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  EXPECT_EQ(testfiles::ReadAll(path + ".raw").substr(0, 4), std::string("\x03\x02\x05\x04"));
}

TEST_F(SaverTest, DialogFiltersAndNames) {
  struct Case {
    int type;
    const char* typed;  // the name typed
    int filter;
    const char* written;  // empty: nothing
    size_t bytes;
  } cases[] = {
      {6, "frame", 4, "frame.raw", kW * kH * 2},    // Raw10: 16-bit samples
      {6, "frame.raw", 4, "frame.raw", kW * kH},    // an extension of its own: plain 8-bit
      {6, "mipi", 5, "mipi.raw", kW * 5 / 4 * kH},  // MipiRaw10 as grabbed
      {9, "yuv10", 3, "yuv10.raw", kW * 10 / 4 * kH},
      {4, "rgb565", 3, "", 0},
      {6, "x.png", 1, "", 0},
      {6, "pic", 1, "pic.bmp", BmpFileSize(kW, kH)},
      {6, "PIC.BMP", 2, "PIC.BMP", BmpFileSize(kW, kH)},
  };
  for (const Case& c : cases) {
    testfiles::TempDir dir;
    SaveSetup s = Setup(c.type, 0);
    s.saveEnable = 0;
    ASSERT_EQ(saver.Save(s, [&](const std::string&, std::string* p, int* filter) {
      *p = dir / c.typed;
      *filter = c.filter;
      return true;
    }), 1);
    ASSERT_TRUE(saver.WaitIdle(10000));
    if (*c.written) {
      EXPECT_EQ(SizeOf(dir / c.written), c.bytes) << c.typed;
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.typed;
    }
  }
  // The dialog's pictures of a raw sensor come from the SDK's transform to RGB24.
  EXPECT_EQ(sdk.calls.back(), "ImageTransform 32");
  // Cancel writes nothing.
  SaveSetup s = Setup(6, 0);
  s.saveEnable = 0;
  EXPECT_EQ(saver.Save(s, [](const std::string&, std::string*, int*) { return false; }), 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SaverTest, GrabsRetryAndSplitFramesComeInHalves) {
  sdk.failures = 9;  // the tenth attempt delivers
  ASSERT_EQ(saver.SaveImages(Setup(6, 2)), 1);
  sdk.failures = 10;  // no frame: told, and the save goes on with the next one
  ASSERT_EQ(saver.SaveImages(Setup(6, 2, 2)), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  EXPECT_EQ(Messages(), std::vector<std::string>{"failed to save!"});
  EXPECT_TRUE(Exists(Saved("P0315142305--1.raw")));
  EXPECT_TRUE(Exists(Saved("P0315142305--2.raw")));
  sdk.sizes.clear();
  SaveSetup s = Setup(2, 2);
  s.splitFrame = 1;
  ASSERT_EQ(saver.SaveImages(s), 1);
  EXPECT_EQ(sdk.sizes, (std::vector<uint32_t>{kW * kH, kW * kH}));
}

TEST_F(SaverTest, WhatCannotBeSavedIsTold) {
  SaveSetup s = Setup(6, 0);
  s.saveEnable = 0;
  ASSERT_EQ(saver.Save(s, [&](const std::string&, std::string* p, int* filter) {
    *p = m_Dir / "no/such/folder/pic";
    *filter = 2;
    return true;
  }), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  EXPECT_EQ(Messages(), std::vector<std::string>{"can't create file"});
  EXPECT_EQ(Logged(), std::vector<std::string>{"can't create file " + (m_Dir / "no/such/folder/pic.jpg") +
                                               ": the folder does not exist"});
  // A frame too large for memory.
  SaveSetup huge = Setup(6, 0);
  huge.width = huge.height = 0x7FFF0;
  EXPECT_EQ(saver.SaveImages(huge), 0);
  EXPECT_EQ(Messages().back(), "Memory allocate error!");
}

// Overwriting a picture through the dialog on a full disk: the earlier file stays as it
// was, no half-written file is left beside it, and the operator is told.
TEST_F(SaverTest, OverwriteOnAFullDiskKeepsTheEarlierFile) {
  for (const char* name : {"pic.bmp", "pic.jpg", "pic.raw"}) {
    SCOPED_TRACE(name);
    testfiles::TempDir dir;
    const std::string path = dir / name;
    const std::string earlier(64, 'e');
    testfiles::WriteAll(path, earlier);
    SaveSetup s = Setup(6, 0);
    s.saveEnable = 0;
    auto choose = [&](const std::string&, std::string* p, int* filter) {
      *p = path;
      *filter = 1;
      return true;
    };
    {
      testfiles::ScopedFileSizeLimit full(100);  // every new picture is larger
      ASSERT_TRUE(full.Set());
      ASSERT_EQ(saver.Save(s, choose), 1);
      ASSERT_TRUE(saver.WaitIdle(10000));
    }
    EXPECT_EQ(testfiles::ReadAll(path), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"failed to save!"});
    m_Messages.clear();
    // With room on the disk the new picture replaces the earlier one.
    ASSERT_EQ(saver.Save(s, choose), 1);
    ASSERT_TRUE(saver.WaitIdle(10000));
    EXPECT_GT(SizeOf(path), 100u);
    EXPECT_TRUE(Messages().empty());
  }
}

// Every picture that fails is named in the log with the cause, on whichever thread it
// fails, one line for each message the operator gets (who may have no window left).
TEST_F(SaverTest, EveryFailureIsLoggedWithItsPicture) {
  struct Case {
    const char* name;
    int saveType;
    int grabFailures;
    bool refuse, full;
    const char* cause;
  };
  const Case cases[] = {
      {"no frame", 2, 30, false, false, ": no frame from the board in 10 grabs"},
      {"conversion refused", 0, 0, true, false, ": the frame could not be converted"},
      {"disk full", 0, 0, false, true, ": the disk is full"},
      {"disk full, raw", 2, 0, false, true, ": the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ImageSaver::Folder());
    m_Messages.clear();
    m_Logged.clear();
    sdk.failures = c.grabFailures;
    sdk.refuse = c.refuse;
    {
      testfiles::ScopedFileSizeLimit full(c.full ? 100 : RLIM_INFINITY);
      ASSERT_TRUE(full.Set());
      ASSERT_EQ(saver.SaveImages(Setup(6, c.saveType, 3)), 1);
      ASSERT_TRUE(saver.WaitIdle(10000));
    }
    EXPECT_EQ(Messages(), std::vector<std::string>(3, "failed to save!"));
    const std::vector<std::string> logged = Logged();
    ASSERT_EQ(logged.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
      const std::string picture = Saved("P0315142305--" + std::to_string(n) + (c.saveType == 0 ? ".bmp" : ".raw"));
      EXPECT_EQ(logged[n - 1].rfind("failed to save! " + picture + c.cause, 0), 0u) << logged[n - 1];
    }
  }
  sdk.refuse = false;
  // The dialog's save without a frame: no file was chosen, and the log says so.
  m_Logged.clear();
  sdk.failures = 10;
  SaveSetup s = Setup(6, 0);
  s.saveEnable = 0;
  ASSERT_EQ(saver.Save(s, [](const std::string&, std::string*, int*) { return true; }), 1);
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_NE(Logged()[0].find("no file chosen"), std::string::npos) << Logged()[0];
}

TEST_F(SaverTest, AutomaticPictureReadsBackAsConverted) {
  if (!readback::ReaderAvailable()) GTEST_SKIP() << "python3 with Pillow is not installed";
  ASSERT_EQ(saver.SaveImages(Setup(6, 0)), 1);
  ASSERT_TRUE(saver.WaitIdle(10000));
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(readback::ReadPicture(Saved("P0315142305--1.bmp"), &w, &h, &rgb));
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  // The fake's ImageProcess: every byte of pixel i is (grab[i] ^ 0x55), grab[i] = i + 1.
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(rgb[i * 3], static_cast<uint8_t>((i + 1) ^ 0x55)) << i;
}

}  // namespace
