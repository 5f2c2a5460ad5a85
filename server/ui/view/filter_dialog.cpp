#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "message_box.h"
#include "ui_strings.h"
#include "view_dialogs.h"
#include "vrn_resource_ids.h"

namespace {

struct PatternControls {
  unsigned text, regex, matchCase;
};
const PatternControls INCLUDE = {IDC_FILTER_INCLUDE, IDC_FILTER_INCLUDE_REGEX, IDC_FILTER_INCLUDE_CASE};
const PatternControls EXCLUDE = {IDC_FILTER_EXCLUDE, IDC_FILTER_EXCLUDE_REGEX, IDC_FILTER_EXCLUDE_CASE};

void Show(VrnDialog* d, const PatternControls& c, const ViewPattern& p) {
  if (auto* e = d->ControlAs<QLineEdit>(c.text)) {
    e->setMaxLength(static_cast<int>(VIEW_PATTERN_MAX));
    e->setText(QString::fromStdString(p.text));
  }
  if (auto* b = d->ControlAs<QCheckBox>(c.regex)) b->setChecked(p.regex);
  if (auto* b = d->ControlAs<QCheckBox>(c.matchCase)) b->setChecked(p.matchCase);
}

ViewPattern Read(const VrnDialog* d, const PatternControls& c) {
  ViewPattern p;
  if (const auto* e = d->ControlAs<QLineEdit>(c.text)) p.text = e->text().toStdString();
  if (const auto* b = d->ControlAs<QCheckBox>(c.regex)) p.regex = b->isChecked();
  if (const auto* b = d->ControlAs<QCheckBox>(c.matchCase)) p.matchCase = b->isChecked();
  return p;
}

}  // namespace

void ReportBadPattern(VrnDialog* dialog, const std::string& pattern, unsigned field) {
  ShowMessageBox(dialog, FormatText(UiString(IDS_BAD_PATTERN), {pattern}), UiString(IDS_WARNING_TITLE),
                 MB_OK | MB_WARNING | MB_MOVEABLE);
  if (QWidget* control = dialog->Control(field)) control->setFocus();
}

// The number of lines the view keeps; Clear leaves it.
void ShowLines(VrnDialog* d, uint32_t lines) {
  if (auto* s = d->ControlAs<QSpinBox>(IDC_FILTER_LINES)) {
    s->setRange(static_cast<int>(VIEW_LINES_MIN), static_cast<int>(VIEW_LINES_MAX));
    s->setSingleStep(100);
    s->setGroupSeparatorShown(true);
    s->setValue(static_cast<int>(lines));
  }
}

uint32_t ReadLines(const VrnDialog* d, uint32_t lines) {
  const auto* s = d->ControlAs<QSpinBox>(IDC_FILTER_LINES);
  return s ? static_cast<uint32_t>(s->value()) : lines;
}

VrnDialog* ShowFilterDialog(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_VIEW_FILTER, frame->Frame());
  if (!dialog) return nullptr;
  Show(dialog, INCLUDE, frame->CurrentViewOptions().include);
  Show(dialog, EXCLUDE, frame->CurrentViewOptions().exclude);
  ShowLines(dialog, frame->CurrentViewOptions().ViewLines());
  frame->EnableMenuItem(IDM_VIEW_FILTER, false);
  dialog->onCommand = [dialog, frame](unsigned command) {
    if (command == IDC_FILTER_CLEAR) {
      Show(dialog, INCLUDE, ViewPattern());
      Show(dialog, EXCLUDE, ViewPattern());
      return;
    }
    if (command == 1) {
      ViewOptions options = frame->CurrentViewOptions();
      options.include = Read(dialog, INCLUDE);
      options.exclude = Read(dialog, EXCLUDE);
      // Kept as it was unless it was changed here: a value the profile could
      // not give stays out of the profile.
      const uint32_t lines = ReadLines(dialog, options.ViewLines());
      if (lines != options.ViewLines()) options.viewLines = lines;
      int bad = 0;
      if (!frame->ApplyFilter(options, &bad)) {
        ReportBadPattern(dialog, bad == 0 ? options.include.text : options.exclude.text,
                         bad == 0 ? INCLUDE.text : EXCLUDE.text);
        return;
      }
    } else if (command != 2) {
      return;
    }
    frame->EnableMenuItem(IDM_VIEW_FILTER, true);
    dialog->Dismiss();
  };
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}
