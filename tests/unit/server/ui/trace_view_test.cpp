// The trace view's rules: the 300-line bound, a held view keeping its
// selection, Space, clear, cut lines, and coalesced drains that show exactly
// what appending line by line would show.
#include <QtTest>

#include <string>

#include "trace_view.h"

namespace {

// The number in each text makes the bound checkable by arithmetic: a full view whose newest row is
// line N has line N - 299 in row 0.
std::string Line(int n) { return "line " + std::to_string(n); }

// Takes the rows as the view gives them back, after cutting and filtering, so one comparison
// checks texts, order and count together.
QStringList Rows(const TraceView& view) {
  QStringList rows;
  for (int i = 0; i < view.LineCount(); ++i) rows << view.LineText(i);
  return rows;
}

// Appends lines one event at a time, as a slow flood would.
void AppendOneByOne(TraceView& view, int from, int to) {
  // Both ends are included: 1 to 301 appends 301 lines. Draining after each Enqueue means no two
  // lines share an update.
  for (int i = from; i <= to; ++i) {
    view.Enqueue(Line(i));
    view.Drain();
  }
}

}  // namespace

class TraceViewTest : public QObject {
  Q_OBJECT

 private slots:
  void BoundedToThreeHundredLines() {
    TraceView view(nullptr);
    AppendOneByOne(view, 1, 301);
    QCOMPARE(view.LineCount(), 300);
    QCOMPARE(view.LineText(0), QStringLiteral("line 2"));
    QCOMPARE(view.LineText(299), QStringLiteral("line 301"));
    AppendOneByOne(view, 302, 700);
    QCOMPARE(view.LineCount(), 300);
    // 700 - 299 = 401 is the oldest line still inside the bound.
    QCOMPARE(view.LineText(0), QStringLiteral("line 401"));
    // Dropping lines at the top must not give a selection to a view that had none.
    QCOMPARE(view.SelectedRow(), -1);
  }

  // The expected row is selected - added, but not below 0, because every added line pushes one out
  // of the full view. When the selected line itself is gone, row 0 then holds line added + 1.
  void HeldViewKeepsItsSelection_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<QString>("expectedText");
    // The first line selected when the 301st arrives: the new first is selected.
    QTest::newRow("first line, one more") << 0 << 1 << 0 << "line 2";
    QTest::newRow("first line, many more") << 0 << 50 << 0 << "line 51";
    // Another line stays selected while it is in the view.
    QTest::newRow("line 10, one more") << 9 << 1 << 8 << "line 10";
    QTest::newRow("line 10, nine more") << 9 << 9 << 0 << "line 10";
    QTest::newRow("line 10, pushed out") << 9 << 20 << 0 << "line 21";
  }
  void HeldViewKeepsItsSelection() {
    QFETCH(int, selected);
    QFETCH(int, added);
    QFETCH(int, expectedRow);
    QFETCH(QString, expectedText);
    // One line at a time and all in one drain must agree.
    for (bool coalesced : {false, true}) {
      TraceView view(nullptr);
      // Fills the view exactly to its bound, so that from here on every appended line pushes one
      // out.
      AppendOneByOne(view, 1, 300);
      view.SelectRow(selected);
      if (coalesced) {
        for (int i = 301; i < 301 + added; ++i) view.Enqueue(Line(i));
        view.Drain();
      } else {
        AppendOneByOne(view, 301, 300 + added);
      }
      QCOMPARE(view.LineCount(), 300);
      QCOMPARE(view.SelectedRow(), expectedRow);
      QCOMPARE(view.LineText(view.SelectedRow()), expectedText);
    }
  }

  void CoalescedFloodShowsTheNewestLines() {
    TraceView view(nullptr);
    AppendOneByOne(view, 1, 10);
    view.SelectRow(3);
    // Far more lines than the view holds arrive before one drain.
    for (int i = 11; i <= 5000; ++i) view.Enqueue(Line(i));
    view.Drain();
    QCOMPARE(view.LineCount(), 300);
    // 5000 - 299 = 4701. Most of the queued lines, 11 to 4700, are already outside the bound when
    // the drain runs and must not show up.
    QCOMPARE(view.LineText(0), QStringLiteral("line 4701"));
    QCOMPARE(view.LineText(299), QStringLiteral("line 5000"));
    QCOMPARE(view.SelectedRow(), 0);
  }

  void SpaceFollowsAgain() {
    TraceView view(nullptr);
    // Far too low for fifty rows, so that following has something to scroll.
    view.resize(300, 100);
    AppendOneByOne(view, 1, 50);
    view.Follow();  // nothing selected: nothing happens
    QCOMPARE(view.SelectedRow(), -1);
    QCOMPARE(view.LineCount(), 50);
    view.SelectRow(5);
    // With a row held, Follow() drops the selection.
    view.Follow();
    QCOMPARE(view.SelectedRow(), -1);
    // A later line must not bring the selection back.
    AppendOneByOne(view, 51, 51);
    QCOMPARE(view.SelectedRow(), -1);
  }

  void ClearThenNewLinesFollow() {
    TraceView view(nullptr);
    AppendOneByOne(view, 1, 20);
    view.SelectRow(2);
    view.Enqueue(Line(21));  // posted before the clear: it goes too
    view.ClearView();
    QCOMPARE(view.LineCount(), 0);
    AppendOneByOne(view, 22, 23);
    QCOMPARE(Rows(view), (QStringList{"line 22", "line 23"}));
    QCOMPARE(view.SelectedRow(), -1);
  }

  void LongLinesAreCut() {
    TraceView view(nullptr);
    view.Enqueue(std::string(300, 'x'));
    // Exactly at the limit of 255 characters, so it must come through whole, while the line before
    // it loses 45.
    view.Enqueue(std::string(255, 'y'));
    // 300 two-byte characters count as 300 characters, not 600 bytes.
    std::string umlauts;
    // The two bytes are the UTF-8 form of U+00E4. A cut at 255 bytes would leave 127 characters
    // and half of another; the check below wants 255 whole ones.
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
    view.Enqueue(umlauts);
    view.Drain();
    QCOMPARE(view.LineText(0), QString(255, QLatin1Char('x')));
    QCOMPARE(view.LineText(1), QString(255, QLatin1Char('y')));
    QCOMPARE(view.LineText(2), QString(255, QChar(0xE4)));
  }

  void PostedLinesArriveThroughTheEventLoop() {
    TraceView view(nullptr);
    view.Enqueue(Line(1));
    view.Enqueue(Line(2));
    // Enqueue() leaves the rows alone; they change when the event loop gets its turn.
    QCOMPARE(view.LineCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(Rows(view), (QStringList{"line 1", "line 2"}));
  }
};

QTEST_MAIN(TraceViewTest)
#include "trace_view_test.moc"
