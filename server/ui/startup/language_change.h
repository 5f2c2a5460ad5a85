// Switching the user interface language while the server runs (window
// message 11128 from the Settings notebook). Window thread only.
#ifndef VRN_UI_LANGUAGE_CHANGE_H
#define VRN_UI_LANGUAGE_CHANGE_H

// ChangeLanguage: asks (string 11433 with the current and the chosen
// language's names, title 11434); on Yes loads the module of language `index`
// of the language list and makes it current, sets "LANGUAGE" to its letter
// and the language index to `index`, starts the new language's help (when it
// has one), and rebuilds the main window's title, menu and keys from it.
// Dialogs open at that moment keep their texts; dialogs, boxes and menus made
// later come from the new module. Any other answer changes nothing. A module
// that cannot be loaded sounds the error alarm and changes nothing either:
// the old module, "LANGUAGE" and the index stay.
void ChangeLanguage(unsigned index);

#endif  // VRN_UI_LANGUAGE_CHANGE_H
