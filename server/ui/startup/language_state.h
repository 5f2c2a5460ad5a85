// The languages of the running server: the LANGUAGE library's handle, its
// list of languages and which of them is current. Start-up makes them; the
// language change (language_change.h) moves the current one; the Settings
// notebook lists them. Window thread only.
#ifndef VRN_UI_LANGUAGE_STATE_H
#define VRN_UI_LANGUAGE_STATE_H

#include <stdint.h>

#include "language.h"

extern LanguageLibrary* languageLibrary;  // nullptr until LngDllInit
extern uint16_t languageIndex;            // index of the current language
extern LanguageName languageList[LNG_MAX_LANGUAGES];
extern uint16_t languageCount;

#endif  // VRN_UI_LANGUAGE_STATE_H
