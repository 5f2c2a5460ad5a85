#include "find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mnemonic_text.h"
#include "tone.h"
#include "trace_view.h"
#include "ui_strings.h"
#include "view_control.h"
#include "view_rules.h"
#include "vrn_resource_ids.h"

FindBar::FindBar(TraceView* view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("findBar"));
  label_ = new QLabel(this);
  field_ = ViewControl(new QLineEdit(this), IDC_FIND_FIELD);
  field_->setMaxLength(static_cast<int>(VIEW_PATTERN_MAX));
  label_->setBuddy(field_);
  regex_ = ViewControl(new QCheckBox(this), IDC_FIND_REGEX);
  case_ = ViewControl(new QCheckBox(this), IDC_FIND_CASE);
  next_ = ViewControl(new QPushButton(this), IDC_FIND_NEXT);
  previous_ = ViewControl(new QPushButton(this), IDC_FIND_PREVIOUS);
  close_ = ViewControl(new QPushButton(this), IDC_FIND_CLOSE);
  status_ = ViewControl(new QLabel(this), IDC_FIND_STATUS);
  for (QPushButton* b : {next_, previous_, close_}) b->setAutoDefault(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(label_);
  row->addWidget(field_, 1);
  row->addWidget(regex_);
  row->addWidget(case_);
  row->addWidget(next_);
  row->addWidget(previous_);
  row->addWidget(status_, 1);
  row->addWidget(close_);
  connect(next_, &QPushButton::clicked, this, [this] { Find(true); });
  connect(previous_, &QPushButton::clicked, this, [this] { Find(false); });
  connect(close_, &QPushButton::clicked, this, [this] { Close(); });
  connect(field_, &QLineEdit::textEdited, status_, &QLabel::clear);
  for (QWidget* w : {static_cast<QWidget*>(field_), static_cast<QWidget*>(regex_),
                     static_cast<QWidget*>(case_), static_cast<QWidget*>(next_),
                     static_cast<QWidget*>(previous_), static_cast<QWidget*>(close_)})
    w->installEventFilter(this);
  LoadTexts();
  hide();
  // The hit holds the view until it goes from the history; then the bar says so.
  view_->onFoundGone = [this] {
    if (isVisible()) status_->setText(UiQString(IDS_FIND_HIT_GONE));
  };
}

void FindBar::LoadTexts() {
  label_->setText(MnemonicText(UiString(IDS_FIND_LABEL)));
  regex_->setText(MnemonicText(UiString(IDS_FIND_REGEX)));
  case_->setText(MnemonicText(UiString(IDS_FIND_CASE)));
  next_->setText(MnemonicText(UiString(IDS_FIND_NEXT)));
  previous_->setText(MnemonicText(UiString(IDS_FIND_PREVIOUS)));
  close_->setText(MnemonicText(UiString(IDS_FIND_CLOSE)));
  status_->clear();
}

void FindBar::Open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

bool FindBar::Find(bool forward) {
  if (field_->text().isEmpty()) {
    Open();
    return false;
  }
  LinePattern pattern;
  if (!pattern.Compile(Options())) {
    show();
    status_->setText(UiQString(IDS_FIND_BAD_PATTERN));
    Alarm(ALARM_WARNING);
    return false;
  }
  view_->Drain();
  status_->clear();
  bool wrapped = false;
  const int row = view_->FindRow(pattern, view_->SelectedRow(), forward, &wrapped);
  if (row < 0) {
    status_->setText(UiQString(IDS_FIND_NOT_FOUND));
    Alarm(ALARM_WARNING);
    return false;
  }
  view_->ShowFound(row);
  status_->setText(wrapped ? UiQString(forward ? IDS_FIND_WRAPPED_TO_START : IDS_FIND_WRAPPED_TO_END)
                           : QString());
  return true;
}

void FindBar::Close() {
  hide();
  status_->clear();
  view_->Follow();
  view_->setFocus(Qt::OtherFocusReason);
}

ViewPattern FindBar::Options() const {
  ViewPattern p;
  p.text = field_->text().toStdString();
  p.regex = regex_->isChecked();
  p.matchCase = case_->isChecked();
  return p;
}

void FindBar::SetOptions(const ViewPattern& options) {
  field_->setText(QString::fromStdString(options.text));
  regex_->setChecked(options.regex);
  case_->setChecked(options.matchCase);
}

QString FindBar::Status() const { return status_->text(); }

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Space belongs to the control with the focus, not to the window's keys.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      event->accept();
      return false;
    }
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      Close();
      return true;
    }
    if (watched == field_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      Find(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
