// The product information dialog of libkvlprod on the offscreen platform:
// its title, the three ways to dismiss it, the logo drawn into the logo area
// less a one-pixel margin, and the tones of a missing module or logo.
#include <QtTest>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kvlprod.h"
#include "kvlprod_ids.h"
#include "product_dialog.h"

// Opens the product information dialog, reads its title, controls and rendered pixels, dismisses
// it and checks the tones it logged. Open goes through the exported KvlProductInfoDlg; the failure
// tests call OpenProductInfoDialog directly, so that they can name another module or pass other
// resource data, such as this array. Controls are found by object name, "c" plus the identifier.
// Before each test init deletes the tone log, which ToneLog reads back as text. A test that does
// not dismiss its dialog deletes it or its owner.
extern "C" const unsigned char NoLogoResources[];

namespace {

// A missing file reads as "", meaning no tone. An unset variable gives a text of its own, so that
// a check for "" fails instead of passing unseen.
std::string ToneLog() {
  const char* path = std::getenv("VRN_TONE_LOG");
  if (!path) return "(VRN_TONE_LOG unset)";
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The entry point returns void*, so the cast relies on the pointer being that of a QDialog.
QDialog* Open(const char* product = "X", const char* version = "2.1") {
  return static_cast<QDialog*>(KvlProductInfoDlg(nullptr, nullptr, product, version));
}

// Renders the control into an image, and gives a null image when the dialog has no such control.
QImage Grab(QDialog* dialog, unsigned id) {
  QWidget* w = dialog->findChild<QWidget*>(QStringLiteral("c%1").arg(id));
  return w ? w->grab().toImage() : QImage();
}

bool IsWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }

}  // namespace

class ProductInfoTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each data row too, so one row's tones cannot reach the next.
  void init() {
    if (const char* log = std::getenv("VRN_TONE_LOG")) std::remove(log);
  }

  void titleIsProductVVersion_data() {
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("title");
    QTest::newRow("X 2.1") << QByteArray("X") << QByteArray("2.1") << "X v 2.1";
    QTest::newRow("default") << QByteArray("Varnel/2") << QByteArray("1.0") << "Varnel/2 v 1.0";
    QTest::newRow("empty version") << QByteArray("X") << QByteArray("") << "X v ";
    // Both parts come through uncut: 300 + 3 + 300 = 603 characters.
    QTest::newRow("long") << QByteArray(300, 'p') << QByteArray(300, 'v')
                          << QString(300, 'p') + " v " + QString(300, 'v');
  }
  void titleIsProductVVersion() {
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, version);
    QFETCH(QString, title);
    QDialog* d = Open(product.constData(), version.constData());
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), title);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    delete d;
  }

  void nullTextsCountAsEmpty() {
    QDialog* d = Open(nullptr, nullptr);
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral(" v "));
    delete d;
  }

  void ownedByTheOwnerWindow() {
    auto* owner = new QWidget;
    // QPointer turns null when its object is destroyed, which shows below that deleting the owner
    // takes the dialog along.
    QPointer<QDialog> d = static_cast<QDialog*>(KvlProductInfoDlg(nullptr, owner, "X", "2.1"));
    QVERIFY(d);
    QCOMPARE(d->parentWidget(), owner);
    QVERIFY(d->isWindow());
    delete owner;
    QVERIFY(d.isNull());
  }

  // Continue, Enter (the default button), Esc and the close box all end the
  // dialog: it is hidden, reports its command and deletes itself.
  void dismissal_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("command");
    QTest::newRow("Continue") << "continue" << 1;
    QTest::newRow("Enter") << "enter" << 1;
    QTest::newRow("Esc") << "esc" << 2;
    QTest::newRow("Close") << "close" << 2;
  }
  void dismissal() {
    QFETCH(QString, how);
    QFETCH(int, command);
    QPointer<QDialog> d = Open();
    QVERIFY(d);
    QSignalSpy finished(d.data(), &QDialog::finished);
    if (how == "continue") {
      auto* b = d->findChild<QPushButton*>(QStringLiteral("c%1").arg(IDC_CONTINUE));
      QVERIFY(b);
      QCOMPARE(b->text(), QStringLiteral("&Continue"));
      QTest::mouseClick(b, Qt::LeftButton);
    } else if (how == "enter") {
      QTest::keyClick(d.data(), Qt::Key_Return);
    } else if (how == "esc") {
      QTest::keyClick(d.data(), Qt::Key_Escape);
    } else {
      QVERIFY(d->close());
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), command);
    // The dialog is hidden but still exists here, because its deletion is only posted. The key
    // must not finish it a second time.
    QTest::keyClick(d.data(), Qt::Key_Escape);  // a late key before the deletion
    QCOMPARE(finished.count(), 1);
    QVERIFY(!d->isVisible());
    // No event loop runs here to carry out the posted deletion, so it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(d.isNull());
  }

  // The logo fills the logo area but for a white one-pixel margin, and is
  // drawn again on every repaint.
  void logoDrawnIntoAreaLessOnePixel() {
    QDialog* d = Open();
    QVERIFY(d);
    // The second pass grabs again after update(), so a logo that is drawn just once would show up
    // as missing.
    for (int paint = 0; paint < 2; ++paint) {
      const QImage img = Grab(d, IDC_LOGO_AREA);
      QVERIFY(!img.isNull());
      const int w = img.width(), h = img.height();
      QVERIFY(w > 100 && h > 100);
      // With width w the logo covers columns 1 to w - 2, so columns 0 and w - 1 stay white; the
      // rows follow the same rule.
      for (QPoint p : {QPoint(0, 0), QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h - 1),
                       QPoint(w / 2, h - 1), QPoint(w - 1, h / 3)})
        QVERIFY2(IsWhite(img.pixel(p)), qPrintable(QStringLiteral("margin %1,%2").arg(p.x()).arg(p.y())));
      // The logo's corners are its blue frame band, its middle dark blue.
      for (QPoint p : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)}) {
        const QRgb c = img.pixel(p);
        QVERIFY2(qBlue(c) > 150 && qRed(c) < 60 && qGreen(c) < 60,
                 qPrintable(QStringLiteral("logo %1,%2").arg(p.x()).arg(p.y())));
      }
      QVERIFY(!IsWhite(img.pixel(w / 2, h - 20)));
      d->update();
    }
    QCOMPARE(ToneLog(), std::string());
    delete d;
  }

  void missingModuleSoundsAndFails() {
    // Counted first, so that a failed open is seen to leave no window behind.
    const int windows = QApplication::topLevelWidgets().size();
    QDialog* d = OpenProductInfoDialog("libkvlprod-not-there.so", NoLogoResources, nullptr, "X", "2.1");
    QVERIFY(!d);
    QCOMPARE(ToneLog(), std::string("beep 4400 2000\n"));
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
  }

  void missingLogoSoundsAndShowsWithoutIt() {
    // The module name is good and just the logo is lacking, so the dialog still opens, with a
    // different tone and a white logo area.
    QDialog* d = OpenProductInfoDialog(KVLPROD_MODULE_NAME, NoLogoResources, nullptr, "X", "2.1");
    QVERIFY(d);
    QCOMPARE(ToneLog(), std::string("beep 1000 2000\n"));
    QCOMPARE(d->windowTitle(), QStringLiteral("X v 2.1"));
    const QImage img = Grab(d, IDC_LOGO_AREA);
    QVERIFY(!img.isNull());
    QVERIFY(IsWhite(img.pixel(img.width() / 2, img.height() / 2)));
    QVERIFY(IsWhite(img.pixel(1, 1)));
    delete d;
  }

  void noTemplateFailsQuietly() {
    // Neither 64 zero bytes nor a null pointer hold a dialog template. The result is null without
    // a tone, unlike for a missing module.
    static const unsigned char notResources[64] = {};
    QVERIFY(!OpenProductInfoDialog(KVLPROD_MODULE_NAME, notResources, nullptr, "X", "2.1"));
    QVERIFY(!OpenProductInfoDialog(KVLPROD_MODULE_NAME, nullptr, nullptr, "X", "2.1"));
    QCOMPARE(ToneLog(), std::string());
  }

  void texts() {
    QDialog* d = Open();
    QVERIFY(d);
    const QFont notice = d->findChild<QWidget*>(QStringLiteral("c%1").arg(IDC_NOTICE))->font();
    QCOMPARE(notice.pointSize(), 10);
    for (unsigned id : {IDC_NOTICE, IDC_CONTACT_1, IDC_CONTACT_2, IDC_CONTACT_3, IDC_CONTACT_4}) {
      auto* l = d->findChild<QLabel*>(QStringLiteral("c%1").arg(id));
      QVERIFY(l);
      QVERIFY(!l->text().isEmpty());
      QVERIFY(l->alignment() & Qt::AlignHCenter);
      // Each line fits its control.
      QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
    }
    delete d;
  }

  // Nothing but the one entry point leaves the library.
  void exportsOnlyTheEntryPoint() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this looks at the copy
    // in use and loads nothing.
    void* lib = dlopen(KVLPROD_MODULE_NAME, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(lib);
    QVERIFY(dlsym(lib, "KvlProductInfoDlg"));
    for (const char* hidden : {"KvlProdResources", "VrnResourceData", "OpenResourceModuleFromData",
                               "_Z21OpenProductInfoDialogPKcPKhP7QWidgetS0_S0_", "_Z4Beepjj"})
      QVERIFY2(!dlsym(lib, hidden), hidden);
    dlclose(lib);
  }

  void screenshot() {
    QDialog* d = Open("Varnel/2", "1.0");
    QVERIFY(d);
    const char* dir = std::getenv("VRN_SCREENSHOT_DIR");
    QVERIFY(dir);
    QVERIFY(QDir().mkpath(QString::fromUtf8(dir)));
    const QString file = QString::fromUtf8(dir) + QStringLiteral("/about.png");
    QVERIFY(d->grab().save(file));
    QVERIFY(QImage(file).size() == d->size());
    delete d;
  }
};

// Creates the application object that widgets need and runs the private slots. The moc file is
// included below because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(ProductInfoTest)
#include "product_info_test.moc"
