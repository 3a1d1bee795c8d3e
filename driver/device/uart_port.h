// The board's UART towards the module, through the link's port tunnel (port 7): set-up,
// sending and receiving, reached by the device's ExtCtrl code 2060.
#pragma once
#include <cstdint>

class CZqU3Device;

inline constexpr unsigned kExtCtrlUart = 2060;
inline constexpr int kUartMaxBlock = 1024;

// op 1: set-up, in = the 32-byte record (*inLen 32). op 2: send *inLen bytes (1 to 1024)
// of in. op 3: receive into out at most *outLen bytes (1 to 1024); *outLen becomes the
// count received (0 when nothing waits). Returns 1 or the link's status.
int UartPortCommand(CZqU3Device* link, unsigned op, void* out, int* outLen, const void* in, const int* inLen);
