// The trace view's rules: the bound of the kept lines (300 and 100,000, and
// the byte bound), a held view keeping its selection, Space, clear, cut
// lines, and coalesced drains that show exactly what appending line by line
// would show; the filter (with its counts, over every kept line), marks
// under a filter, the highlight rules and finding a line (over every kept
// line, and a hit that leaves the history).
#include <QtTest>

#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "history_records.h"
#include "trace_view.h"
#include "view_rules.h"

namespace {

std::string Line(int n) { return "line " + std::to_string(n); }

ViewFilter Filter(ViewPattern include, ViewPattern exclude = {}) {
  ViewOptions o;
  o.include = std::move(include);
  o.exclude = std::move(exclude);
  ViewFilter f;
  int bad = -1;
  if (!CompileFilter(o, &f, &bad)) qFatal("filter does not compile");
  return f;
}

LinePattern Pattern(const ViewPattern& spec) {
  LinePattern p;
  if (!p.Compile(spec)) qFatal("pattern does not compile");
  return p;
}

QStringList Rows(const TraceView& view) {
  QStringList rows;
  for (int i = 0; i < view.LineCount(); ++i) rows << view.LineText(i);
  return rows;
}

// Appends lines one event at a time, as a slow flood would.
void AppendOneByOne(TraceView& view, int from, int to) {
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
    QCOMPARE(view.LineText(0), QStringLiteral("line 401"));
    QCOMPARE(view.SelectedRow(), -1);
  }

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
    QCOMPARE(view.LineText(0), QStringLiteral("line 4701"));
    QCOMPARE(view.LineText(299), QStringLiteral("line 5000"));
    QCOMPARE(view.SelectedRow(), 0);
  }

  void SpaceFollowsAgain() {
    TraceView view(nullptr);
    view.resize(300, 100);
    AppendOneByOne(view, 1, 50);
    view.Follow();  // nothing selected: nothing happens
    QCOMPARE(view.SelectedRow(), -1);
    QCOMPARE(view.LineCount(), 50);
    view.SelectRow(5);
    view.Follow();
    QCOMPARE(view.SelectedRow(), -1);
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
    view.Enqueue(std::string(255, 'y'));
    // 300 two-byte characters count as 300 characters, not 600 bytes.
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
    view.Enqueue(umlauts);
    view.Drain();
    QCOMPARE(view.LineText(0), QString(255, QLatin1Char('x')));
    QCOMPARE(view.LineText(1), QString(255, QLatin1Char('y')));
    QCOMPARE(view.LineText(2), QString(255, QChar(0xE4)));
  }

  void FilterShowsOnlyMatchingLines_data() {
    QTest::addColumn<QString>("include");
    QTest::addColumn<bool>("includeRegex");
    QTest::addColumn<bool>("includeCase");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<bool>("excludeRegex");
    QTest::addColumn<QStringList>("shown");
    const QStringList all = {"Worker step 1 done", "worker step 2 FAILED", "Main ready", "Main step 3 done"};
    QTest::newRow("nothing set") << "" << false << false << "" << false << all;
    QTest::newRow("plain, any case") << "worker" << false << false << "" << false
                                     << QStringList{all[0], all[1]};
    QTest::newRow("plain, case") << "worker" << false << true << "" << false << QStringList{all[1]};
    QTest::newRow("regex") << "step [13]" << true << false << "" << false << QStringList{all[0], all[3]};
    QTest::newRow("regex anchored") << "^main" << true << false << "" << false
                                    << QStringList{all[2], all[3]};
    QTest::newRow("exclude alone") << "" << false << false << "done" << false
                                   << QStringList{all[1], all[2]};
    QTest::newRow("include with exclude") << "step" << false << false << "fail" << false
                                          << QStringList{all[0], all[3]};
    QTest::newRow("regex exclude") << "" << false << false << "^(main|worker)" << true << QStringList{};
    QTest::newRow("regex metacharacters as plain text") << "[13]" << false << false << "" << false
                                                        << QStringList{};
  }
  void FilterShowsOnlyMatchingLines() {
    QFETCH(QString, include);
    QFETCH(bool, includeRegex);
    QFETCH(bool, includeCase);
    QFETCH(QString, exclude);
    QFETCH(bool, excludeRegex);
    QFETCH(QStringList, shown);
    const QStringList lines = {"Worker step 1 done", "worker step 2 FAILED", "Main ready", "Main step 3 done"};
    const ViewFilter filter = Filter({include.toStdString(), includeRegex, includeCase},
                                     {exclude.toStdString(), excludeRegex, false});
    // Set before the lines arrive, and set over lines already received.
    for (bool before : {true, false}) {
      TraceView view(nullptr);
      if (before) view.SetFilter(filter);
      for (const QString& l : lines) view.Enqueue(l.toStdString());
      view.Drain();
      if (!before) view.SetFilter(filter);
      QCOMPARE(Rows(view), shown);
      QCOMPARE(view.FilterActive(), !include.isEmpty() || !exclude.isEmpty());
    }
  }

  void InvalidRegexDoesNotCompile() {
    ViewOptions o;
    o.exclude = {"step (", true, false};
    ViewFilter f = Filter({"kept"});
    int bad = -1;
    QVERIFY(!CompileFilter(o, &f, &bad));
    QCOMPARE(bad, 1);
    QVERIFY(f.include.InUse());  // left as it was
    o.exclude.regex = false;  // the same text as plain text is fine
    QVERIFY(CompileFilter(o, &f, &bad));
    LinePattern p;
    QVERIFY(!p.Compile({"a[", true, false}));
    QVERIFY(!p.InUse());
    QVERIFY(!p.Matches("a["));
  }

  void FilterMatchesTheWholeLineBeforeTheCut() {
    TraceView view(nullptr);
    view.SetFilter(Filter({"needle"}));
    view.Enqueue(std::string(280, 'x') + " needle");  // beyond the 255 characters shown
    view.Enqueue("no match here");
    view.Drain();
    QCOMPARE(view.LineCount(), 1);
    QCOMPARE(view.LineText(0), QString(255, QLatin1Char('x')));
  }

  // The filter judges every kept line; lines that left the history before
  // a drain judged them count as hidden. Every third line matches.
  void FilterCountsAndBound_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("coalesced");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("first");
    QTest::newRow("300 kept, a drain a line") << 300 << false << 2000 << 100 << "match 2703";
    QTest::newRow("300 kept, one drain") << 300 << true << 2900 << 100 << "match 2703";
    QTest::newRow("100,000 kept, a drain a line") << 100000 << false << 2000 << 1000 << "match 3";
    QTest::newRow("100,000 kept, one drain") << 100000 << true << 2000 << 1000 << "match 3";
  }
  void FilterCountsAndBound() {
    QFETCH(int, kept);
    QFETCH(bool, coalesced);
    QFETCH(int, hidden);
    QFETCH(int, shown);
    QFETCH(QString, first);
    TraceView view(nullptr);
    QCOMPARE(view.SetKeptLines(static_cast<std::size_t>(kept)), static_cast<std::size_t>(kept));
    AppendOneByOne(view, 1, 5);  // before the filter: not counted
    view.SetFilter(Filter({"match"}));
    QCOMPARE(view.FilterReceived(), 0u);
    for (int i = 1; i <= 3000; ++i) {
      view.Enqueue((i % 3 == 0 ? "match " : "other ") + std::to_string(i));
      if (!coalesced) view.Drain();
    }
    view.Drain();
    QCOMPARE(view.FilterReceived(), 3000u);
    QCOMPARE(static_cast<int>(view.FilterHidden()), hidden);
    QCOMPARE(view.LineCount(), shown);
    QCOMPARE(view.LineText(0), first);
    QCOMPARE(view.LineText(shown - 1), QStringLiteral("match 3000"));
  }

  void ClearingTheFilterShowsTheLastLinesReceived() {
    TraceView plain(nullptr);
    TraceView filtered(nullptr);
    for (TraceView* v : {&plain, &filtered}) AppendOneByOne(*v, 1, 500);
    filtered.SetFilter(Filter({"line 4"}));
    for (TraceView* v : {&plain, &filtered}) {
      for (int i = 501; i <= 720; ++i) v->Enqueue(Line(i));
      v->Drain();
    }
    QCOMPARE(filtered.LineCount(), 79);  // 421 to 499 of the 300 kept
    filtered.SelectRow(5);
    filtered.SetFilter(ViewFilter());
    QVERIFY(!filtered.FilterActive());
    QCOMPARE(Rows(filtered), Rows(plain));
    QCOMPARE(filtered.LineText(0), QStringLiteral("line 421"));
    QCOMPARE(filtered.SelectedRow(), -1);  // a change of filter follows again
  }

  void HeldAndFollowingWithAFilter() {
    TraceView view(nullptr);
    view.resize(300, 100);
    view.SetKeptLines(2000);  // the hidden lines below do not push the shown ones out
    view.SetFilter(Filter({"keep"}));
    for (int i = 1; i <= 300; ++i) view.Enqueue("keep " + std::to_string(i));
    view.Drain();
    // Following: the newest shown line is in sight.
    QCOMPARE(view.SelectedRow(), -1);
    QVERIFY(view.RowInSight(299));
    view.SelectRow(10);
    // Hidden lines neither move nor release the held line.
    for (int i = 0; i < 1000; ++i) view.Enqueue("drop " + std::to_string(i));
    view.Drain();
    QCOMPARE(view.SelectedRow(), 10);
    // Shown lines come below it: it stays.
    for (int i = 301; i <= 305; ++i) view.Enqueue("keep " + std::to_string(i));
    view.Drain();
    QCOMPARE(view.SelectedRow(), 10);
    // Older lines leaving the history push it up, and out; then the first
    // line is selected.
    view.SetKeptLines(1300);  // keep 1 to 5 go
    QCOMPARE(view.SelectedRow(), 5);
    QCOMPARE(view.LineText(5), QStringLiteral("keep 11"));
    view.SetKeptLines(1000);  // the held line goes with keep 1 to 300
    QCOMPARE(view.SelectedRow(), 0);
    QCOMPARE(view.LineText(0), QStringLiteral("keep 301"));
    view.Follow();
    QCOMPARE(view.SelectedRow(), -1);
  }

  void ClearViewEmptiesTheKeptLines() {
    TraceView view(nullptr);
    AppendOneByOne(view, 1, 10);
    view.ClearView();
    view.SetFilter(Filter({"line"}));
    QCOMPARE(view.LineCount(), 0);
    view.SetFilter(ViewFilter());
    QCOMPARE(view.LineCount(), 0);
  }

  void FilterSetDuringAFlood() {
    // 100,000 lines a second from another thread, all of them kept; the
    // filter is set while they arrive. Every line after the set is judged
    // exactly once.
    TraceView view(nullptr);
    view.SetKeptLines(100000);
    view.resize(600, 300);
    view.show();
    const int total = 100000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int n = 0; n < total; ++n) {
        view.Enqueue((n % 7 == 0 ? "match " : "other ") + std::to_string(n));
        if (n % 1000 == 999) std::this_thread::sleep_until(start + std::chrono::milliseconds((n + 1) / 100));
      }
      done = true;
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worstGap = 0;
    QTimer tick;
    bool set = false;
    connect(&tick, &QTimer::timeout, [&] {
      worstGap = std::max(worstGap, clock.elapsed() - last);
      last = clock.elapsed();
      if (!set && clock.elapsed() > 300) {
        view.SetFilter(Filter({"match"}));
        set = true;
      }
    });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    producer.join();
    tick.stop();
    view.Drain();
    QVERIFY(set);
    qInfo("longest gap of the 10 ms timer: %lld ms", static_cast<long long>(worstGap));
    // The lines judged are the last `received` ones sent, in order; every
    // kept one that matches is shown.
    const int received = static_cast<int>(view.FilterReceived());
    QVERIFY(received > 0 && received < total);
    int hidden = 0;
    for (int n = total - received; n < total; ++n) hidden += n % 7 != 0;
    QCOMPARE(static_cast<int>(view.FilterHidden()), hidden);
    QCOMPARE(view.LineCount(), total / 7 + 1);
    QCOMPARE(view.LineText(0), QStringLiteral("match 0"));
    QCOMPARE(view.LineText(view.LineCount() - 1), QStringLiteral("match 99995"));
    QVERIFY(view.RowInSight(view.LineCount() - 1));
    view.SetFilter(ViewFilter());
    QCOMPARE(view.LineCount(), total);
    QCOMPARE(view.LineText(total - 1), QStringLiteral("other 99999"));
  }

  void HighlightRulesColourWholeLines() {
    ViewOptions o;
    o.highlight[2] = {{"error", false, false}, 0xFF0000};
    o.highlight[5] = {{"timeout|refused", true, false}, 0xFFFF00};
    o.highlight[6] = {{"Error", false, true}, 0x0000FF};  // never reached: rule 2 comes first
    HighlightRules rules;
    int bad = -1;
    QVERIFY(CompileHighlight(o, &rules, &bad));
    TraceView view(nullptr);
    // Lines already shown take the rules, and new lines too.
    view.Enqueue("an ERROR here");
    view.Enqueue("plain");
    view.Drain();
    QCOMPARE(view.LineRule(1), -1);
    view.SetHighlight(rules);
    view.Enqueue("connection refused");
    view.Enqueue(std::string(300, '.') + "error");  // beyond the cut
    view.Drain();
    QCOMPARE(view.LineRule(0), 2);
    QCOMPARE(view.LineRule(1), -1);
    QCOMPARE(view.LineRule(2), 5);
    QCOMPARE(view.LineRule(3), 2);
    // Painted: the rule's colour behind the row, a readable text on it; a
    // selected row in the selection's colour.
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto background = [&](int row) {
      const QImage image = view.viewport()->grab().toImage();
      return image.pixelColor(view.viewport()->width() - 3, view.RowRect(row).center().y());
    };
    QCOMPARE(background(0), QColor(255, 0, 0));
    QCOMPARE(background(2), QColor(255, 255, 0));
    QCOMPARE(background(1), view.palette().color(QPalette::Base));
    QCOMPARE(TextColourOn(QColor(255, 0, 0)), QColor(Qt::white));
    QCOMPARE(TextColourOn(QColor(255, 255, 0)), QColor(Qt::black));
    view.SelectRow(2);
    QCOMPARE(background(2), view.palette().color(QPalette::Inactive, QPalette::Highlight));
    // No rule in use: no row has a colour of its own.
    view.SetHighlight(HighlightRules());
    for (int i = 0; i < view.LineCount(); ++i) QCOMPARE(view.LineRule(i), -1);
    QCOMPARE(background(0), view.palette().color(QPalette::Base));
    o.highlight[4] = {{"(", true, false}, 0};
    QVERIFY(!CompileHighlight(o, &rules, &bad));
    QCOMPARE(bad, 4);
  }

  void FindRowTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("wrapped");
    // Rows: 0 "alpha one", 1 "Beta two", 2 "alpha three", 3 "gamma", 4 "beta five"
    QTest::newRow("next from nothing: the oldest") << "alpha" << false << false << -1 << true << 0 << false;
    QTest::newRow("previous from nothing: the newest") << "alpha" << false << false << -1 << false << 2 << false;
    QTest::newRow("next after a hit") << "alpha" << false << false << 0 << true << 2 << false;
    QTest::newRow("next wraps") << "alpha" << false << false << 2 << true << 0 << true;
    QTest::newRow("previous wraps") << "alpha" << false << false << 0 << false << 2 << true;
    QTest::newRow("only the selected line") << "gamma" << false << false << 3 << true << 3 << true;
    QTest::newRow("any case") << "beta" << false << false << -1 << true << 1 << false;
    QTest::newRow("case") << "beta" << false << true << -1 << true << 4 << false;
    QTest::newRow("regex") << "t(wo|hree)$" << true << false << 1 << true << 2 << false;
    QTest::newRow("not found") << "delta" << false << false << -1 << true << -1 << false;
  }
  void FindRowTable() {
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, matchCase);
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(int, row);
    QFETCH(bool, wrapped);
    TraceView view(nullptr);
    for (const char* l : {"alpha one", "Beta two", "alpha three", "gamma", "beta five"}) view.Enqueue(l);
    view.Drain();
    bool didWrap = !wrapped;
    QCOMPARE(view.FindRow(Pattern({text.toStdString(), regex, matchCase}), from, forward, &didWrap), row);
    QCOMPARE(didWrap, wrapped);
  }

  void RowsShareTheWidthOfTheLongestLine() {
    TraceView view(nullptr);
    view.resize(200, 100);
    view.show();
    view.Enqueue("short");
    view.Drain();
    const int narrow = view.RowWidth();
    view.Enqueue(std::string(200, 'w'));
    view.Enqueue("short again");  // the last row is short, the width stays
    view.Drain();
    QVERIFY(view.RowWidth() > narrow);
    QCOMPARE(view.RowWidth(), view.fontMetrics().horizontalAdvance(QString(200, QLatin1Char('w'))));
    // The scroll bar reaches the end of the long line.
    QTRY_VERIFY(view.horizontalScrollBar()->maximum() + view.viewport()->width() >= view.RowWidth());
    view.ClearView();
    QCOMPARE(view.RowWidth(), 0);
  }

  // The selected first line passes its selection on at every size of the
  // history, and find reaches every kept line, the oldest too.
  void HistoryAtEverySize_data() {
    QTest::addColumn<int>("kept");
    QTest::newRow("300") << 300;
    QTest::newRow("100,000") << 100000;
  }
  void HistoryAtEverySize() {
    QFETCH(int, kept);
    TraceView view(nullptr);
    view.resize(300, 120);
    view.SetKeptLines(static_cast<std::size_t>(kept));
    for (int i = 1; i <= kept; ++i) view.Enqueue(Line(i));
    view.Drain();
    QCOMPARE(view.LineCount(), kept);
    QVERIFY(view.RowInSight(kept - 1));
    // The oldest line, found from the newest going back.
    const LinePattern oldest = Pattern({"^line 1$", true, false});
    bool wrapped = true;
    QCOMPARE(view.FindRow(oldest, kept - 1, false, &wrapped), 0);
    QVERIFY(!wrapped);
    view.SelectRow(0);
    view.Enqueue(Line(kept + 1));
    view.Drain();
    QCOMPARE(view.LineCount(), kept);
    QCOMPARE(view.SelectedRow(), 0);
    QCOMPARE(view.LineText(0), QString("line " + QString::number(2)));
    QVERIFY(view.RowInSight(0));  // held: the new first line stays in sight
    QVERIFY(!view.RowInSight(kept - 1));
    view.Follow();
    QVERIFY(view.RowInSight(kept - 1));
  }

  void ByteBoundKeepsTheNewestLines() {
    // Each line: its bytes and its text, 100 + 100 bytes; room for 50 lines.
    LineHistory history(50 * 200 + 100);
    SetHistoryLines(history, 300);
    TraceView view(nullptr, &history);
    HistoryRecords records{history};
    for (int i = 1; i <= 120; ++i) {
      std::string bytes = Line(i);
      bytes.resize(100, '.');
      records.Add(HistoryRecords::Line(bytes));
    }
    view.Drain();
    QCOMPARE(view.LineCount(), 50);
    QVERIFY(view.LineText(0).startsWith(QStringLiteral("line 71.")));
    QCOMPARE(HistoryNow(history).bytes, 50u * 200);
  }

  void AFindHitThatLeavesTheHistoryIsSaid() {
    TraceView view(nullptr);
    int gone = 0;
    view.onFoundGone = [&] { ++gone; };
    AppendOneByOne(view, 1, 300);
    bool wrapped = false;
    const int hit = view.FindRow(Pattern({"line 3"}), -1, true, &wrapped);
    QCOMPARE(hit, 2);
    view.ShowFound(hit);
    AppendOneByOne(view, 301, 302);  // lines 1 and 2 go: the hit is first now
    QCOMPARE(view.SelectedRow(), 0);
    QCOMPARE(gone, 0);
    AppendOneByOne(view, 303, 303);  // the hit goes; the view stays held
    QCOMPARE(gone, 1);
    QCOMPARE(view.SelectedRow(), 0);
    QCOMPARE(view.LineText(0), QStringLiteral("line 4"));
    AppendOneByOne(view, 304, 304);  // the line that took the selection is no hit
    QCOMPARE(gone, 1);
    // A line selected by hand is no hit either.
    view.SelectRow(0);
    AppendOneByOne(view, 305, 305);
    QCOMPARE(gone, 1);
  }

  // Under a filter a mark shows only beside its line; the marks of lines
  // hidden or not monitored are hidden too, and counted. Without a filter
  // every mark shows.
  void MarksFollowTheirLines() {
    LineHistory history;
    SetHistoryLines(history, 1000);
    TraceView view(nullptr, &history);
    HistoryRecords records{history};
    const auto feed = [&] {
      records.AddMarked("worker step 1");
      records.AddMarked("main ready");
      records.AddMarked("worker step 2", false);  // its sender's monitor is off
      records.AddMarked("worker step 3");
      records.Add(HistoryRecords::Line("Process 9 Thread 9", LineKind::Mark));  // a mark without its line
      records.Add(HistoryRecords::Line("worker registered", LineKind::Registry));
    };
    feed();
    view.Drain();
    const QStringList all = {"Process 1 Thread 1", "worker step 1", "Process 1 Thread 1", "main ready",
                             "Process 1 Thread 1", "Process 1 Thread 1", "worker step 3",
                             "Process 9 Thread 9", "worker registered"};
    QCOMPARE(Rows(view), all);
    const QStringList workers = {"Process 1 Thread 1", "worker step 1", "Process 1 Thread 1", "worker step 3",
                                 "worker registered"};
    // Set over the kept lines, and as lines come (one drain or many).
    view.SetFilter(Filter({"worker"}));
    QCOMPARE(Rows(view), workers);
    for (bool coalesced : {true, false}) {
      view.ClearView();
      view.SetFilter(Filter({"worker"}));
      records.AddMarked("worker step 1");
      if (!coalesced) view.Drain();
      records.AddMarked("main ready");
      if (!coalesced) view.Drain();
      records.Add(HistoryRecords::Line("Process 1 Thread 1", LineKind::Mark));
      if (!coalesced) view.Drain();  // a mark waits for its line
      HistoryRecords::Line unmonitored("worker step 2");
      unmonitored.monitored = false;
      unmonitored.sameRequest = true;
      records.Add(unmonitored);
      records.AddMarked("worker step 3");
      records.Add(HistoryRecords::Line("Process 9 Thread 9", LineKind::Mark));
      records.Add(HistoryRecords::Line("worker registered", LineKind::Registry));
      view.Drain();
      QCOMPARE(Rows(view), workers);
      // Received: the 10 lines but the one not monitored (its mark counts);
      // hidden: main ready with its mark, the mark of the line not
      // monitored, the lone mark.
      QCOMPARE(view.FilterReceived(), 9u);
      QCOMPARE(view.FilterHidden(), 4u);
    }
    view.SetFilter(ViewFilter());
    QCOMPARE(Rows(view).size(), all.size());
  }

  void PostedLinesArriveThroughTheEventLoop() {
    TraceView view(nullptr);
    view.Enqueue(Line(1));
    view.Enqueue(Line(2));
    QCOMPARE(view.LineCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(Rows(view), (QStringList{"line 1", "line 2"}));
  }
};

QTEST_MAIN(TraceViewTest)
#include "trace_view_test.moc"
