#include "language_state.h"

LanguageLibrary* languageLibrary = nullptr;
uint16_t languageIndex = 0;
LanguageName languageList[LNG_MAX_LANGUAGES];
uint16_t languageCount = 0;
