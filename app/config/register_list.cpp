/*
 * Next decodes one pair per call and advances two words; the plain flag, slave and mode persist
 * between calls, and each step records the values in force after it.
 */
#include "app/config/register_list.h"

bool RegisterListWalker::Next(RegisterStep* step) {
  if (!step || m_pos + 2 > m_words.size()) return false;
  const uint32_t reg = m_words[m_pos];
  const uint32_t value = m_words[m_pos + 1];
  m_pos += 2;

  RegisterStepKind kind = RegisterStepKind::kWrite;
  if (reg == kRegDirective) {
    if (value == kDirectiveModeOn) {
      m_plain = false;
      kind = RegisterStepKind::kDirectiveMode;
    } else if (value == kPlainModeOn) {
      m_plain = true;
      kind = RegisterStepKind::kPlainMode;
    } else {
      // Any other value after 0xffff is a pause in directive mode but, in plain mode, a write with
      // no register phase.
      kind = m_plain ? RegisterStepKind::kRawWrite : RegisterStepKind::kPause;
    }
  } else if (!m_plain && reg == kRegSlaveChange) {
    m_slave = static_cast<uint8_t>(value & 0xff);
    kind = RegisterStepKind::kSlaveChange;
  } else if (!m_plain && reg == kRegModeChange) {
    m_mode = static_cast<uint8_t>(value & 0xff);
    kind = RegisterStepKind::kModeChange;
  }
  *step = RegisterStep{kind, reg, value, m_slave, m_mode};
  return true;
}
