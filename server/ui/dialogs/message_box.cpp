#include "message_box.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QString>

#include <cstdio>

#include "headless.h"
#include "mutex.h"
#include "ui_strings.h"

namespace {

// Pixels beside a title for the frame's icon and buttons.
constexpr int TITLE_ROOM = 160;

Mutex hookMutex;
MessageBoxHook hookFn GUARDED_BY(hookMutex);

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & MB_ICONS) {
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_WARNING: return QMessageBox::Warning;
    case MB_INFORMATION: return QMessageBox::Information;
    case MB_ERROR: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  MutexLock lock(&hookMutex);
  hookFn = std::move(hook);
}

int HeadlessAnswer(unsigned style) {
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: return (style & MB_DESTRUCTIVE) ? MBID_CANCEL : MBID_OK;
    case MB_YESNO: return (style & MB_DESTRUCTIVE) ? MBID_NO : MBID_YES;
    case MB_ENTER: return MBID_ENTER;
    default: return MBID_OK;
  }
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                   unsigned style) {
  MessageBoxHook hook;
  {
    MutexLock lock(&hookMutex);
    hook = hookFn;
  }
  if (hook) return hook(text, title, style);
  if (IsHeadless()) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    return HeadlessAnswer(style);
  }
  QMessageBox box(IconOf(style), QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::NoButton, owner);
  if (style & MB_SYSTEMMODAL) box.setWindowModality(Qt::ApplicationModal);
  struct Choice {
    QMessageBox::StandardButton button;
    int result;
  };
  Choice choices[2] = {{QMessageBox::Ok, MBID_OK}, {QMessageBox::NoButton, 0}};
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL:
      choices[0] = {QMessageBox::Ok, MBID_OK};
      choices[1] = {QMessageBox::Cancel, MBID_CANCEL};
      break;
    case MB_YESNO:
      choices[0] = {QMessageBox::Yes, MBID_YES};
      choices[1] = {QMessageBox::No, MBID_NO};
      break;
    case MB_ENTER: choices[0] = {QMessageBox::Ok, MBID_ENTER}; break;
    default: break;
  }
  for (const Choice& c : choices)
    if (c.button != QMessageBox::NoButton) box.addButton(c.button);
  // A title longer than the box is cut by the title bar: the box is made
  // wide enough for it, with room for the frame's buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int wide = box.fontMetrics().horizontalAdvance(QString::fromStdString(title)) + TITLE_ROOM;
    grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  const QMessageBox::StandardButton first = choices[0].button;
  box.setDefaultButton((style & MB_DESTRUCTIVE) && choices[1].button != QMessageBox::NoButton
                           ? choices[1].button
                           : first);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices)
    if (c.button != QMessageBox::NoButton && clicked == box.button(c.button)) return c.result;
  // Closed without a button (Esc, the close box): the last answer of the set.
  return choices[1].button != QMessageBox::NoButton ? choices[1].result : choices[0].result;
}

int ShowStringBox(QWidget* owner, unsigned textId, unsigned titleId, unsigned style) {
  return ShowMessageBox(owner, UiString(textId), UiString(titleId), style);
}
