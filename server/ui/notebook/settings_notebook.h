// The Settings notebook (template 11739 with the pages 11900 to 11904 and
// 11950): the server's settings on six pages, taken over on OK as one whole
// new settings record. Nothing is written to the profile here; "Save options"
// does that. Window thread only.
//
// Taken over at once, before OK (and kept after Cancel): "FILE MODE" when the
// user clicks "by process" or "by thread", and "FONT NAME" when the font
// dialog picks a font. OK posts 11128 with the language's index to the main
// window when another language is selected, then 11129 (apply the view font).
#ifndef VRN_UI_SETTINGS_NOTEBOOK_H
#define VRN_UI_SETTINGS_NOTEBOOK_H

class DialogOwner;
class VrnDialog;

// The pages in the order of the notebook.
enum SettingsPage {
  PAGE_FILES,
  PAGE_EDITOR,
  PAGE_FORMATS,
  PAGE_TRACING,
  PAGE_LANGUAGE,
  PAGE_DISPLAY,
  SETTINGS_PAGE_COUNT
};

// Opens the notebook modeless above `frame`, every page filled from the
// settings in force, and disables menu item 11217 until it closes. nullptr
// when the notebook or one of its pages cannot be loaded.
VrnDialog* ShowSettingsNotebook(DialogOwner* frame);

// The page window `page` of an open notebook (tests), nullptr when none.
VrnDialog* SettingsNotebookPage(VrnDialog* notebook, SettingsPage page);

#endif  // VRN_UI_SETTINGS_NOTEBOOK_H
