#include "settings_notebook.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "dialog_registry.h"
#include "file_dialog.h"
#include "font_dialog.h"
#include "help.h"
#include "language_state.h"
#include "notebook.h"
#include "registry.h"
#include "settings.h"
#include "tone.h"
#include "ui_events.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

namespace {

constexpr unsigned PAGE_TEMPLATES[SETTINGS_PAGE_COUNT] = {IDD_PAGE_FILES,   IDD_PAGE_EDITOR,
                                                          IDD_PAGE_FORMATS, IDD_PAGE_TRACING,
                                                          IDD_PAGE_LANGUAGE, IDD_PAGE_DISPLAY};
constexpr int REFRESH_MIN = 1;
constexpr int REFRESH_MAX = 65;
// Room of the notebook's texts, the terminating zero included.
constexpr std::size_t STATUS_TEXT_SIZE = 127;
constexpr std::size_t SHORT_FIELD_SIZE = 127;
constexpr std::size_t FILE_FIELD_SIZE = 256;

// An entry field of a page and the setting it shows.
struct TextField {
  SettingsPage page;
  unsigned control;
  std::size_t limit;  // characters, the terminating zero included
  std::size_t offset;
};

#define FIELD(page, control, member) \
  TextField { page, control, sizeof(ServerSettings::member), offsetof(ServerSettings, member) }

const TextField TEXT_FIELDS[] = {
    FIELD(PAGE_FORMATS, IDC_FORMATS_TRACE, format),
    FIELD(PAGE_FORMATS, IDC_FORMATS_DATE, dateFormat),
    FIELD(PAGE_FORMATS, IDC_FORMATS_TIME, timeFormat),
    FIELD(PAGE_EDITOR, IDC_EDITOR_CURRENT, editor),
    FIELD(PAGE_EDITOR, IDC_EDITOR_INVOCATION, invocation),
    FIELD(PAGE_FILES, IDC_FILES_GLOBAL, traceName),
    FIELD(PAGE_FILES, IDC_FILES_HEADER, header),
    FIELD(PAGE_FILES, IDC_FILES_FOOTER, footer),
};
static_assert(sizeof(ServerSettings::format) == SHORT_FIELD_SIZE, "format fields hold 127");
static_assert(sizeof(ServerSettings::header) == FILE_FIELD_SIZE, "file fields hold 256");

// A check box or radio button of the Tracing or Display page and its 0/1 setting.
struct CheckField {
  SettingsPage page;
  unsigned control;
  std::size_t offset;
};

#define CHECK(page, control, member) CheckField{page, control, offsetof(ServerSettings, member)}

// In the order the Tracing page sets them up; "all" after "unregistered", so
// that with both settings on (one radio group) "all" is the one checked.
const CheckField CHECK_FIELDS[] = {
    CHECK(PAGE_TRACING, IDC_TRACING_GLOBAL_UNREGISTERED, traceUnknown),
    CHECK(PAGE_TRACING, IDC_TRACING_GLOBAL_ALL, traceDump),
    CHECK(PAGE_TRACING, IDC_TRACING_APPEND, traceAppend),
    CHECK(PAGE_TRACING, IDC_TRACING_MONITOR, traceWatch),
    CHECK(PAGE_TRACING, IDC_TRACING_UNREGISTERED_TO_PROCESS, traceProcess),
    CHECK(PAGE_TRACING, IDC_TRACING_THREAD1_AS_PROCESS, traceProcTid1),
    CHECK(PAGE_TRACING, IDC_TRACING_SOURCE_CHANGES, traceMarkChange),
    CHECK(PAGE_DISPLAY, IDC_DISPLAY_MANUAL_REFRESH, manualRefresh),
};

char* TextOf(ServerSettings* s, const TextField& f) { return reinterpret_cast<char*>(s) + f.offset; }
const char* TextOf(const ServerSettings& s, const TextField& f) {
  return reinterpret_cast<const char*>(&s) + f.offset;
}
uint32_t* FlagOf(ServerSettings* s, const CheckField& f) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) + f.offset);
}
uint32_t FlagOf(const ServerSettings& s, const CheckField& f) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&s) + f.offset);
}

// Sets a check box or radio button. A radio button of an exclusive group can
// only be cleared with the group's rule lifted for the moment.
void SetChecked(QAbstractButton* button, bool checked) {
  if (!button || button->isChecked() == checked) return;
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  if (exclusive && !checked) group->setExclusive(false);
  button->setChecked(checked);
  if (exclusive && !checked) group->setExclusive(true);
}

// The notebook's state; a child of the notebook dialog, so it goes with it.
class SettingsNotebook : public QObject {
 public:
  SettingsNotebook(VrnDialog* dialog, DialogOwner* frame) : QObject(dialog), dialog_(dialog), frame_(frame) {}

  bool Open() {
    notebook_ = dynamic_cast<Notebook*>(dialog_->Control(IDC_SET_NOTEBOOK));
    if (!notebook_) return false;
    for (int n = 0; n < SETTINGS_PAGE_COUNT; ++n) {
      pages_[n] = LoadDialog(PAGE_TEMPLATES[n], notebook_);
      if (!pages_[n]) return false;
    }
    frame_->EnableMenuItem(IDM_DEFAULT_SETTINGS, false);
    const QFontMetrics metrics(dialog_->font());
    const auto s = CurrentSettings();
    for (int n = 0; n < SETTINGS_PAGE_COUNT; ++n) {
      VrnDialog* page = pages_[n];
      notebook_->InsertPage(page, UiQString(IDS_TAB_FILES + static_cast<unsigned>(n)),
                            UiQString(IDS_STATUS_FILES + static_cast<unsigned>(n), STATUS_TEXT_SIZE));
      // Esc inside a page is ignored; only the notebook's Cancel cancels.
      page->onCommand = [this, n](unsigned command) { PageCommand(static_cast<SettingsPage>(n), command); };
      page->onHelp = [] { ShowHelpPanel(IDD_SETTINGS); };
      SetUpPage(static_cast<SettingsPage>(n), *s);
    }
    notebook_->SetMajorTabSize(QSize(16 * metrics.averageCharWidth(), 2 * metrics.height()));
    connect(notebook_, &QTabWidget::currentChanged, this, [this](int index) { PageTurned(index); });
    dialog_->onCommand = [this](unsigned command) {
      if (command == 1) Ok();
      if (command == 2) Cancel();
    };
    dialog_->setFocus();
    return true;
  }

  VrnDialog* Page(SettingsPage page) const { return pages_[page]; }

 private:
  template <class T>
  T* ControlOf(SettingsPage page, unsigned id) const {
    return pages_[page]->ControlAs<T>(id);
  }

  void SetUpPage(SettingsPage page, const ServerSettings& s) {
    for (const TextField& f : TEXT_FIELDS) {
      if (f.page != page) continue;
      if (auto* field = ControlOf<QLineEdit>(page, f.control)) {
        field->setMaxLength(static_cast<int>(f.limit - 1));
        field->setText(QString::fromUtf8(TextOf(s, f)));
      }
    }
    switch (page) {
      case PAGE_TRACING: SetUpTracing(s); break;
      case PAGE_LANGUAGE: SetUpLanguage(); break;
      case PAGE_DISPLAY: SetUpDisplay(s); break;
      default: break;
    }
  }

  void SetUpTracing(const ServerSettings& s) {
    FillTracing(s);
    for (unsigned id : {IDC_TRACING_BY_PROCESS, IDC_TRACING_BY_THREAD}) {
      if (auto* radio = ControlOf<QRadioButton>(PAGE_TRACING, id))
        connect(radio, &QAbstractButton::clicked, this, [this] { FileModeClicked(); });
    }
  }

  // Steps 1 to 3 of the Tracing page, at set-up and when it is turned to.
  void FillTracing(const ServerSettings& s) {
    for (const CheckField& f : CHECK_FIELDS)
      if (f.page == PAGE_TRACING) SetChecked(ControlOf<QAbstractButton>(PAGE_TRACING, f.control), FlagOf(s, f) != 0);
    ShowFileMode(s.fileMode);
    // The mode cannot change under registered entries; the buttons stay
    // disabled while the page exists.
    if (AnyRegistered(ServerRegistry())) DisableFileMode();
  }

  // The radio buttons of "FILE MODE", and 11762, which the mode by process
  // has no use for.
  void ShowFileMode(uint32_t fileMode) {
    auto* byProcess = ControlOf<QRadioButton>(PAGE_TRACING, IDC_TRACING_BY_PROCESS);
    auto* byThread = ControlOf<QRadioButton>(PAGE_TRACING, IDC_TRACING_BY_THREAD);
    SetChecked(fileMode == 1 ? byProcess : byThread, true);
    if (auto* intoProcess = ControlOf<QCheckBox>(PAGE_TRACING, IDC_TRACING_UNREGISTERED_TO_PROCESS))
      intoProcess->setEnabled(fileMode != 1);
  }

  void DisableFileMode() {
    for (unsigned id : {IDC_TRACING_BY_PROCESS, IDC_TRACING_BY_THREAD})
      if (auto* radio = ControlOf<QRadioButton>(PAGE_TRACING, id)) radio->setEnabled(false);
  }

  void SetUpLanguage() {
    auto* list = ControlOf<QListWidget>(PAGE_LANGUAGE, IDC_LANGUAGE_LIST);
    if (!list) return;
    for (uint16_t i = 0; i < languageCount; ++i) list->addItem(QString::fromUtf8(languageList[i]));
    if (languageIndex < list->count()) list->setCurrentRow(languageIndex);
  }

  void SetUpDisplay(const ServerSettings& s) {
    SetChecked(ControlOf<QCheckBox>(PAGE_DISPLAY, IDC_DISPLAY_MANUAL_REFRESH), s.manualRefresh != 0);
    if (auto* font = ControlOf<QLineEdit>(PAGE_DISPLAY, IDC_DISPLAY_FONT))
      font->setText(QString::fromUtf8(s.fontString));
    if (auto* spin = ControlOf<QSpinBox>(PAGE_DISPLAY, IDC_DISPLAY_REFRESH_SECONDS)) {
      spin->setRange(REFRESH_MIN, REFRESH_MAX);
      // A stored value outside the range is shown at the nearest end, and
      // kept unless the user sets another.
      spin->setValue(static_cast<int>(std::min<uint32_t>(s.refreshRate, REFRESH_MAX)));
      connect(spin, &QSpinBox::valueChanged, this, [this] { refreshRateChanged_ = true; });
    }
  }

  // BKN_PAGESELECTED: the Editor and Tracing pages show the settings again,
  // dropping what was typed there and not confirmed.
  void PageTurned(int index) {
    const auto s = CurrentSettings();
    if (index == PAGE_EDITOR) {
      for (const TextField& f : TEXT_FIELDS)
        if (f.page == PAGE_EDITOR)
          if (auto* field = ControlOf<QLineEdit>(PAGE_EDITOR, f.control))
            field->setText(QString::fromUtf8(TextOf(*s, f)));
    } else if (index == PAGE_TRACING) {
      FillTracing(*s);
    }
  }

  // "by process" or "by thread": "FILE MODE" changes at once, unless a
  // client registered since the page was set up; then the click is refused,
  // with the warning sound, and the buttons are disabled as at set-up.
  void FileModeClicked() {
    const auto* byProcess = ControlOf<QRadioButton>(PAGE_TRACING, IDC_TRACING_BY_PROCESS);
    const uint32_t wanted = byProcess && byProcess->isChecked() ? 1 : 0;
    if (wanted != CurrentSettings()->fileMode && !SwitchFileMode(wanted)) {
      ShowFileMode(CurrentSettings()->fileMode);
      DisableFileMode();
      Alarm(ALARM_WARNING);
      return;
    }
    ShowFileMode(wanted);
  }

  void PageCommand(SettingsPage page, unsigned command) {
    if (page == PAGE_FILES) ChooseFile(command);
    if (page == PAGE_DISPLAY && command == IDC_DISPLAY_FONT_CHOOSE) ChooseFont();
    // Everything else, DID_CANCEL from Esc included, is ignored.
  }

  void ChooseFile(unsigned command) {
    std::string title;
    const char* filter = nullptr;
    unsigned field = 0;
    switch (command) {
      case IDC_FILES_GLOBAL_CHOOSE:
        title = FormatText(UiString(IDS_CHOOSE_TRACE_FILE_FOR), {"Unknown"});
        filter = "*.TRC";
        field = IDC_FILES_GLOBAL;
        break;
      case IDC_FILES_HEADER_CHOOSE:
        title = UiString(IDS_HEADER_FILE_TITLE);
        filter = "*.HDR";
        field = IDC_FILES_HEADER;
        break;
      case IDC_FILES_FOOTER_CHOOSE:
        title = UiString(IDS_FOOTER_FILE_TITLE);
        filter = "*.FTR";
        field = IDC_FILES_FOOTER;
        break;
      default: return;
    }
    char name[FILE_FIELD_SIZE] = "";
    const int result = FileDlgForField(pages_[PAGE_FILES], title.c_str(), filter, 0, name, sizeof name);
    if (result != FILEDLG_EXISTS && result != FILEDLG_NEW) return;  // the field keeps its text
    if (auto* edit = ControlOf<QLineEdit>(PAGE_FILES, field)) edit->setText(QString::fromUtf8(name));
  }

  // The chosen font goes into the field; OK puts it into "FONT STRING". A
  // cancelled dialog leaves the field as it is.
  void ChooseFont() {
    const std::optional<std::string> font = ChooseDisplayFont(pages_[PAGE_DISPLAY]);
    if (!font) return;
    if (auto* field = ControlOf<QLineEdit>(PAGE_DISPLAY, IDC_DISPLAY_FONT))
      field->setText(QString::fromStdString(*font));
  }

  void Ok() {
    // One whole new record: the dispatcher sees the old settings or the new
    // ones, never a mix. "FILE MODE" and "FONT NAME" are already in it.
    ServerSettings s = *CurrentSettings();
    for (const TextField& f : TEXT_FIELDS)
      if (const auto* field = ControlOf<QLineEdit>(f.page, f.control))
        CopySettingText(TextOf(&s, f), f.limit, field->text().toUtf8().constData());
    int language = -1;
    if (const auto* list = ControlOf<QListWidget>(PAGE_LANGUAGE, IDC_LANGUAGE_LIST))
      if (const QListWidgetItem* item = list->currentItem(); item && item->isSelected())
        language = list->row(item);
    for (const CheckField& f : CHECK_FIELDS)
      if (const auto* button = ControlOf<QAbstractButton>(f.page, f.control))
        *FlagOf(&s, f) = button->isChecked() ? 1 : 0;
    if (const auto* byProcess = ControlOf<QRadioButton>(PAGE_TRACING, IDC_TRACING_BY_PROCESS))
      s.fileMode = byProcess->isChecked() ? 1 : 0;
    if (const auto* font = ControlOf<QLineEdit>(PAGE_DISPLAY, IDC_DISPLAY_FONT))
      CopySettingText(s.fontString, sizeof s.fontString, font->text().toUtf8().constData());
    if (const auto* spin = ControlOf<QSpinBox>(PAGE_DISPLAY, IDC_DISPLAY_REFRESH_SECONDS);
        spin && refreshRateChanged_)
      s.refreshRate = static_cast<uint32_t>(spin->value());
    ReplaceSettings(s);
    Close();
    if (language >= 0 && language != languageIndex)
      QCoreApplication::postEvent(frame_->Frame(), new VrnEvent(UM_CHANGE_LANGUAGE, static_cast<unsigned long>(language)));
    QCoreApplication::postEvent(frame_->Frame(), new VrnEvent(UM_APPLY_FONT, 0));
  }

  void Cancel() { Close(); }

  void Close() {
    frame_->EnableMenuItem(IDM_DEFAULT_SETTINGS, true);
    dialog_->Dismiss();
  }

  VrnDialog* dialog_;
  DialogOwner* frame_;
  Notebook* notebook_ = nullptr;
  VrnDialog* pages_[SETTINGS_PAGE_COUNT] = {};
  bool refreshRateChanged_ = false;  // the user set the spin button
};

}  // namespace

VrnDialog* ShowSettingsNotebook(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_SETTINGS, frame->Frame());
  if (!dialog) return nullptr;
  auto* state = new SettingsNotebook(dialog, frame);
  if (!state->Open()) {
    delete dialog;
    return nullptr;
  }
  dialog->setProperty("vrnSettingsNotebook", QVariant::fromValue(static_cast<QObject*>(state)));
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

VrnDialog* SettingsNotebookPage(VrnDialog* notebook, SettingsPage page) {
  if (!notebook || page < 0 || page >= SETTINGS_PAGE_COUNT) return nullptr;
  auto* state = dynamic_cast<SettingsNotebook*>(notebook->property("vrnSettingsNotebook").value<QObject*>());
  return state ? state->Page(page) : nullptr;
}
