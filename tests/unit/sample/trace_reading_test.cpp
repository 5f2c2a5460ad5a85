// How vrnctl diff reads trace lines back: by the templates that wrote them,
// with ids, times, dates and file names masked, sorted into the streams of
// their senders.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include "trace_reading.h"

namespace {

struct Case {
  const char* name;
  std::string format, timeFormat, dateFormat;
  std::string line;
  TraceLineKind kind;
  std::string sender;
  std::string masked;
};

TEST(TraceReading, MasksWhatTheTemplatesPlace) {
  const std::string D = "$N ($P:$T) [$I] > $M";
  const Case cases[] = {
      {"the default template", D, "hh.mm.ss.tt", "YY.MM.DD", "Worker (42:3) [13.05.09.07] > started", LINE_TRACE,
       "Worker", "Worker (<pid>:<tid>) [<time>] > started"},
      {"a name with blanks and parentheses", D, "hh.mm.ss.tt", "YY.MM.DD",
       "My (odd) name (42:3) [13.05.09.07] > x (1:2) [a]", LINE_TRACE, "My (odd) name",
       "My (odd) name (<pid>:<tid>) [<time>] > x (1:2) [a]"},
      {"date and milliseconds", "$D $I $N[$P/$T] $M", "hh:mm:ss.fff", "YY-MM-DD",
       "2027-01-03 05:21:04.123 Main[10/11] hi there", LINE_TRACE, "Main", "<date> <time> Main[<pid>/<tid>] hi there"},
      {"microseconds", "$I $N $M", "hh:mm:ss.ffffff", "YY", "05:21:04.123456 W x", LINE_TRACE, "W", "<time> W x"},
      {"a repeated time token is text", "$I $N $M", "hh.hh", "YY", "13.hh W x", LINE_TRACE, "W", "<time> W x"},
      {"a template without $N", "$P:$T $M", "hh", "YY", "10:11 no name", LINE_TRACE, "", "<pid>:<tid> no name"},
      {"the source-change mark", D, "hh.mm.ss.tt", "YY.MM.DD", "Process 12 Thread 13", LINE_MARK, "",
       "Process <pid> Thread <tid>"},
      {"a form feed", D, "hh.mm.ss.tt", "YY.MM.DD", "\f", LINE_FORM_FEED, "", "\f"},
      {"other text", D, "hh.mm.ss.tt", "YY.MM.DD", "free text 12:30", LINE_OTHER, "", "free text 12:30"},
      {"a time that does not fit the format", D, "hh.mm.ss.tt", "YY.MM.DD", "W (1:2) [13.05.09] > x", LINE_OTHER,
       "", "W (1:2) [13.05.09] > x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceReadingRules rules;
    rules.format = c.format;
    rules.timeFormat = c.timeFormat;
    rules.dateFormat = c.dateFormat;
    const TraceReader reader(rules);
    std::string sender, masked;
    EXPECT_EQ(reader.Classify(c.line, &sender, &masked), c.kind);
    EXPECT_EQ(sender, c.sender);
    EXPECT_EQ(masked, c.masked);
  }
}

TEST(TraceReading, HeaderFooterAndTheUsersMasks) {
  TraceReadingRules rules;
  rules.headerLines = {"File $F opened $D $I"};
  rules.footerLines = {"=== end of $F ==="};
  rules.masks.push_back(std::make_unique<RegexText>());
  std::string error;
  ASSERT_TRUE(rules.masks.back()->Compile("id=[0-9]+", false, &error)) << error;
  const TraceReader reader(rules);
  std::string sender, masked;
  EXPECT_EQ(reader.Classify("File /tmp/a b.trc opened 2027.01.03 05.21.04.00", &sender, &masked), LINE_HEADER);
  EXPECT_EQ(masked, "File <file> opened <date> <time>");
  EXPECT_EQ(reader.Classify("=== end of run2/x.trc ===", &sender, &masked), LINE_FOOTER);
  EXPECT_EQ(masked, "=== end of <file> ===");
  EXPECT_EQ(reader.Classify("W (1:2) [13.05.09.07] > got id=4711, id=5", &sender, &masked), LINE_TRACE);
  EXPECT_EQ(masked, "W (<pid>:<tid>) [<time>] > got <mask>, <mask>");
}

TEST(TraceReading, StreamsPerSenderInFileOrderWithoutMarksByDefault) {
  const std::string path = std::string(getenv("VRN_TEST_DIR") ? getenv("VRN_TEST_DIR") : "/tmp") + "/streams.trc";
  std::ofstream(path) << "B (1:2) [00.00.00.00] > b1\n"
                         "Process 1 Thread 3\n"
                         "A (1:3) [00.00.00.01] > a1\n"
                         "\f\n"
                         "B (1:2) [00.00.00.02] > b2\n"
                         "=== end ===\n";
  for (bool marks : {false, true}) {
    SCOPED_TRACE(marks);
    TraceReadingRules rules;
    rules.marks = marks;
    rules.skipFormFeeds = true;
    const TraceReader reader(rules);
    std::vector<TraceStream> streams;
    std::string error;
    ASSERT_TRUE(reader.Read(path, &streams, &error)) << error;
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].sender, "B");
    ASSERT_EQ(streams[0].lines.size(), 2u);
    EXPECT_EQ(streams[0].lines[1].number, 5u);
    EXPECT_EQ(streams[0].lines[1].masked, "B (<pid>:<tid>) [<time>] > b2");
    // The lines of no sender: the mark only when asked for; the footer text.
    const TraceStream& none = streams[marks ? 1 : 2];
    EXPECT_FALSE(none.ofSender);
    EXPECT_EQ(none.lines.size(), marks ? 2u : 1u);
    EXPECT_EQ(none.lines.back().text, "=== end ===");
    EXPECT_EQ(streams[marks ? 2 : 1].sender, "A");
  }
  std::vector<TraceStream> none;
  std::string error;
  TraceReadingRules rules;
  EXPECT_FALSE(TraceReader(rules).Read(path + ".missing", &none, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
