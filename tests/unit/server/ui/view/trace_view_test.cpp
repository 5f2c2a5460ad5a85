// The trace view's rules: the 300-line bound, a held view keeping its
// selection, Space, clear, cut lines, and coalesced drains that show exactly
// what appending line by line would show; the filter (with its counts and
// the lines it keeps), the highlight rules and finding a line.
#include <QtTest>

#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
    QVERIFY(!p.Matches(u"a["));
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

  void FilterCountsAndBound() {
    // Every third line matches; one drain and many drains agree.
    for (bool coalesced : {false, true}) {
      TraceView view(nullptr);
      AppendOneByOne(view, 1, 5);  // before the filter: not counted
      view.SetFilter(Filter({"match"}));
      QCOMPARE(view.FilterReceived(), 0u);
      for (int i = 1; i <= 3000; ++i) {
        view.Enqueue((i % 3 == 0 ? "match " : "other ") + std::to_string(i));
        if (!coalesced) view.Drain();
      }
      view.Drain();
      QCOMPARE(view.FilterReceived(), 3000u);
      QCOMPARE(view.FilterHidden(), 2000u);
      QCOMPARE(view.LineCount(), 300);  // still bounded
      QCOMPARE(view.LineText(0), QStringLiteral("match 2103"));
      QCOMPARE(view.LineText(299), QStringLiteral("match 3000"));
    }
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
    QCOMPARE(filtered.LineCount(), 100);  // 400 to 499 of the last 300 received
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
    view.SetFilter(Filter({"keep"}));
    for (int i = 1; i <= 300; ++i) view.Enqueue("keep " + std::to_string(i));
    view.Drain();
    // Following: the newest shown line is in sight.
    QCOMPARE(view.SelectedRow(), -1);
    QVERIFY(view.viewport()->rect().contains(view.visualRect(view.model()->index(299, 0)).center()));
    view.SelectRow(10);
    // Hidden lines neither move nor release the held line.
    for (int i = 0; i < 1000; ++i) view.Enqueue("drop " + std::to_string(i));
    view.Drain();
    QCOMPARE(view.SelectedRow(), 10);
    // Shown lines push it up, and out; then the first line is selected.
    for (int i = 301; i <= 305; ++i) view.Enqueue("keep " + std::to_string(i));
    view.Drain();
    QCOMPARE(view.SelectedRow(), 5);
    QCOMPARE(view.LineText(5), QStringLiteral("keep 11"));
    for (int i = 306; i <= 400; ++i) view.Enqueue("keep " + std::to_string(i));
    view.Drain();
    QCOMPARE(view.SelectedRow(), 0);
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
    // 100,000 lines a second from another thread; the filter is set while
    // they arrive. Every line after the set is judged exactly once.
    TraceView view(nullptr);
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
    // The lines judged are the last `received` ones sent, in order.
    const int received = static_cast<int>(view.FilterReceived());
    QVERIFY(received > 0 && received < total);
    int hidden = 0;
    for (int n = total - received; n < total; ++n) hidden += n % 7 != 0;
    QCOMPARE(static_cast<int>(view.FilterHidden()), hidden);
    QCOMPARE(view.LineCount(), 300);
    QCOMPARE(view.LineText(299), QStringLiteral("match 99995"));
    QCOMPARE(view.LineText(0), QString("match " + QString::number(99995 - 299 * 7)));
    view.SetFilter(ViewFilter());
    QCOMPARE(view.LineText(0), QString("other " + QString::number(total - 300)));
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
    const QModelIndex plain = view.model()->index(1, 0);
    QVERIFY(!view.model()->data(plain, Qt::BackgroundRole).isValid());
    view.SetHighlight(rules);
    view.Enqueue("connection refused");
    view.Enqueue(std::string(300, '.') + "error");  // beyond the cut
    view.Drain();
    QCOMPARE(view.LineRule(0), 2);
    QCOMPARE(view.LineRule(1), -1);
    QCOMPARE(view.LineRule(2), 5);
    QCOMPARE(view.LineRule(3), 2);
    QCOMPARE(view.model()->data(view.model()->index(0, 0), Qt::BackgroundRole).value<QColor>(),
             QColor(255, 0, 0));
    QCOMPARE(view.model()->data(view.model()->index(0, 0), Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::white));
    QCOMPARE(view.model()->data(view.model()->index(2, 0), Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::black));
    QVERIFY(!view.model()->data(plain, Qt::BackgroundRole).isValid());
    // No rule in use: no row has a colour of its own.
    view.SetHighlight(HighlightRules());
    for (int i = 0; i < view.LineCount(); ++i) {
      QCOMPARE(view.LineRule(i), -1);
      QVERIFY(!view.model()->data(view.model()->index(i, 0), Qt::BackgroundRole).isValid());
      QVERIFY(!view.model()->data(view.model()->index(i, 0), Qt::ForegroundRole).isValid());
    }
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
