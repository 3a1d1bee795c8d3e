/*
 * Keeps board memory as zero-filled 4096-byte pages created on first write, with hook ranges
 * checked newest first on each Read or Write. A hit gets the whole access and returns its own
 * status; a miss goes to plain storage. AddRegister builds a range over one little-endian 32-bit
 * word whose hooks keep that storage in step, so Word and ReadRaw see what was last written.
 */
#include "sim/memory_map.h"

#include <cstring>

namespace sim {

void MemoryMap::AddRange(uint64_t first, uint64_t last, ReadHook read, WriteHook write) {
  m_ranges.push_back(Range{first, last, std::move(read), std::move(write)});
}

void MemoryMap::AddRegister(uint64_t address, std::function<uint32_t()> read, std::function<void(uint32_t)> write) {
  ReadHook r;
  WriteHook w;
  if (read) {
    r = [this, address, read](uint64_t a, uint8_t* out, uint32_t n) -> uint16_t {
      // An access that starts in the word but is not exactly the 4 bytes at the register's
      // address, e.g. 2 bytes at address+1, falls back to plain storage.
      if (a != address || n != 4) {
        ReadRaw(a, out, n);
        return kStatusSuccess;
      }
      const uint32_t v = read();
      // Little-endian: 0x11223344 is returned as 44 33 22 11.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
      return kStatusSuccess;
    };
  }
  if (write) {
    w = [this, address, write](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
      // Stored before the callback, so plain storage holds every write to the range, whole or
      // partial.
      WriteRaw(a, data, n);
      if (a == address && n == 4)
        write(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
      return kStatusSuccess;
    };
  }
  AddRange(address, address + 3, std::move(r), std::move(w));
}

const MemoryMap::Range* MemoryMap::Find(uint64_t address, bool write) const {
  // Searched newest first; a range without a hook for this direction is skipped, leaving the
  // access to an older range or to plain storage.
  for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it) {
    if (address >= it->first && address <= it->last && (write ? bool(it->write) : bool(it->read))) return &*it;
  }
  return nullptr;
}

uint16_t MemoryMap::Read(uint64_t address, uint8_t* out, uint32_t length) {
  // The hook gets the whole access, even when it runs past the range's last address.
  if (const Range* r = Find(address, false)) return r->read(address, out, length);
  ReadRaw(address, out, length);
  return kStatusSuccess;
}

uint16_t MemoryMap::Write(uint64_t address, const uint8_t* data, uint32_t length) {
  if (const Range* r = Find(address, true)) return r->write(address, data, length);
  WriteRaw(address, data, length);
  return kStatusSuccess;
}

void MemoryMap::ReadRaw(uint64_t address, uint8_t* out, uint32_t length) const {
  while (length > 0) {
    const uint64_t page = address / kPage;
    const uint32_t offset = static_cast<uint32_t>(address % kPage);
    // Accesses are split at page ends: 4 bytes at 4094 take 2 from page 0 at offset 4094 and 2
    // from page 1 at offset 0.
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(kPage - offset));
    auto it = m_pages.find(page);
    // Pages never written read as zeros and are not created by reading.
    if (it == m_pages.end())
      memset(out, 0, n);
    else
      memcpy(out, it->second.get() + offset, n);
    out += n;
    address += n;
    length -= n;
  }
}

void MemoryMap::WriteRaw(uint64_t address, const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint64_t page = address / kPage;
    const uint32_t offset = static_cast<uint32_t>(address % kPage);
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(kPage - offset));
    // operator[] inserts a null entry on first touch, which is then given a zeroed page before the
    // copy.
    auto& p = m_pages[page];
    if (!p) {
      p.reset(new uint8_t[kPage]);
      memset(p.get(), 0, kPage);
    }
    memcpy(p.get() + offset, data, n);
    data += n;
    address += n;
    length -= n;
  }
}

uint32_t MemoryMap::Word(uint64_t address) const {
  uint8_t b[4];
  ReadRaw(address, b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

void MemoryMap::SetWord(uint64_t address, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  WriteRaw(address, b, 4);
}

}  // namespace sim
