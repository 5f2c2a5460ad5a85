#include "product_dialog.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <string>

#include "font_string.h"
#include "image_form.h"
#include "kvlprod_ids.h"
#include "mnemonic_text.h"
#include "resource_module.h"
#include "tone.h"

namespace {

constexpr unsigned MODULE_TONE_HZ = 4400;
constexpr unsigned LOGO_TONE_HZ = 1000;
constexpr unsigned TONE_MS = 2000;
const QColor BORDER_COLOUR(0, 0, 255);
constexpr int BORDER_WIDTH = 2;
// Dialog units of white above the template's top line.
constexpr int TOP_MARGIN_UNITS = 4;

// The decoded bitmap; a null image when it is missing or cannot be read.
QImage LoadLogo(const ResourceModule* resources) {
  const BitmapResource* b = LoadBitmap(resources, IDB_PRODUCT_LOGO);
  if (!b) return QImage();
  return ImageFromForm(b->image);
}

// The white static rectangle the logo is drawn into, stretched to the
// rectangle less one pixel on every side, on every repaint.
class LogoArea : public QWidget {
 public:
  explicit LogoArea(QWidget* parent) : QWidget(parent) {}

  void SetLogo(const QPixmap& logo) {
    logo_ = logo;
    update();
  }
  QRect Target() const { return rect().adjusted(1, 1, -1, -1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!logo_.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawPixmap(Target(), logo_);
    }
  }

 private:
  QPixmap logo_;
};

class ProductInfoDialog : public QDialog {
 public:
  ProductInfoDialog(QWidget* owner, void* module, const ResourceModule* resources)
      : QDialog(owner), module_(module), resources_(resources) {}
  ~ProductInfoDialog() override {
    CloseResourceModule(resources_);
    if (module_) dlclose(module_);
  }
  ProductInfoDialog(const ProductInfoDialog&) = delete;
  ProductInfoDialog& operator=(const ProductInfoDialog&) = delete;

  void Build(const DialogTemplate& t, const QString& title);
  // Continue (1) and cancel (2) end the dialog the same way.
  void Command(unsigned id) {
    if (ending_) return;  // a second click before the deletion ran
    ending_ = true;
    if (logo_) logo_->SetLogo(QPixmap());
    done(int(id));
    deleteLater();
  }

 protected:
  // Esc and the close box come here.
  void reject() override { Command(IDC_CANCEL); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(BORDER_COLOUR, BORDER_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(BORDER_WIDTH / 2.0, BORDER_WIDTH / 2.0,
                                             -BORDER_WIDTH / 2.0, -BORDER_WIDTH / 2.0));
  }

 private:
  void* module_;
  const ResourceModule* resources_;
  LogoArea* logo_ = nullptr;
  bool ending_ = false;
};

void ProductInfoDialog::Build(const DialogTemplate& t, const QString& title) {
  setObjectName(QStringLiteral("dialog%1").arg(t.id));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFont(FontFromString(t.font, font()));

  // Dialog units: a quarter of the average character width across, an
  // eighth of the character height up; the template's origin is bottom left.
  const QFontMetricsF metrics(font());
  const double unitX = metrics.averageCharWidth() / 4.0;
  const double unitY = metrics.height() / 8.0;
  const int width = qRound(t.cx * unitX);
  const int height = qRound(t.cy * unitY);
  // The template's top text sits against the frame: a margin above it.
  const int margin = qRound(TOP_MARGIN_UNITS * unitY);
  setFixedSize(width, height + margin);

  for (const ControlTemplate& c : t.controls) {
    QWidget* w = nullptr;
    if (c.kind == CTL_PUSHBUTTON) {
      auto* b = new QPushButton(MnemonicText(c.text), this);
      b->setAutoDefault(false);
      if (c.style & CS_DEFAULT) b->setDefault(true);
      const unsigned id = c.id;
      connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
      w = b;
    } else if (c.kind == CTL_TEXT && c.id == IDC_LOGO_AREA) {
      logo_ = new LogoArea(this);
      w = logo_;
    } else if (c.kind == CTL_TEXT) {
      auto* l = new QLabel(QString::fromStdString(c.text), this);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignCenter);
      w = l;
    } else {
      continue;  // the template holds buttons and texts only
    }
    w->setFont(FontFromString(c.font, font()));
    w->setObjectName(QStringLiteral("c%1").arg(c.id));
    w->setProperty("vrnId", c.id);
    const int top = margin + height - qRound((c.y + c.cy) * unitY);
    w->setGeometry(qRound(c.x * unitX), top, qRound(c.cx * unitX), qRound(c.cy * unitY));
  }

  if (logo_) {
    const QImage image = LoadLogo(resources_);
    if (image.isNull()) Beep(LOGO_TONE_HZ, TONE_MS);
    else logo_->SetLogo(QPixmap::fromImage(image));
  }
  setWindowTitle(title);

  // Over its owner, centred when it is shown, as the server's dialogs are;
  // without one, x and y count from the screen's lower left corner.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!parentWidget() && screen) {
    const QRect area = screen->availableGeometry();
    move(area.left() + qRound(t.x * unitX), area.bottom() + 1 - qRound(t.y * unitY) - height - margin);
  }
}

}  // namespace

QDialog* OpenProductInfoDialog(const char* moduleName, const unsigned char* resources,
                               QWidget* owner, const char* product, const char* version) {
  // The module is this library itself, already in memory: find it by name
  // without loading anything new.
  void* module = moduleName ? dlopen(moduleName, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (!module) {
    Beep(MODULE_TONE_HZ, TONE_MS);
    return nullptr;
  }
  const std::string title = std::string(product ? product : "") + " v " + (version ? version : "");

  const QCoreApplication* app = QCoreApplication::instance();
  const ResourceModule* res = resources ? OpenResourceModuleFromData(resources) : nullptr;
  const DialogTemplate* t = res ? LoadDialogTemplate(res, IDD_PRODUCT_INFO) : nullptr;
  if (!qobject_cast<const QApplication*>(app) || QThread::currentThread() != app->thread() || !t) {
    CloseResourceModule(res);
    dlclose(module);
    return nullptr;
  }
  auto* dialog = new ProductInfoDialog(owner, module, res);
  dialog->Build(*t, QString::fromUtf8(title.c_str()));
  dialog->show();
  return dialog;
}
