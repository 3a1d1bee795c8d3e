// Simulated back end: the boards of sim/, added by TESTRIG_SIM=<count>. Every byte
// goes through the board's own parsing.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/board.h"
#include "sim/sensor_source.h"
#include "usb/sim_boards.h"
#include "usb/usb_backend.h"

namespace usb {
namespace {

// Guards g_boards.
std::mutex g_mutex;
// Boards created so far; entry i is board i + 1. A lower TESTRIG_SIM does not shrink it, only
// ResetSimBoardsForTests does.
std::vector<std::shared_ptr<sim::Board>> g_boards;
// How many of the coming read submissions to refuse with kNoMemory.
std::atomic<int> g_failSubmits{0};

const char kSimInstance[] = "sim&";

// Example: index 3 with no token gives the instance "sim&03" and the tail "FX3#SIM030", on
// interface 0.
std::string SimPath(int index) {
  char instance[32], tail[32];
  snprintf(instance, sizeof(instance), "%s%02d", kSimInstance, index);
  // TESTRIG_SIM_TOKEN picks the board token of the names (the board variants).
  const char* token = std::getenv("TESTRIG_SIM_TOKEN");
  // Only the three listed tokens are taken; any other value, or none, falls back to FX3#.
  if (!token || (strcmp(token, "OZ877#") && strcmp(token, "OZ577#") && strcmp(token, "LT89#"))) token = "FX3#";
  snprintf(tail, sizeof(tail), "%sSIM%02d0", token, index);
  return MakeInterfacePath(kBoardVendorId, kBoardProductId, 0, instance, tail);
}

// strtol reads the leading digits, so "5x" gives 5 and a non-numeric value gives 0 boards; values
// above 64 are capped at 64.
int SimCount() {
  const char* env = std::getenv("TESTRIG_SIM");
  if (!env || !*env) return 0;
  const long n = std::strtol(env, nullptr, 10);
  if (n <= 0) return 0;
  return n > 64 ? 64 : static_cast<int>(n);
}

Error Map(sim::UsbStatus s) {
  switch (s) {
    case sim::UsbStatus::kOk: return Error::kOk;
    case sim::UsbStatus::kDisconnected: return Error::kDisconnected;
    case sim::UsbStatus::kTimeout: return Error::kTimeout;
    case sim::UsbStatus::kGeneralFailure: return Error::kGeneralFailure;
    case sim::UsbStatus::kHalted: return Error::kHalted;
    case sim::UsbStatus::kCancelled: return Error::kCancelled;
    case sim::UsbStatus::kOverflow: return Error::kOverflow;
    case sim::UsbStatus::kInvalid: return Error::kInvalidParameter;
  }
  // Reached only for a value outside the enumerators; it is treated as a general failure.
  return Error::kGeneralFailure;
}

Error Map(sim::ReadStatus s) {
  switch (s) {
    case sim::ReadStatus::kOk: return Error::kOk;
    case sim::ReadStatus::kCancelled: return Error::kCancelled;
    case sim::ReadStatus::kDisconnected: return Error::kDisconnected;
    case sim::ReadStatus::kOverflow: return Error::kOverflow;
    case sim::ReadStatus::kGeneralFailure: return Error::kGeneralFailure;
    case sim::ReadStatus::kHalted: return Error::kHalted;
  }
  return Error::kGeneralFailure;
}

// Per-request state: the board-side read and the pipe it sits on.
struct SimRequestState : Request::BackendState {
  sim::InRead read;
  sim::InPipe* pipe = nullptr;
  Request* owner = nullptr;
  // As with libusb, a read still queued is cancelled and waited for before the request's memory
  // goes.
  ~SimRequestState() override {
    if (pipe && owner && owner->Pending()) {
      pipe->Cancel(&read);
      owner->Done().Wait();
    }
  }
};

class SimDevice : public Device {
 public:
  explicit SimDevice(std::shared_ptr<sim::Board> board) : m_board(std::move(board)) {}
  // Closing the board here pairs with the board->Open that SimOpen did before creating this
  // device.
  ~SimDevice() override { m_board->Close(); }

  Error ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, uint32_t /*timeoutMs*/, uint32_t* transferred) override {
    // The time-out is not used; the board answers the request directly.
    return Map(m_board->Control(requestType, request, value, index, data, length, transferred));
  }

  Error BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                     uint32_t* transferred) override {
    if (transferred) *transferred = 0;
    // OUT data is handed to the board in one call, and a successful write reports the full length.
    if (!(endpoint & 0x80)) {
      const Error e = Map(m_board->BulkOutQueued(endpoint, data, length));
      if (e == Error::kOk && transferred) *transferred = length;
      return e;
    }
    // An IN transfer runs as one queued read on a local Request, waited for up to timeoutMs. On
    // time-out it is cancelled and waited for again, so the read ends before the local request and
    // buffer go, and bytes already received are still reported.
    Request request(data, length);
    Error e = SubmitRead(endpoint, &request);
    if (e != Error::kOk) return e;
    if (!request.Done().Wait(timeoutMs)) {
      Cancel(&request);
      request.Done().Wait();
      if (transferred) *transferred = request.Transferred();
      return Error::kTimeout;
    }
    if (transferred) *transferred = request.Transferred();
    return request.Status();
  }

  Error SubmitRead(uint8_t endpoint, Request* request) override {
    if (!request || !request->Buffer() || request->Size() == 0) return Error::kInvalidParameter;
    sim::InPipe* pipe = m_board->PipeIn(endpoint);
    if (!pipe) return Error::kInvalidParameter;
    if (m_board->Unplugged()) return Error::kDisconnected;
    // The compare-exchange takes one failure only while the counter is positive; a failed compare
    // reloads n. Concurrent submitters therefore use up exactly the set number of failures. A
    // refused request is never begun.
    for (int n = g_failSubmits.load(); n > 0;)
      if (g_failSubmits.compare_exchange_weak(n, n - 1)) return Error::kNoMemory;
    auto* state = dynamic_cast<SimRequestState*>(request->Backend().get());
    if (!state) {
      request->Backend() = std::make_unique<SimRequestState>();
      state = static_cast<SimRequestState*>(request->Backend().get());
    }
    if (request->Pending()) return Error::kInvalidParameter;
    state->owner = request;
    state->pipe = pipe;
    state->read.buffer = request->Buffer();
    state->read.size = request->Size();
    // The board calls this when the read finishes; it maps the status and completes the request.
    state->read.complete = [request](sim::ReadStatus s, uint32_t n) { request->Complete(Map(s), n); };
    // Begin comes before Submit, since the board may complete the read during Submit.
    request->Begin();
    pipe->Submit(&state->read);
    return Error::kOk;
  }

  void Cancel(Request* request) override {
    if (!request) return;
    auto* state = dynamic_cast<SimRequestState*>(request->Backend().get());
    if (state && state->pipe) state->pipe->Cancel(&state->read);
  }

  void CancelPipe(uint8_t endpoint) override {
    // Cancels every read queued on the board's pipe and does not wait for their completions.
    if (sim::InPipe* pipe = m_board->PipeIn(endpoint)) pipe->CancelAll();
  }

  Error ResetPipe(uint8_t endpoint) override { return Map(m_board->ResetPipe(endpoint)); }
  Error ClearHalt(uint8_t endpoint) override {
    if (m_board->Unplugged()) return Error::kDisconnected;
    // The command OUT endpoint has nothing to clear, so it reports success.
    if (endpoint == sim::Board::kCommandOut) return Error::kOk;
    sim::InPipe* pipe = m_board->PipeIn(endpoint);
    if (!pipe) return Error::kInvalidParameter;
    pipe->ClearFailure();
    return Error::kOk;
  }
  std::string DeviceName() override { return m_board->DeviceName(); }
  int Speed() override { return m_board->Speed(); }

 private:
  std::shared_ptr<sim::Board> m_board;
};

}  // namespace

// Creates the missing boards up to the current count, numbered from 1, and returns the first count
// of them. Boards beyond a lowered count stay alive but are not listed.
std::vector<std::shared_ptr<sim::Board>> SimBoards() {
  const int count = SimCount();
  std::lock_guard<std::mutex> lock(g_mutex);
  while (static_cast<int>(g_boards.size()) < count)
    g_boards.push_back(sim::MakeSimulatedBoard(static_cast<int>(g_boards.size()) + 1));
  return std::vector<std::shared_ptr<sim::Board>>(g_boards.begin(), g_boards.begin() + count);
}

std::shared_ptr<sim::Board> SimBoard(int index) {
  auto boards = SimBoards();
  // index is 1-based; 0, a negative index or one past the count gives null.
  if (index < 1 || index > static_cast<int>(boards.size())) return nullptr;
  return boards[static_cast<size_t>(index - 1)];
}

std::string SimBoardPath(int index) { return SimPath(index); }

void ResetSimBoardsForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_boards.clear();
  g_failSubmits = 0;
}

// A negative count is stored as 0.
void FailSimSubmitsForTests(int count) { g_failSubmits = count > 0 ? count : 0; }

std::vector<std::string> SimEnumerate() {
  std::vector<std::string> paths;
  for (auto& b : SimBoards())
    if (!b->Unplugged()) paths.push_back(SimPath(b->Index()));
  return paths;
}

bool SimOwnsPath(const std::string& lowerPath) {
  return lowerPath.find(std::string("#") + kSimInstance) != std::string::npos;
}

// The index is read after "#sim&", so "#sim&03#" gives 3. The whole lowered path must equal the
// board's current path, so a path made under another TESTRIG_SIM_TOKEN, or with another interface,
// is not found.
std::unique_ptr<Device> SimOpen(const std::string& lowerPath, OpenResult* result) {
  const size_t pos = lowerPath.find(std::string("#") + kSimInstance);
  const int index = std::atoi(lowerPath.c_str() + pos + 1 + strlen(kSimInstance));
  std::shared_ptr<sim::Board> board = SimBoard(index);
  if (!board || ToLower(SimPath(index)) != lowerPath) {
    *result = OpenResult::kNotFound;
    return nullptr;
  }
  switch (board->Open()) {
    case sim::OpenStatus::kOk:
      *result = OpenResult::kOk;
      // The device shares ownership of the board, which keeps the board alive after
      // ResetSimBoardsForTests.
      return std::make_unique<SimDevice>(board);
    case sim::OpenStatus::kBusy: *result = OpenResult::kBusy; break;
    case sim::OpenStatus::kNotFound: *result = OpenResult::kNotFound; break;
    case sim::OpenStatus::kGeneralFailure: *result = OpenResult::kGeneralFailure; break;
    case sim::OpenStatus::kPermission: *result = OpenResult::kPermission; break;
  }
  return nullptr;
}

}  // namespace usb
