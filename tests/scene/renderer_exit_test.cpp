// A renderer on a thread that a process-wide object owns (as each simulated board owns its
// stream thread in the board list) keeps rendering while the process exits, until that
// object is destroyed. Whatever a row render reads must still be there: statics built
// after the owner are destroyed before it. The sanitizer builds catch a read of freed
// memory here (the child then exits with their error code).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sim/scene/scene.h"

namespace {

using namespace sim::scene;

// Renders rows until it is destroyed, like a board's stream thread.
class RenderLoop {
 public:
  RenderLoop() = default;
  ~RenderLoop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  void Start() {
    m_thread = std::thread([this] {
      std::vector<uint16_t> row(64);
      for (uint64_t frame = 0; !m_stop; ++frame) {
        m_renderer.BayerRow(frame, 0, BayerOrder::kRggb, row.data());
        ++m_rows;
      }
    });
  }
  Renderer& Render() { return m_renderer; }
  uint64_t Rows() const { return m_rows; }

 private:
  Renderer m_renderer;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_rows{0};
  std::thread m_thread;
};

TEST(RendererAtExit, RowsRenderSafelyWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The owner is made before the renderer's first use, so at exit it goes last.
        static RenderLoop loop;
        // Holds the exit between the statics made later and the owner, so the thread
        // surely renders in that span.
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        if (!loop.Render().Prepare(Scene{}, FrameGeometry::Full(64, 4), Capture{})) std::_Exit(3);
        loop.Start();
        while (loop.Rows() < 100) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
