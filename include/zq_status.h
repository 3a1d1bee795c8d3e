// Status codes of the driver plug-in (every operation but SetLibMode returns an int).
#pragma once

enum ZqStatus : int {
  ZQ_OK = 1,                        // success
  ZQ_NOT_HANDLED = 8,               // nothing done by this layer
  ZQ_I2C_UNFINISHED = 0,            // the board's I2C status of an unfinished transfer
  ZQ_ERROR = -1,                    // general failure
  ZQ_ERROR_NOT_SUPPORTED = -2,      // not supported (or link not enabled)
  ZQ_ERROR_NO_LINK = -3,            // no link or owned object
  ZQ_ERROR_PARAMETER = -4,          // bad parameter
  ZQ_ERROR_RANGE = -5,              // out of range
  ZQ_ERROR_ACCESS_DENIED = -31,     // board: access denied
  ZQ_ERROR_BAD_ALIGNMENT = -40,     // board: bad alignment
  ZQ_ERROR_INVALID_ADDRESS = -41,   // board: invalid address
  ZQ_ERROR_PACKET_SIZE = -43,       // command packet too large
  ZQ_ERROR_INPUT_SHORT = -44,       // input too short; a text that does not fit the caller's buffer
  ZQ_ERROR_ACK_MISMATCH = -50,      // acknowledge of another command or request id
  ZQ_ERROR_TIME_OUT = -1000,        // time-out or failed command transfer
  ZQ_ERROR_DRIVER = -1001,          // USB driver request failed
  ZQ_ERROR_SHORT_TRANSFER = -1002,  // fewer bytes than asked for
  ZQ_ERROR_CRC = -1006,             // firmware CRC differs
  ZQ_ERROR_OPEN_FAILED = -1100,     // the board cannot be opened
  ZQ_ERROR_DEVICE_IS_OPENED = -1102,  // the board is open already
  ZQ_ERROR_DEVICE_NOT_OPEN = -1103,   // link not open
  ZQ_ERROR_DISCONNECTED = -1104,      // board disconnected (until reopened)
  ZQ_ERROR_NO_MEMORY = -1200,         // allocation failed
  ZQ_ERROR_WRITE_PROTECT = -1202,     // write protected
  ZQ_ERROR_OUTDATED_FRAME = -1609,    // outdated frame
};
