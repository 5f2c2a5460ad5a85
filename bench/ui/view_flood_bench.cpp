// The trace view under a flood, side by side: the plain view, and the view
// with a filter (a regular expression to include, a text to exclude) and
// eight highlight rules. For each, a producer thread posts lines at a fixed
// rate (default 100,000 per second for 5 seconds) while the window thread
// runs a 10 ms timer; the bench prints the rate reached, the CPU that the
// window thread used (in cores), the longest gap of the timer (how long the
// window stayed unresponsive) and what one line cost the posting thread
// (the server's dispatcher, whose lines per second it bounds). Then an
// unpaced burst of lines built beforehand: the posting thread's ceiling in
// lines per second. The filter and the rules run on the window thread, so
// the posting side costs the same with and without them.
//   vrn_view_bench [lines-per-second] [seconds]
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

#include "trace_view.h"
#include "view_rules.h"

namespace {

double ThreadCpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

// The filter and the eight rules of the second column: the rules are
// matched in order and most lines match none, so every rule is tried.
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
  double postNs = 0;      // posting thread CPU per line, paced, building it included
  double burstNs = 0;     // posting thread wall time per line, unpaced
  unsigned long long hidden = 0;
  int shown = 0;
};

Figures Flood(QApplication& app, bool withRules, long rate, int seconds) {
  Figures f;
  TraceView view(nullptr);
  view.resize(800, 600);
  view.show();
  if (withRules) SetRules(&view);
  QCoreApplication::processEvents();

  std::atomic<bool> done{false};
  std::atomic<long> sent{0};
  double producerCpu = 0;
  std::thread producer([&] {
    const double cpu0 = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const long total = rate * seconds;
    const long chunk = rate / 100 > 0 ? rate / 100 : 1;  // paced every 10 ms
    for (long n = 0; n < total;) {
      for (long i = 0; i < chunk && n < total; ++i, ++n) view.Enqueue(FloodLine(n));
      sent.store(n);
      std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
    }
    producerCpu = ThreadCpuSeconds() - cpu0;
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
      // Quitting closes the window, which is no part of the flood.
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
  f.postNs = producerCpu * 1e9 / static_cast<double>(sent.load());
  f.hidden = view.FilterHidden();
  f.shown = view.LineCount();

  // Unpaced: what posting one line costs the thread that posts it (the lines
  // are built beforehand and handed over, as the dispatcher hands them).
  // The window drains at its own pace meanwhile.
  const long burst = 200000;
  std::vector<std::string> lines;
  lines.reserve(burst);
  for (long i = 0; i < burst; ++i) lines.push_back(FloodLine(i));
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < burst; ++i) view.Enqueue(std::move(lines[static_cast<std::size_t>(i)]));
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start).count();
  f.burstNs = static_cast<double>(ns) / burst;
  QCoreApplication::processEvents();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const long rate = argc > 1 ? std::atol(argv[1]) : 100000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  QApplication app(argc, argv);
  const Figures plain = Flood(app, false, rate, seconds);
  const Figures rules = Flood(app, true, rate, seconds);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);

  std::printf("view flood: %ld lines/s asked for %d s, window timer every 10 ms\n", rate, seconds);
  std::printf("%-48s %14s %14s\n", "", "plain view", "filter+8 rules");
  std::printf("%-48s %14.0f %14.0f\n", "lines/s reached", plain.linesPerSecond, rules.linesPerSecond);
  std::printf("%-48s %14.3f %14.3f\n", "window thread, cores (target <= 0.25)", plain.windowCores,
              rules.windowCores);
  std::printf("%-48s %14lld %14lld\n", "longest timer gap, ms (target <= 100)", plain.worstGapMs,
              rules.worstGapMs);
  std::printf("%-48s %14.0f %14.0f\n", "posting thread CPU per line (built+posted), ns", plain.postNs, rules.postNs);
  std::printf("%-48s %14.0f %14.0f\n", "unpaced post, ns per line", plain.burstNs, rules.burstNs);
  std::printf("%-48s %14.0f %14.0f\n", "  = posting ceiling, lines/s", 1e9 / plain.burstNs,
              1e9 / rules.burstNs);
  std::printf("%-48s %14d %14d\n", "lines shown after the flood", plain.shown, rules.shown);
  std::printf("%-48s %14s %14llu\n", "lines hidden by the filter", "-", rules.hidden);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
