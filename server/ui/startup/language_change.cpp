#include "language_change.h"

#include <cstdint>

#include "help.h"
#include "language.h"
#include "language_state.h"
#include "lng_update_window.h"
#include "main_window.h"
#include "message_box.h"
#include "resource_module.h"
#include "settings.h"
#include "tone.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

namespace {

constexpr std::size_t QUESTION_TEXT_SIZE = 127;

const char* NameOfLanguage(unsigned index) {
  return index < languageCount ? languageList[index] : "";
}

}  // namespace

void ChangeLanguage(unsigned index) {
  const std::string question = FormatText(UiString(IDS_CHANGE_LANGUAGE_QUESTION, QUESTION_TEXT_SIZE),
                                          {NameOfLanguage(languageIndex), NameOfLanguage(index)});
  if (ShowMessageBox(nullptr, question, UiString(IDS_LANGUAGE_TITLE, QUESTION_TEXT_SIZE),
                     MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE) != MBID_YES)
    return;
  char letter = CurrentSettings()->language;
  const ResourceModule* module =
      index <= UINT16_MAX ? LngLoadUsingIndex(languageLibrary, static_cast<uint16_t>(index), &letter)
                          : nullptr;
  if (!module) {
    // Without a module nothing could be shown any more: keep the old one.
    Alarm(ALARM_ERROR);
    return;
  }
  SetCurrentResources(module);
  ServerSettings s = *CurrentSettings();
  s.language = letter;
  ReplaceSettings(s);
  languageIndex = static_cast<uint16_t>(index);
  if (LngGetHelpName(languageLibrary, helpFileName)) InitHelp();
  MainWindow* frame = MainFrame();
  if (!frame) return;
  frame->UpdateTitle();
  LngUpdateWindow(languageLibrary, frame, ID_MAIN_WINDOW);
}
