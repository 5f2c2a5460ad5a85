#include "dialog_loader.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "font_string.h"
#include "help.h"
#include "mnemonic_text.h"
#include "notebook.h"
#include "ui_strings.h"
#include "window_icon.h"

VrnDialog::VrnDialog(const UiDialog& layout, QWidget* owner)
    : QDialog(owner), templateId_(layout.id) {
  setObjectName(QStringLiteral("dialog%1").arg(layout.id));
  setProperty("vrnDialogId", layout.id);
  setModal(false);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (layout.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (!layout.frame) flags = Qt::Widget;
  setWindowFlags(flags);
  setWindowTitle(MnemonicText(layout.title).replace(QStringLiteral("&&"), QStringLiteral("&")));
  const QFontMetricsF metrics(font());
  unitX_ = metrics.averageCharWidth() / 4.0;
  unitY_ = metrics.height() / 8.0;
  onHelp = [this] { ShowHelpPanel(templateId_); };
  Build(layout);
}

int VrnDialog::UnitsToPixelsX(int units) const { return qRound(units * unitX_); }
int VrnDialog::UnitsToPixelsY(int units) const { return qRound(units * unitY_); }

void VrnDialog::Build(const UiDialog& layout) {
  const int width = UnitsToPixelsX(layout.cx);
  const int height = UnitsToPixelsY(layout.cy);
  setFixedSize(width, height);
  // A dialog opens centred over the window that owns it (Qt does that when
  // it is shown and it was not moved); the template's position, from the
  // lower left of the screen, serves a dialog without an owner.
  if (layout.frame && !parentWidget()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect base = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    move(base.x() + UnitsToPixelsX(layout.x),
         base.y() + base.height() - UnitsToPixelsY(layout.y) - height);
  }
  QButtonGroup* radios = nullptr;
  QList<QWidget*> groupBoxes;
  QPushButton* defaultButton = nullptr;
  for (const UiControl& c : layout.controls) {
    if (c.flags & UIF_GROUP) radios = nullptr;  // a new group starts here
    QWidget* w = nullptr;
    const QString text = MnemonicText(c.text);
    switch (c.kind) {
      case UiControlKind::PushButton: {
        auto* b = new QPushButton(text, this);
        // Return presses the push button that has the focus; elsewhere in
        // the dialog, its default button.
        b->setAutoDefault(true);
        if (c.flags & UIF_DEFAULT) defaultButton = b;
        const unsigned id = c.id;
        if (c.flags & UIF_HELP)
          connect(b, &QPushButton::clicked, this, [this] {
            if (onHelp) onHelp();
          });
        else
          connect(b, &QPushButton::clicked, this, [this, id] { SendCommand(id); });
        w = b;
        break;
      }
      case UiControlKind::CheckBox: w = new QCheckBox(text, this); break;
      case UiControlKind::RadioButton: {
        auto* r = new QRadioButton(text, this);
        r->setAutoExclusive(false);
        if (!radios) {
          radios = new QButtonGroup(this);
          radios->setExclusive(true);
        }
        radios->addButton(r, static_cast<int>(c.id));
        radioGroups_.insert(c.id, radios);
        w = r;
        break;
      }
      case UiControlKind::GroupBox: {
        auto* g = new QGroupBox(text, this);
        g->setFocusPolicy(Qt::NoFocus);
        groupBoxes.append(g);
        w = g;
        break;
      }
      case UiControlKind::Text: {
        auto* l = new QLabel(text, this);
        l->setWordWrap(c.flags & UIF_WORD_WRAP);
        l->setAlignment((c.flags & UIF_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        (c.flags & UIF_WORD_WRAP ? Qt::AlignTop : Qt::AlignVCenter));
        w = l;
        break;
      }
      case UiControlKind::EntryField: {
        auto* e = new QLineEdit(QString::fromStdString(c.text), this);
        e->setReadOnly(c.flags & UIF_READ_ONLY);
        w = e;
        break;
      }
      case UiControlKind::ListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHorizontalScrollBarPolicy((c.flags & UIF_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
        w = list;
        break;
      }
      case UiControlKind::Icon: {
        auto* l = new QLabel(this);
        const QIcon icon = ModuleIcon(static_cast<unsigned>(std::strtoul(c.text.c_str(), nullptr, 10)));
        l->setAlignment(Qt::AlignCenter);
        w = l;
        // Sized below, once the control's size is known.
        l->setProperty("vrnIconId", QString::fromStdString(c.text));
        if (!icon.isNull()) l->setPixmap(icon.pixmap(UnitsToPixelsX(c.cx), UnitsToPixelsY(c.cy)));
        break;
      }
      case UiControlKind::Notebook: w = new Notebook(this); break;
      case UiControlKind::SpinButton: {
        auto* s = new QSpinBox(this);
        s->setAccelerated(true);
        w = s;
        break;
      }
    }
    if (!w) continue;
    if (!c.font.empty()) {
      QFont f;
      if (ParseFontString(c.font.c_str(), &f)) w->setFont(f);
    }
    w->setObjectName(QStringLiteral("c%1").arg(c.id));
    w->setProperty("vrnId", c.id);
    // Lower-left origin in the template, upper-left in Qt.
    const int left = UnitsToPixelsX(c.x);
    int top = height - UnitsToPixelsY(c.y + c.cy);
    int h = UnitsToPixelsY(c.cy);
    // A template's entry field is one character high, its frame drawn around
    // that: grow it evenly to the height its frame and text need, so that no
    // descender is cut.
    if (c.kind == UiControlKind::EntryField && w->sizeHint().height() > h) {
      top -= (w->sizeHint().height() - h) / 2;
      h = w->sizeHint().height();
    }
    w->setGeometry(left, top, UnitsToPixelsX(c.cx), h);
    if (!controls_.contains(c.id)) controls_.insert(c.id, w);
  }
  // A group box is drawn behind the controls it frames.
  for (QWidget* g : groupBoxes) g->lower();
  if (defaultButton) defaultButton->setDefault(true);
}

void VrnDialog::SetDefaultButton(unsigned id) {
  for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) b->setDefault(false);
  if (auto* b = ControlAs<QPushButton>(id)) b->setDefault(true);
}

void VrnDialog::Widen(int units, std::initializer_list<unsigned> stretched,
                      std::initializer_list<unsigned> shifted) {
  const int extra = UnitsToPixelsX(units);
  setFixedSize(width() + extra, height());
  for (unsigned id : stretched)
    if (QWidget* w = Control(id)) w->resize(w->width() + extra, w->height());
  for (unsigned id : shifted)
    if (QWidget* w = Control(id)) w->move(w->x() + extra, w->y());
}

void VrnDialog::SendCommand(unsigned id) {
  if (onCommand) onCommand(id);
}

void VrnDialog::reject() { SendCommand(2); }

void VrnDialog::Dismiss() {
  setProperty("vrnClosing", true);
  hide();
  deleteLater();
}

void VrnDialog::closeEvent(QCloseEvent* event) {
  // The close box acts as command 2; the dialog's handler closes it.
  if (!property("vrnClosing").toBool()) {
    event->ignore();
    SendCommand(2);
    return;
  }
  QDialog::closeEvent(event);
}

void VrnDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    if (onHelp) onHelp();
    return;
  }
  // A notebook page has no default button of its own: Return goes on to the
  // notebook, whose default it is.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !isWindow()) {
    bool own = false;
    for (const QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      own = own || b->isDefault();
    if (!own) {
      event->ignore();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

VrnDialog* LoadDialog(unsigned id, QWidget* owner) {
  UiDialog layout;
  if (!LoadDialogLayout(id, &layout)) return nullptr;
  return new VrnDialog(layout, owner);
}
