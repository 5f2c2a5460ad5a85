// The small text rules of the window side: message formats, the editor's
// parameters, the language letter, file filters. (Mnemonics and font strings
// are resources/qt's: tests/unit/resources/qt.)
#include <QtTest>

#include <QDir>
#include <QFile>

#include <optional>

#include "editor.h"
#include "file_dialog.h"
#include "startup.h"
#include "ui_strings.h"

class UiTextTest : public QObject {
  Q_OBJECT

 private slots:
  void MessageFormats() {
    QCOMPARE(FormatText("%s : Session terminated, return code %lu", {"prog (PID : 42)", "3"}),
             std::string("prog (PID : 42) : Session terminated, return code 3"));
    QCOMPARE(FormatText("Varnel/2      Tracing On [ ..\\%s]", {"run.trc"}),
             std::string("Varnel/2      Tracing On [ ..\\run.trc]"));
    // Formats come from outside: a conversion without an argument gives
    // nothing, "%%" a percent sign, and no argument is ever read twice.
    QCOMPARE(FormatText("%s and %d and %x, 100%%", {"a"}), std::string("a and  and , 100%"));
    QCOMPARE(FormatText("ends in %", {}), std::string("ends in %"));
  }

  void EditorParameters_data() {
    QTest::addColumn<QString>("invocation");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("params");
    QTest::newRow("default") << "%s" << "/h/a.trc" << "/h/a.trc";
    QTest::newRow("around") << "-n %s -r" << "/h/a.trc" << "-n /h/a.trc -r";
    QTest::newRow("without %s") << "--new-window" << "/h/a.trc" << "--new-window";
    QTest::newRow("blank in name") << "%s" << "/h/my file.trc" << "\"/h/my file.trc\"";
  }
  void EditorParameters() {
    QFETCH(QString, invocation);
    QFETCH(QString, file);
    QFETCH(QString, params);
    QCOMPARE(QString::fromStdString(::EditorParameters(invocation.toStdString(), file.toStdString())),
             params);
  }

  void LanguageLetters() {
    char prog[] = "vrnserv";
    char dashD[] = "-d";
    char one[] = "-";
    char* withD[] = {prog, dashD, nullptr};
    QCOMPARE(LanguageLetter(2, withD, 'E'), 'D');
    QCOMPARE(QString(dashD), QStringLiteral("-D"));  // upper-cased in place
    char* withOne[] = {prog, one, nullptr};
    QCOMPARE(LanguageLetter(2, withOne, 'E'), '\0');
    char* none[] = {prog, nullptr};
    QCOMPARE(LanguageLetter(1, none, 'E'), 'E');
  }

  void FileDialogResults() {
    const QString dir = QString::fromLocal8Bit(qgetenv("VRN_TEST_DIR"));
    QVERIFY(QDir().mkpath(dir));
    const std::string existing = (dir + QStringLiteral("/there.trc")).toStdString();
    QFile(QString::fromStdString(existing)).open(QIODevice::WriteOnly);
    const std::string missing = (dir + QStringLiteral("/new.trc")).toStdString();
    struct Case {
      const char* name;
      std::optional<std::string> answer;
      int mustExist;
      std::size_t size;
      int result;
    };
    const Case cases[] = {
        {"existing file", existing, 0, 128, FILEDLG_EXISTS},
        {"existing, must exist", existing, 1, 128, FILEDLG_EXISTS},
        {"new name", missing, 0, 128, FILEDLG_NEW},
        {"new name, must exist", missing, 1, 128, FILEDLG_CANCELLED},
        {"a folder", dir.toStdString(), 0, 128, FILEDLG_CANCELLED},
        {"cancelled", std::nullopt, 0, 128, FILEDLG_CANCELLED},
        {"name longer than the buffer", existing, 0, existing.size(), FILEDLG_TOO_LONG},
    };
    for (const Case& c : cases) {
      SetFileDlgHook([&](const std::string&, const std::string&, int) { return c.answer; });
      char buffer[256] = "untouched";
      std::string tooLong;
      QVERIFY2(FileDlg(nullptr, "title", 0, "*.TRC", c.mustExist, buffer, c.size, &tooLong) == c.result, c.name);
      if (c.result == FILEDLG_EXISTS || c.result == FILEDLG_NEW) QCOMPARE(std::string(buffer), *c.answer);
      else QCOMPARE(std::string(buffer), std::string("untouched"));
      QCOMPARE(tooLong, c.result == FILEDLG_TOO_LONG ? *c.answer : std::string());
    }
    SetFileDlgHook({});
    // Without a display and without a hook the dialog counts as cancelled.
    char buffer[128] = "";
    QCOMPARE(FileDlg(nullptr, "title", 0, "*.TRC", 0, buffer, sizeof buffer), int(FILEDLG_CANCELLED));
  }

  void FiltersMatchEitherCase() { QCOMPARE(CaseFreeFilter("*.TRC"), QStringLiteral("*.[Tt][Rr][Cc]")); }
};

QTEST_MAIN(UiTextTest)
#include "ui_text_test.moc"
