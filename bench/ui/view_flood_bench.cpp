// The trace view under a flood: a producer thread posts lines at a fixed rate
// (default 100,000 per second for 10 seconds) while the window thread runs a
// 10 ms timer. Prints the rate reached, the longest gap of the timer (how long
// the window stayed unresponsive), the peak memory and the view's final state;
// then the cost of one posted line to the posting thread in an unpaced burst.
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

#include "trace_view.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const long rate = argc > 1 ? std::atol(argv[1]) : 100000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  QApplication app(argc, argv);
  TraceView view(nullptr);
  view.resize(800, 600);
  view.show();

  std::atomic<bool> done{false};
  std::atomic<long> sent{0};
  std::thread producer([&] {
    const auto start = std::chrono::steady_clock::now();
    const long total = rate * seconds;
    const long chunk = rate / 100 > 0 ? rate / 100 : 1;  // paced every 10 ms
    for (long n = 0; n < total;) {
      for (long i = 0; i < chunk && n < total; ++i, ++n)
        view.Enqueue("Worker (4242:17) [13.05.09.07] > step " + std::to_string(n) + " done");
      sent.store(n);
      std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
    }
    done.store(true);
  });

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worstGap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (now - last > worstGap) worstGap = now - last;
    last = now;
    if (done.load()) app.quit();
  });
  tick.start(10);
  app.exec();
  producer.join();
  QCoreApplication::processEvents();
  view.Drain();
  const double elapsed = clock.elapsed() / 1000.0;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("view flood: %ld lines in %.2f s = %.0f lines/s (asked %ld/s)\n", sent.load(), elapsed,
              sent.load() / elapsed, rate);
  std::printf("longest gap of the 10 ms window timer: %lld ms\n", static_cast<long long>(worstGap));
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("view: %d lines, last \"%s\"\n", view.LineCount(),
              view.LineCount() ? view.LineText(view.LineCount() - 1).toUtf8().constData() : "");
  // Unpaced: what one line costs the thread that posts it (the dispatcher).
  const long burst = 1000000;
  const std::string text = "Worker (4242:17) [13.05.09.07] > step 123456 done";
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < burst; ++i) view.Enqueue(text);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start).count();
  QCoreApplication::processEvents();
  std::printf("burst: %ld lines posted at %.0f ns per line; view holds %d lines\n", burst,
              static_cast<double>(ns) / burst, view.LineCount());
  return 0;
}
