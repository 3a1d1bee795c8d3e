// The bytes of the caller's parameter block that a control code reads or fills as a
// fixed record, so that Ctrl can refuse a block that is too small before any code
// touches it.
#pragma once

// Bytes the code needs for a read (read != 0) or a write; 0 when the code has no fixed
// record (no block, a text, a list whose length the block gives, or a record checked by
// the code itself).
unsigned CtrlBlockBytes(int type, int read, unsigned kind);
