// The Forwarding dialog and the status line: the menu item, the fields from
// the profile's section, a bad value named with the dialog kept open, OK put
// in force and written, "waiting for relay" in the status line.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>

#include <string>

#include "dialog_loader.h"
#include "forward_dialog.h"
#include "main_window.h"
#include "server_forwarding.h"
#include "settings.h"
#include "syslog_relay.h"
#include "test_files.h"
#include "trace_view.h"
#include "trace_output.h"
#include "ui_test_env.h"
#include "vrn_resource_ids.h"

namespace {

QLineEdit* Field(VrnDialog* d, unsigned id) { return d->ControlAs<QLineEdit>(id); }

}  // namespace

class ForwardDialogTest : public QObject {
  Q_OBJECT
  UiTestEnv env;

 private slots:
  void initTestCase() {
    QVERIFY2(env.Start(), env.failure.c_str());
    StartServerForwarding(ServerOutput());
  }
  void cleanupTestCase() {
    StopServerForwarding();
    env.Stop();
  }

  void SetsForwardingFromTheWindow() {
    QAction* item = env.window->MenuItem(IDM_FORWARD);
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Forwarding..."));
    QVERIFY(env.window->MenuItem(IDM_OPTIONS)->menu()->actions().contains(item));
    QCOMPARE(env.window->ForwardStatusLine(), QString());

    VrnDialog* d = env.OpenByCommand(IDM_FORWARD, IDD_FORWARD);
    QVERIFY(d);
    QVERIFY(!env.window->IsMenuItemEnabled(IDM_FORWARD));
    QCOMPARE(Field(d, IDC_FORWARD_TARGET)->text(), QString());
    QCOMPARE(Field(d, IDC_FORWARD_APP)->text(), QStringLiteral("varnel"));
    QCOMPARE(Field(d, IDC_FORWARD_SPOOL)->text(), QStringLiteral("256"));
    QVERIFY(!Field(d, IDC_FORWARD_CA)->isEnabled());  // TLS off: its files do not matter
    QCOMPARE(d->ControlAs<QLabel>(IDC_FORWARD_STATE)->text(), QStringLiteral("forwarding is off"));

    // A value that cannot be used: named, the dialog stays, the focus on it.
    const std::string target = "127.0.0.1:" + std::to_string(FreeTcpPort());
    Field(d, IDC_FORWARD_TARGET)->setText(QString::fromStdString(target));
    Field(d, IDC_FORWARD_PRI)->setText(QStringLiteral("500"));
    d->ControlAs<QCheckBox>(IDC_FORWARD_ALL_LINES)->setChecked(true);
    d->SendCommand(1);
    QCOMPARE(env.boxes.size(), size_t(1));
    QCOMPARE(env.boxes[0].text, std::string("These settings cannot be used:\n\"PRI\" \"500\" is not a number from 0 to 191"));
    QCOMPARE(env.boxes[0].title, std::string("Varnel/2 - Forwarding"));
    QCOMPARE(UiTestEnv::OpenDialog(IDD_FORWARD), d);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Field(d, IDC_FORWARD_PRI)));
    QCOMPARE(GetForwardStatus().state, ForwardState::Off);

    // Good values: in force at once, in the profile, and the status line
    // says that the lines wait for the relay.
    Field(d, IDC_FORWARD_PRI)->setText(QStringLiteral("134"));
    QVERIFY(QTest::qWaitForWindowExposed(d));
    UiTestEnv::Screenshot(d, QStringLiteral("forward_dialog.png"));
    d->SendCommand(1);
    QTRY_VERIFY(UiTestEnv::OpenDialog(IDD_FORWARD) == nullptr);
    QVERIFY(env.window->IsMenuItemEnabled(IDM_FORWARD));
    QCOMPARE(env.boxes.size(), size_t(1));
    const std::string profile = ReadFile(CurrentSettings()->profilePath);
    QVERIFY2(profile.find("[VARNEL FORWARD]\nTARGET=" + target + "\n") != std::string::npos, profile.c_str());
    QVERIFY(profile.find("PRI=134\n") != std::string::npos);
    QVERIFY(profile.find("ALL LINES=1\n") != std::string::npos);
    QVERIFY(ForwardAllLines());
    QTRY_COMPARE_WITH_TIMEOUT(env.window->ForwardStatusLine(),
                              QStringLiteral("forwarding: waiting for relay (0 lines queued)"), 15000);
    QVERIFY(env.window->statusBar()->isVisible());
    UiTestEnv::Screenshot(env.window, QStringLiteral("forward_status_line.png"));

    // The dialog says it too; an empty relay turns forwarding off.
    d = env.OpenByCommand(IDM_FORWARD, IDD_FORWARD);
    QVERIFY(d);
    QCOMPARE(d->ControlAs<QLabel>(IDC_FORWARD_STATE)->text(),
             QStringLiteral("forwarding: waiting for relay (0 lines queued)"));
    QCOMPARE(Field(d, IDC_FORWARD_TARGET)->text(), QString::fromStdString(target));
    Field(d, IDC_FORWARD_TARGET)->clear();
    d->SendCommand(1);
    QTRY_VERIFY(UiTestEnv::OpenDialog(IDD_FORWARD) == nullptr);
    QCOMPARE(GetForwardStatus().state, ForwardState::Off);
    QTRY_COMPARE(env.window->ForwardStatusLine(), QString());
  }

  // Lines dropped from a full spool are said in one line of the view.
  void AFullSpoolIsSaidInTheView() {
    ForwardTexts t = DefaultForwardTexts();
    t.target = "127.0.0.1:" + std::to_string(FreeTcpPort());
    t.spoolLimitMb = "1";
    t.allLines = "1";
    bool saved = false;
    ApplyServerForwarding(t, &saved);
    const std::string big(1000, '#');
    const VrnDateTime stamp = {};
    for (int i = 0; i < 3000; ++i) {
      EmitLine(NewLineOrigin(ServerOutput()), LineDraft{LineKind::Trace, big, big, "filler", 7, 7, false, stamp});
    }
    QTRY_VERIFY_WITH_TIMEOUT(GetForwardStatus().dropped > 0, 20000);
    auto said = [this] {
      env.window->View()->Drain();
      for (int i = 0; i < env.window->View()->LineCount(); ++i) {
        if (env.window->View()->LineText(i).startsWith(QStringLiteral("Forwarding: the spool was full, "))) return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(said(), 20000);
    t.target = "";
    ApplyServerForwarding(t, &saved);
  }

  // The status line's words for each state.
  void StatusTexts() {
    ForwardStatus s;
    s.target = "relay:2514";
    s.queued = 7;
    s.state = ForwardState::Sending;
    QCOMPARE(ForwardStatusText(s, false), QString());
    QCOMPARE(ForwardStatusText(s, true), QStringLiteral("forwarding to relay:2514 (7 lines queued)"));
    s.state = ForwardState::Waiting;
    QCOMPARE(ForwardStatusText(s, false), QStringLiteral("forwarding: waiting for relay (7 lines queued)"));
    s.state = ForwardState::Bad;
    s.cause = "\"TLS\" \"2\" is neither 0 nor 1";
    QCOMPARE(ForwardStatusText(s, false), QStringLiteral("forwarding is off: \"TLS\" \"2\" is neither 0 nor 1"));
  }
};

QTEST_MAIN(ForwardDialogTest)
#include "forward_dialog_test.moc"
