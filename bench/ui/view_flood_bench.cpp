// The trace view under a flood, over a full history: the kept history holds
// `kept` lines (default 1,000,000) before the flood begins, so every drain
// lets go of as many old lines as come. A producer thread hands batches of
// records to the history and wakes the view, as the dispatcher does, at a
// fixed rate (default 100,000 lines per second for 5 seconds), while the
// window thread runs a 10 ms timer. Three columns: the plain view; the view
// with a filter (a regular expression to include, a text to exclude) and
// eight highlight rules; the plain view with the timeline open. For each:
// the rate reached, the CPU of the window thread (in cores), the longest gap
// of the timer (how long the window stayed unresponsive).
// Then, over the kept lines: a find that has to look at every one of them
// (plain text, regular expression, either case), setting a filter (the view
// built anew from them), and the memory the process holds.
//   vrn_view_bench [lines-per-second] [seconds] [kept]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "line_history.h"
#include "timeline_pane.h"
#include "trace_view.h"
#include "view_rules.h"

namespace {

double ThreadCpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

// Lines of a busy test program: mostly steps, now and then something that
// a rule is there for.
std::string FloodLine(long n) {
  switch (n % 50) {
    case 7: return "Main (4242:4242) [13.05.09.07] > heartbeat " + std::to_string(n);
    case 21: return "Worker (4242:17) [13.05.09.07] > ERROR: write failed at step " + std::to_string(n);
    case 33: return "Worker (4242:18) [13.05.09.07] > connection refused, retry " + std::to_string(n);
    default: return "Worker (4242:17) [13.05.09.07] > step " + std::to_string(n) + " done";
  }
}

// Records as the trace output hands them on, a batch at a time.
struct Feeder {
  explicit Feeder(LineHistory& h) : history(h) {}
  LineHistory& history;
  uint64_t seq = 0;
  std::vector<std::string> texts;
  std::vector<LineRecord> records;

  // `count` lines, numbered on from the last one fed.
  void Feed(long count, int64_t timeNs) {
    texts.clear();
    records.clear();
    const long from = static_cast<long>(seq) + 1;
    for (long i = 0; i < count; ++i) texts.push_back(FloodLine(from + i));
    for (long i = 0; i < count; ++i) {
      const std::string& t = texts[static_cast<size_t>(i)];
      ++seq;
      records.push_back(LineRecord{t.data(), static_cast<uint32_t>(t.size()), t.data() + 33,
                                   static_cast<uint32_t>(t.size() - 33), "Worker", 6, 4242,
                                   static_cast<uint32_t>(17 + (from + i) % 3), LineKind::Trace, 0, true,
                                   timeNs + i * 1000, VrnDateTime{}, seq, seq});
    }
    const LineConsumer consumer = HistoryConsumer(history);
    consumer.take(consumer.context, records.data(), records.size());
  }
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetRules(TraceView* view) {
  ViewOptions o = DefaultViewOptions();
  o.include = {"^(Worker|Main) \\(4242:", true, false};
  o.exclude = {"heartbeat", false, true};
  const ViewPattern rules[VIEW_HIGHLIGHT_RULES] = {
      {"ERROR", false, true},          {"refused|reset|timeout", true, false},
      {"warning", false, false},       {"step [0-9]+ failed", true, false},
      {"assert", false, false},        {"\\bpanic\\b", true, true},
      {"(4242:99)", false, false},     {"lost [0-9]+ lines", true, false}};
  for (int i = 0; i < VIEW_HIGHLIGHT_RULES; ++i) o.highlight[i].pattern = rules[i];
  ViewFilter filter;
  HighlightRules highlight;
  int bad = 0;
  if (!CompileFilter(o, &filter, &bad) || !CompileHighlight(o, &highlight, &bad)) std::abort();
  view->SetFilter(filter);
  view->SetHighlight(highlight);
}

struct Figures {
  double linesPerSecond = 0;
  double windowCores = 0;
  long long worstGapMs = 0;
};

enum class Column { Plain, Rules, Timeline };

Figures Flood(QApplication& app, LineHistory& history, Feeder& feeder, Column column, long rate, int seconds) {
  Figures f;
  QWidget window;
  window.resize(900, 700);
  TraceView view(&window, &history);
  view.setGeometry(0, 300, 900, 400);
  TimelinePane* pane = nullptr;
  if (column == Column::Timeline) {
    pane = new TimelinePane(&view, &window);
    pane->setGeometry(0, 0, 900, 300);
  }
  window.show();
  if (pane) pane->show();
  view.Drain();
  if (column == Column::Rules) SetRules(&view);
  QCoreApplication::processEvents();

  std::atomic<bool> done{false};
  std::atomic<long> sent{0};
  std::thread producer([&] {
    const auto start = std::chrono::steady_clock::now();
    const long total = rate * seconds;
    const long chunk = rate / 100 > 0 ? rate / 100 : 1;  // a batch every 10 ms
    for (long n = 0; n < total;) {
      const long count = std::min(chunk, total - n);
      feeder.Feed(count, NowNs());
      view.Notify();
      n += count;
      sent.store(n);
      std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
    }
    done.store(true);
  });

  QElapsedTimer clock;
  clock.start();
  const double windowCpu0 = ThreadCpuSeconds();
  qint64 last = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (now - last > f.worstGapMs) f.worstGapMs = now - last;
    last = now;
    if (done.load()) {
      tick.stop();
      app.quit();
    }
  });
  tick.start(10);
  app.exec();
  producer.join();
  view.Drain();
  const double elapsed = clock.elapsed() / 1000.0;
  f.windowCores = (ThreadCpuSeconds() - windowCpu0) / elapsed;
  f.linesPerSecond = sent.load() / elapsed;
  return f;
}

double Ms(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const long rate = argc > 1 ? std::atol(argv[1]) : 100000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  const long kept = argc > 3 ? std::atol(argv[3]) : 1000000;
  QApplication app(argc, argv);

  const long before = ResidentKiB();
  LineHistory history;
  SetHistoryLines(history, static_cast<size_t>(kept));
  Feeder feeder(history);
  for (long n = 0; n < kept; n += 1000) feeder.Feed(1000, NowNs());
  const long filled = ResidentKiB();

  const Figures plain = Flood(app, history, feeder, Column::Plain, rate, seconds);
  const Figures rules = Flood(app, history, feeder, Column::Rules, rate, seconds);
  const Figures timeline = Flood(app, history, feeder, Column::Timeline, rate, seconds);

  // Over every kept line: a find that matches none of them until the last,
  // and a filter set anew.
  TraceView view(nullptr, &history);
  view.Drain();
  const HistorySize size = HistoryNow(history);
  // Only the newest line matches: the search looks at every one.
  long last = static_cast<long>(feeder.seq);
  while (last % 50 == 7 || last % 50 == 21 || last % 50 == 33) --last;
  const std::string number = std::to_string(last);
  struct Search {
    const char* what;
    ViewPattern pattern;
  } searches[] = {{"find, plain text, any case", {"STEP " + number + " DONE", false, false}},
                  {"find, plain text, case", {"step " + number + " done", false, true}},
                  {"find, regular expression", {"^Worker \\(4242:1[78]\\) .* step " + number + " done$", true, false}}};
  std::printf("view flood: %ld lines/s asked for %d s, %zu lines kept, window timer every 10 ms\n", rate, seconds,
              size.lines);
  std::printf("%-44s %12s %14s %12s\n", "", "plain view", "filter+8 rules", "+ timeline");
  std::printf("%-44s %12.0f %14.0f %12.0f\n", "lines/s reached", plain.linesPerSecond, rules.linesPerSecond,
              timeline.linesPerSecond);
  std::printf("%-44s %12.3f %14.3f %12.3f\n", "window thread, cores (target <= 0.25)", plain.windowCores,
              rules.windowCores, timeline.windowCores);
  std::printf("%-44s %12lld %14lld %12lld\n", "longest timer gap, ms (target <= 100)", plain.worstGapMs,
              rules.worstGapMs, timeline.worstGapMs);
  std::printf("over the %d rows kept (target <= 100 ms):\n", view.LineCount());
  for (const Search& s : searches) {
    LinePattern p;
    if (!p.Compile(s.pattern)) std::abort();
    const auto start = std::chrono::steady_clock::now();
    bool wrapped = false;
    const int row = view.FindRow(p, -1, true, &wrapped);
    std::printf("  %-42s %8.1f ms (row %d)\n", s.what, Ms(start), row);
  }
  SetRules(&view);
  ViewOptions o = DefaultViewOptions();
  o.include = {"ERROR", false, true};
  ViewFilter filter;
  int bad = 0;
  CompileFilter(o, &filter, &bad);
  const auto start = std::chrono::steady_clock::now();
  view.SetFilter(filter);
  std::printf("  %-42s %8.1f ms (%d rows shown)\n", "filter set, the view built anew", Ms(start), view.LineCount());
  std::printf("memory: %ld KiB before, %ld KiB with %ld lines kept (%zu bytes of text): %.0f bytes a line\n", before,
              filled, kept, size.bytes, (filled - before) * 1024.0 / static_cast<double>(kept));
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
