// Which column of the text tables this program speaks. The two operator programs are
// built from the same objects; each links the one small library that answers this
// (text_column.cpp, compiled once with OSTREVO_CHS for the Chinese build and once
// without), so the column is fixed when the program is built.
#pragma once

bool ChineseTexts();
