// Grab side of the USB 3 link: status codes and sizes (the operations are members of
// CZqU3Device, implemented in zq_u3_grab.cpp).
#pragma once
#include <cstdint>

constexpr int ZQ_ERROR_GRAB_CORRUPTED = -1601;    // corrupted block
constexpr int ZQ_ERROR_GRAB_OVERFLOW = -1602;     // payload overflow
constexpr int ZQ_ERROR_GRAB_OPENED = -1603;       // grab already open
constexpr int ZQ_ERROR_GRAB_CLOSED = -1604;       // grab not open
constexpr int ZQ_ERROR_GRAB_STOPPED = -1606;      // grab stopped
constexpr int ZQ_ERROR_GRAB_READ_FAILED = -1607;  // read failed

constexpr uint32_t kGrabRequestSize = 256000;  // the smallest ring capacity
constexpr int kGrabRequestCount = 8;           // reads kept queued, each of up to 1 MiB (the
                                               // payload transfer size): 8 MiB in flight
