#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "dialog_loader.h"
#include "dialog_owner.h"
#include "headless.h"
#include "view_dialogs.h"
#include "vrn_resource_ids.h"

namespace {

std::function<QColor(const QColor&)> colourHook;

unsigned RuleControl(unsigned first, int rule) {
  return first + static_cast<unsigned>(rule) * IDC_HIGHLIGHT_STEP;
}

QColor ToColour(uint32_t rgb) {
  return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

uint32_t ToRgb(const QColor& c) {
  return static_cast<uint32_t>(c.red()) << 16 | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue());
}

// The colour button shows its colour as a swatch and keeps it as a property.
void SetButtonColour(QPushButton* button, uint32_t rgb) {
  const int side = button->fontMetrics().height() - 2;
  QPixmap swatch(side, side);
  swatch.fill(ToColour(rgb));
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
  button->setProperty("vrnColour", rgb);
}

void Show(VrnDialog* d, const ViewHighlightRule* rules) {
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
    if (auto* e = d->ControlAs<QLineEdit>(RuleControl(IDC_HIGHLIGHT_PATTERN, i))) {
      e->setMaxLength(static_cast<int>(VIEW_PATTERN_MAX));
      e->setText(QString::fromStdString(rules[i].pattern.text));
    }
    if (auto* b = d->ControlAs<QCheckBox>(RuleControl(IDC_HIGHLIGHT_REGEX, i))) b->setChecked(rules[i].pattern.regex);
    if (auto* b = d->ControlAs<QCheckBox>(RuleControl(IDC_HIGHLIGHT_CASE, i)))
      b->setChecked(rules[i].pattern.matchCase);
    if (auto* b = d->ControlAs<QPushButton>(RuleControl(IDC_HIGHLIGHT_COLOUR, i))) SetButtonColour(b, rules[i].colour);
  }
}

void Read(const VrnDialog* d, ViewHighlightRule* rules) {
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
    ViewPattern& p = rules[i].pattern;
    if (const auto* e = d->ControlAs<QLineEdit>(RuleControl(IDC_HIGHLIGHT_PATTERN, i))) p.text = e->text().toStdString();
    if (const auto* b = d->ControlAs<QCheckBox>(RuleControl(IDC_HIGHLIGHT_REGEX, i))) p.regex = b->isChecked();
    if (const auto* b = d->ControlAs<QCheckBox>(RuleControl(IDC_HIGHLIGHT_CASE, i))) p.matchCase = b->isChecked();
    if (const auto* b = d->ControlAs<QPushButton>(RuleControl(IDC_HIGHLIGHT_COLOUR, i)))
      rules[i].colour = b->property("vrnColour").toUInt();
  }
}

}  // namespace

QColor ChooseColour(QWidget* owner, const QColor& initial) {
  if (colourHook) return colourHook(initial);
  if (IsHeadless()) return QColor();
  return QColorDialog::getColor(initial, owner);
}

void SetColourChoiceHook(std::function<QColor(const QColor&)> hook) { colourHook = std::move(hook); }

VrnDialog* ShowHighlightDialog(DialogOwner* frame) {
  VrnDialog* dialog = LoadDialog(IDD_VIEW_HIGHLIGHT, frame->Frame());
  if (!dialog) return nullptr;
  Show(dialog, frame->CurrentViewOptions().highlight);
  frame->EnableMenuItem(IDM_VIEW_HIGHLIGHT, false);
  dialog->onCommand = [dialog, frame](unsigned command) {
    for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) {
      if (command != RuleControl(IDC_HIGHLIGHT_COLOUR, i)) continue;
      auto* button = dialog->ControlAs<QPushButton>(command);
      const QColor chosen = ChooseColour(dialog, ToColour(button->property("vrnColour").toUInt()));
      if (chosen.isValid()) SetButtonColour(button, ToRgb(chosen));
      return;
    }
    if (command == IDC_HIGHLIGHT_CLEAR) {
      // The patterns go; each rule keeps its colour.
      for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i)
        if (auto* e = dialog->ControlAs<QLineEdit>(RuleControl(IDC_HIGHLIGHT_PATTERN, i))) e->clear();
      return;
    }
    if (command == 1) {
      ViewOptions options = frame->CurrentViewOptions();
      Read(dialog, options.highlight);
      int bad = 0;
      if (!frame->ApplyHighlight(options, &bad)) {
        ReportBadPattern(dialog, options.highlight[bad].pattern.text, RuleControl(IDC_HIGHLIGHT_PATTERN, bad));
        return;
      }
    } else if (command != 2) {
      return;
    }
    frame->EnableMenuItem(IDM_VIEW_HIGHLIGHT, true);
    dialog->Dismiss();
  };
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}
