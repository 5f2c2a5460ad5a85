// The desktop icon is the product logo: the SVG, rendered at the logo's
// size, matches the bitmap that prodinfo's generator draws, pixel for pixel
// but for a few edge pixels, centred in its square.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QtTest>

class IconTest : public QObject {
  Q_OBJECT

 private slots:
  void SvgIsTheLogoCentredInASquare() {
    QImageReader reader(QStringLiteral(VRN_ICON_SVG));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    const QImage icon = reader.read().convertToFormat(QImage::Format_RGB32);
    const QImage logo = QImage(QStringLiteral(VRN_LOGO_BMP)).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(logo.size(), QSize(299, 227));
    QCOMPARE(icon.size(), QSize(299, 299));
    const int top = (icon.height() - logo.height()) / 2;
    int same = 0;
    for (int y = 0; y < logo.height(); ++y)
      for (int x = 0; x < logo.width(); ++x) same += icon.pixel(x, y + top) == logo.pixel(x, y);
    const int all = logo.width() * logo.height();
    QVERIFY2(same >= all * 995 / 1000, qPrintable(QStringLiteral("%1 of %2 pixels match").arg(same).arg(all)));
    const QString dir = QString::fromUtf8(qgetenv("VRN_BIN_DIR")) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    icon.save(dir + QStringLiteral("/icon_svg.png"));
  }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
