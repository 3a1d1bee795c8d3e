/*
 * Returns whether OSTREVO_CHS was defined when this was compiled.
 */
#include "app/session/text_column.h"

bool ChineseTexts() {
#ifdef OSTREVO_CHS
  return true;
#else
  return false;
#endif
}
