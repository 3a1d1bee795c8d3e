// The sensor-search library (libENG_ChipFind.so, libCHS_ChipFind.so): one export,
// ShowDialog, which runs the modal search dialog over the caller's sensor library and
// writes the sensors the operator assigns to camera 1 and camera 2 into the caller's
// slot record. The program loads the library by name from its own folder, looks the
// export up and frees the library again after the call.
//
// ShowDialog must be called on the thread that runs the caller's Qt application (the
// library's dialog shares it); without an application it makes its own for the call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sensor_library_records.h"

#define CHIPFIND_API __attribute__((visibility("default")))

inline constexpr size_t kCameraSlotNameSize = 64;
inline constexpr size_t kCameraSlotCount = 3;

// One camera slot: a vendor group name and a sensor name, zero-terminated.
struct CameraSensorSlot {
  char vendorName[kCameraSlotNameSize];
  char sensorName[kCameraSlotNameSize];
};

// Slot 0 camera 1, slot 1 camera 2; slot 2 is carried through unchanged.
struct CameraSensorSlots {
  CameraSensorSlot entries[kCameraSlotCount];
};
static_assert(sizeof(CameraSensorSlots) == 384);
static_assert(offsetof(CameraSensorSlots, entries[1].vendorName) == 128 &&
              offsetof(CameraSensorSlots, entries[2].vendorName) == 256);

extern "C" {
// Reads `library` (never changes it) and writes the 384 bytes of `record` back when the
// dialog closes, however it was closed. Null arguments: nothing happens.
CHIPFIND_API void ShowDialog(const SensorLibraryData* library, CameraSensorSlots* record);
}

// The export's type, for the caller's symbol lookup.
using ShowDialogFn = void (*)(const SensorLibraryData*, CameraSensorSlots*);
