// The Qt forms of resource texts, images and font strings that the server's
// windows and the product information dialog share.
#include <QtTest>

#include <QFont>
#include <QFontDatabase>
#include <QImage>

#include "font_string.h"
#include "image_form.h"
#include "mnemonic_text.h"

class QtFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void Mnemonics_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("marker") << "E~xit" << "E&xit";
    // Qt reads a single ampersand as the mnemonic marker, so one that belongs to the text has to
    // come out doubled.
    QTest::newRow("literal ampersand") << "~Processes & Threads..." << "&Processes && Threads...";
    QTest::newRow("key name kept") << "~Global trace on/off\tF5" << "&Global trace on/off\tF5";
    QTest::newRow("none") << "Monitor" << "Monitor";
  }
  void Mnemonics() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(MnemonicText(in.toStdString()), out);
  }

  void FontStrings() {
    QFont f;
    // The system faces are the desktop's own fonts at the points given.
    QFont mono, general;
    QVERIFY(ParseFontString("10.System Monospaced", &mono));
    QCOMPARE(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(mono.pointSize(), 10);
    QVERIFY(ParseFontString("11.System Proportional", &general));
    QCOMPARE(general.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // Courier and Helvetica where the machine has them, else those two.
    const bool courier = QFontDatabase::hasFamily(QStringLiteral("Courier"));
    QVERIFY(ParseFontString("8.Courier", &f));
    QCOMPARE(f.family(), courier ? QStringLiteral("Courier") : mono.family());
    QCOMPARE(f.pointSize(), 8);
    if (courier) QCOMPARE(f.styleHint(), QFont::TypeWriter);
    const bool helvetica = QFontDatabase::hasFamily(QStringLiteral("Helvetica"));
    QVERIFY(ParseFontString("10.Helvetica.Underscore.Bold", &f));
    QVERIFY(f.underline() && f.bold() && !f.italic());
    QCOMPARE(f.family(), helvetica ? QStringLiteral("Helvetica") : general.family());
    if (helvetica) QCOMPARE(f.styleHint(), QFont::SansSerif);
    QVERIFY(ParseFontString("12.Times.New.Roman.Italic.Strikeout", &f));
    QCOMPARE(f.family(), QStringLiteral("Times.New.Roman"));
    QVERIFY(f.italic() && f.strikeOut());
    for (const char* bad : {"", "Courier", "x.Courier", "8.", "0.Courier", "+8.Courier", "1000.Courier"}) {
      QFont kept(QStringLiteral("Kept"), 5);
      QVERIFY2(!ParseFontString(bad, &kept), bad);
      QCOMPARE(kept.family(), QStringLiteral("Kept"));
    }
  }

  void FontStringsWithAFallback_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");  // 0: the fallback
    QTest::newRow("helvetica") << "10.Helvetica" << 10;
    QTest::newRow("system") << "12.System Proportional" << 12;
    QTest::newRow("mono") << "9.System Monospaced" << 9;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no points") << ".Helvetica" << 0;
    QTest::newRow("no face") << "10." << 0;
    QTest::newRow("letters") << "x1.Helvetica" << 0;
    QTest::newRow("zero") << "0.Helvetica" << 0;
    QTest::newRow("huge") << "9999.Helvetica" << 0;
  }
  void FontStringsWithAFallback() {
    QFETCH(QString, text);
    QFETCH(int, points);
    QFont fallback;
    // No row asks for 33 points, so a result of 33 can only come from the fallback.
    fallback.setPointSize(33);
    const QFont f = FontFromString(text.toStdString(), fallback);
    QCOMPARE(f.pointSize(), points ? points : 33);
  }

  void Images() {
    ImageForm pixels;
    pixels.width = 2;
    pixels.height = 1;
    // The second pixel is half transparent, so a conversion that drops or alters alpha fails the
    // comparison.
    pixels.argb = {0xFFFF0000u, 0x8000FF00u};
    const QImage image = ImageFromForm(pixels);
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.pixel(0, 0), 0xFFFF0000u);
    QCOMPARE(image.pixel(1, 0), 0x8000FF00u);

    ImageForm short_ = pixels;
    // One value is left for 2 x 1 pixels; the count has to match the size.
    short_.argb.pop_back();
    QVERIFY(ImageFromForm(short_).isNull());
    ImageForm empty;
    QVERIFY(ImageFromForm(empty).isNull());

    // File data is decoded by its format, or by the data when none is named.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    ImageForm file;
    file.fileData.assign(png.begin(), png.end());
    QCOMPARE(ImageFromForm(file).size(), QSize(2, 1));
    file.format = "png";
    QCOMPARE(ImageFromForm(file).pixel(1, 0), 0x8000FF00u);
    // Ten bytes hold the 8-byte PNG signature but no complete chunk, so decoding must fail
    // although the format is named.
    file.fileData.resize(10);
    QVERIFY(ImageFromForm(file).isNull());
  }
};

QTEST_MAIN(QtFormsTest)
#include "qt_forms_test.moc"
