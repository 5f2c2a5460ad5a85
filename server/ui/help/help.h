// Help: the help instance of the server, a window of our own that shows one
// panel of the language's HTML help document at a time.
//
// The document is <program dir>/../share/varnel/help/<help name>, the help
// name coming from the LANGUAGE layer. A panel is the element
// <section id="panel-NNNNN"> ... </section> of the document; the index is
// <section id="index">, the help on using help <section id="help-for-help">.
#ifndef VRN_UI_HELP_H
#define VRN_UI_HELP_H

#include <string>

// The help library name of the current language (set before InitHelp).
extern char helpFileName[260];

// Creates the help instance for `helpFileName` and associates it with the
// main window; on failure says so in a message box (owner the desktop). Any
// old instance is destroyed first.
void InitHelp();
// Destroys the help instance (no-op when there is none).
void DestroyHelp();
// Whether a help instance exists.
bool HaveHelp();

// The help request of the main window and every dialog: help for the control
// that has the focus, else panel `panel`, else the main panel 11000, else a
// message box. Returns the panel shown, 0 when none. The focus control's panel
// is the one that the help subtable of window `panel` names for it (help table
// 11000 of the current resource module), else the panel of its own number.
unsigned ShowHelpPanel(unsigned panel);
// The panel that the help tables name for control `focus` in window `window`;
// 0 when they name none.
unsigned HelpPanelFor(unsigned window, unsigned focus);
// Commands 11231 and 11233.
void ShowHelpIndex();
void ShowHelpForHelp();

// The path of the help document for `name`.
std::string HelpDocumentPath(const std::string& name);
// The panel the help window shows now, 0 when it is not shown (tests).
unsigned ShownHelpPanel();

#endif  // VRN_UI_HELP_H
