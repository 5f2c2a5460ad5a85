#include "forward_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <string>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "message_box.h"
#include "server_forwarding.h"
#include "settings.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

namespace {

// The entry fields and the key each shows.
struct Field {
  unsigned control;
  std::string ForwardTexts::*member;
  const char* key;
};
const Field FIELDS[] = {
    {IDC_FORWARD_TARGET, &ForwardTexts::target, "TARGET"},
    {IDC_FORWARD_CA, &ForwardTexts::caFile, "CA FILE"},
    {IDC_FORWARD_CERT, &ForwardTexts::certFile, "CERT FILE"},
    {IDC_FORWARD_KEY, &ForwardTexts::keyFile, "KEY FILE"},
    {IDC_FORWARD_APP, &ForwardTexts::appName, "APP NAME"},
    {IDC_FORWARD_PRI, &ForwardTexts::pri, "PRI"},
    {IDC_FORWARD_PEN, &ForwardTexts::enterpriseNumber, "ENTERPRISE NUMBER"},
    {IDC_FORWARD_SPOOL, &ForwardTexts::spoolLimitMb, "SPOOL LIMIT MB"},
};
// The switches: checked is "1". A value other than 0 or 1 in the profile
// shows unchecked and is written as "0" on OK.
const Field SWITCHES[] = {
    {IDC_FORWARD_TLS, &ForwardTexts::tls, "TLS"},
    {IDC_FORWARD_ALL_LINES, &ForwardTexts::allLines, "ALL LINES"},
};

void Show(VrnDialog* d, const ForwardTexts& t) {
  for (const Field& f : FIELDS)
    if (auto* e = d->ControlAs<QLineEdit>(f.control)) e->setText(QString::fromStdString(t.*f.member));
  for (const Field& f : SWITCHES)
    if (auto* b = d->ControlAs<QCheckBox>(f.control)) b->setChecked(t.*f.member == "1");
}

ForwardTexts Read(const VrnDialog* d) {
  ForwardTexts t = ServerForwardTexts();
  for (const Field& f : FIELDS)
    if (const auto* e = d->ControlAs<QLineEdit>(f.control)) t.*f.member = e->text().toStdString();
  for (const Field& f : SWITCHES)
    if (const auto* b = d->ControlAs<QCheckBox>(f.control)) t.*f.member = b->isChecked() ? "1" : "0";
  return t;
}

// The TLS files matter only with TLS.
void EnableFiles(VrnDialog* d) {
  const auto* tls = d->ControlAs<QCheckBox>(IDC_FORWARD_TLS);
  const bool on = tls != nullptr && tls->isChecked();
  for (unsigned id : {IDC_FORWARD_CA, IDC_FORWARD_CERT, IDC_FORWARD_KEY, IDC_FORWARD_CA_LABEL,
                      IDC_FORWARD_CERT_LABEL, IDC_FORWARD_KEY_LABEL}) {
    if (QWidget* w = d->Control(id)) w->setEnabled(on);
  }
}

unsigned ControlOf(const char* key) {
  for (const Field& f : FIELDS)
    if (std::string(f.key) == key) return f.control;
  for (const Field& f : SWITCHES)
    if (std::string(f.key) == key) return f.control;
  return IDC_FORWARD_TARGET;
}

// OK: true when the dialog may close.
bool Apply(VrnDialog* d) {
  const ForwardTexts texts = Read(d);
  ForwardProblem problem;
  if (CheckForwardTexts(texts, nullptr, &problem) == FORWARD_BAD) {
    ShowMessageBox(d, FormatText(UiString(IDS_FORWARD_BAD_SETTING, 512), {problem.text}),
                   UiString(IDS_FORWARD_TITLE), MB_OK | MB_WARNING | MB_MOVEABLE);
    if (QWidget* w = d->Control(ControlOf(problem.key))) w->setFocus();
    return false;
  }
  bool saved = false;
  ApplyServerForwarding(texts, &saved);
  if (!saved) {
    ShowMessageBox(d, FormatText(UiString(IDS_FORWARD_NOT_SAVED, 512), {CurrentSettings()->profilePath}),
                   UiString(IDS_FORWARD_TITLE), MB_OK | MB_WARNING | MB_MOVEABLE);
  }
  return true;
}

}  // namespace

QString ForwardStatusText(const ForwardStatus& s, bool always) {
  std::string text;
  switch (s.state) {
    case ForwardState::Waiting:
      text = FormatText(UiString(IDS_FORWARD_WAITING), {std::to_string(s.queued)});
      break;
    case ForwardState::Bad:
    case ForwardState::Unavailable:
      text = FormatText(UiString(IDS_FORWARD_OFF_BECAUSE), {s.cause});
      break;
    case ForwardState::Off:
      if (always) text = UiString(IDS_FORWARD_OFF);
      break;
    case ForwardState::Connecting:
    case ForwardState::Sending:
      if (always) text = FormatText(UiString(IDS_FORWARD_SENDING), {s.target, std::to_string(s.queued)});
      break;
  }
  return QString::fromStdString(text);
}

VrnDialog* ShowForwardDialog(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_FORWARD, frame->Frame());
  if (!dialog) return nullptr;
  Show(dialog, ServerForwardTexts());
  EnableFiles(dialog);
  if (auto* tls = dialog->ControlAs<QCheckBox>(IDC_FORWARD_TLS)) {
    QObject::connect(tls, &QCheckBox::toggled, dialog, [dialog] { EnableFiles(dialog); });
  }
  if (auto* state = dialog->ControlAs<QLabel>(IDC_FORWARD_STATE)) {
    state->setText(ForwardStatusText(GetForwardStatus(), true));
  }
  frame->EnableMenuItem(IDM_FORWARD, false);
  dialog->onCommand = [dialog, frame](unsigned command) {
    if (command == 1) {
      if (!Apply(dialog)) return;
    } else if (command != 2) {
      return;
    }
    frame->EnableMenuItem(IDM_FORWARD, true);
    dialog->Dismiss();
  };
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}
