// Batching: a sequence of elements handled in batches of any size gives the
// same files, byte for byte, and the same posts to the window, in the same
// order, as the elements handled one at a time with every line written at
// once.
#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_support.h"
#include "dispatch_request.h"
#include "global_trace.h"
#include "line_record.h"
#include "registry.h"
#include "scratch_dir.h"
#include "vrn_protocol.h"

namespace {

struct Element {
  uint32_t code;
  uint32_t pid;
  uint32_t tid;
  std::string text;
};

// The requests stay where they are until the end of the test, as the
// backlog's and the regions' stay until their batch has ended.
std::vector<std::unique_ptr<TraceRequest>> sent;

void Dispatch(DispatchState& state, const Element& e) {
  sent.push_back(std::make_unique<TraceRequest>());
  TraceRequest* request = sent.back().get();
  memset(request, 0, sizeof *request);
  request->stamp = VrnDateTime{13, 5, 9, 7, 17, 3, 1995, -1, 5, 0};
  request->tid = e.tid;
  strncpy(request->text, e.text.c_str(), VRN_TEXT_MAX);
  DispatchElement(state, e.code, e.pid, reinterpret_cast<unsigned char*>(request),
                  sizeof *request, false, 1);
}

// A record as the consumers get it, with the fields that do not depend on
// the run: its kind, ids, texts, switch and place.
std::string Described(const KeptLine& r) {
  return std::to_string(static_cast<int>(r.kind)) + " " + std::to_string(r.pid) + ":" +
         std::to_string(r.tid) + " " + (r.monitored ? "shown" : "hidden") + " seq " +
         std::to_string(r.seq) + " request " + std::to_string(r.request) + " [" + r.name + "] [" +
         r.text + "] " + r.bytes;
}

// What one run left: every file of its folder with its bytes, the posts, and
// every record.
struct Outcome {
  std::map<std::string, std::string> files;
  std::vector<std::string> events;
  std::vector<std::string> records;
};

// Runs `elements` in a fresh folder: in batches of `batchSize`, or with
// batchSize 0 one at a time outside any batch. The registry and the global
// trace file are closed at the end, so the footers are in the files too.
Outcome RunElements(const std::vector<Element>& elements, size_t batchSize, const std::string& folder) {
  const std::string dir = ScratchDir(folder);
  EXPECT_FALSE(dir.empty());
  EXPECT_EQ(chdir(dir.c_str()), 0);
  WriteFile(dir + "header.hdr", "Header $F\n");
  WriteFile(dir + "footer.ftr", "Footer $F\n");
  ServerSettings s = CoreSettings();
  s.traceMarkChange = 1;
  s.traceDump = 1;
  s.traceWatch = 1;
  SetText(s.header, dir + "header.hdr");
  SetText(s.footer, dir + "footer.ftr");
  SetText(s.traceName, "global.trc");
  ReplaceSettings(s);
  Outcome out;
  {
    TestOutput own;
    DispatchState state(own.out);
    RecordingWindow window(own.out);
    for (size_t i = 0; i < elements.size(); ++i) {
      if (batchSize == 0) {
        Dispatch(state, elements[i]);
        continue;
      }
      if (i % batchSize == 0) BeginDispatchBatch(state);
      Dispatch(state, elements[i]);
      if (i % batchSize == batchSize - 1 || i + 1 == elements.size()) EndDispatchBatch(state);
    }
    out.events = window.Events();
    for (const KeptLine& r : window.Records()) out.records.push_back(Described(r));
    // The registry's files and the global file are closed here, at the end
    // of `own`.
  }
  DIR* d = opendir(dir.c_str());
  while (dirent* entry = d ? readdir(d) : nullptr) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".trc") == 0) {
      out.files[name] = ReadFile(dir + name);
    }
  }
  if (d) closedir(d);
  return out;
}

struct Case {
  const char* name;
  std::vector<Element> elements;
};

std::vector<Case> Cases() {
  const Element regA{RQ_REGISTER, 10, 11, "A"}, regB{RQ_REGISTER, 20, 21, "B"};
  auto trace = [](uint32_t pid, uint32_t tid, int n) {
    return Element{RQ_TRACE, pid, tid, "line " + std::to_string(n)};
  };
  return {
      {"two senders interleaved",
       {{RQ_DUMP_ON_OFF, 10, 11, "TRUE"}, regA, regB, {RQ_OPEN_TRACE, 10, 11, "a.trc"},
        {RQ_OPEN_TRACE, 20, 21, "b.trc"}, trace(10, 11, 1), trace(20, 21, 2), trace(10, 11, 3),
        trace(10, 11, 4), trace(20, 21, 5), trace(20, 21, 6), trace(10, 11, 7)}},
      {"global trace on in the middle",
       {regA, {RQ_OPEN_TRACE, 10, 11, "a.trc"}, trace(10, 11, 1), trace(10, 11, 2),
        {RQ_DUMP_ON_OFF, 10, 11, "TRUE"}, trace(10, 11, 3), trace(10, 11, 4),
        {RQ_DUMP_ON_OFF, 10, 11, "FALSE"}, trace(10, 11, 5), {RQ_DUMP_ON_OFF, 10, 11, "TRUE"},
        trace(10, 11, 6), {RQ_DUMP_CLOSE, 10, 11, ""}, trace(10, 11, 7)}},
      {"a close in the middle",
       {{RQ_DUMP_ON_OFF, 10, 11, "TRUE"}, regA, regB, {RQ_OPEN_TRACE, 10, 11, "shared.trc"},
        {RQ_OPEN_TRACE, 20, 21, "shared.trc"}, trace(10, 11, 1), trace(20, 21, 2),
        {RQ_CLOSE_TRACE, 10, 11, ""}, trace(10, 11, 3), trace(20, 21, 4),
        {RQ_CLOSE_TRACE, 20, 21, ""}, trace(20, 21, 5), {RQ_APPEND_ON_OFF, 10, 11, "TRUE"},
        {RQ_OPEN_TRACE, 10, 11, "shared.trc"}, trace(10, 11, 6), {RQ_DEREGISTER, 10, 11, ""},
        trace(10, 11, 7)}},
      {"an unregistered sender",
       {{RQ_DUMP_ON_OFF, 10, 11, "TRUE"}, regA, {RQ_OPEN_TRACE, 10, 11, "a.trc"},
        trace(90, 91, 1), trace(10, 11, 2), trace(90, 91, 3), trace(90, 92, 4),
        {RQ_REGISTER, 90, 91, "Late"}, {RQ_OPEN_TRACE, 90, 91, "late.trc"}, trace(90, 91, 5),
        trace(10, 11, 6), {RQ_STOP_PROCESS, 90, 91, ""}, trace(90, 91, 7)}},
  };
}

class Batching : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadTestResources());
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    ReplaceSettings(CoreSettings());
  }
  char cwd_[4096];
};

TEST_F(Batching, AnyBatchSizeGivesTheFilesAndPostsOfOneElementAtATime) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome single = RunElements(c.elements, 0, "batch/single");
    ASSERT_FALSE(single.files.empty());
    ASSERT_GE(single.files.count("global.trc"), 1u);
    for (size_t size : {1u, 2u, 3u, 5u, 256u}) {
      SCOPED_TRACE("batches of " + std::to_string(size));
      const Outcome batched = RunElements(c.elements, size, "batch/" + std::to_string(size));
      EXPECT_EQ(batched.events, single.events);
      EXPECT_EQ(batched.records, single.records);
      ASSERT_EQ(batched.files.size(), single.files.size());
      for (const auto& [name, bytes] : single.files) {
        ASSERT_EQ(batched.files.count(name), 1u) << name;
        EXPECT_EQ(batched.files.at(name), bytes) << name;
      }
    }
  }
}

// Inside a batch nothing reaches a file or the window before the batch ends;
// then every file and every post is there.
TEST_F(Batching, LinesAndPostsWaitForTheEndOfTheBatch) {
  const std::string dir = ScratchDir("batch/held");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ServerSettings s = CoreSettings();
  s.traceWatch = 1;
  s.header[0] = s.footer[0] = '\0';
  SetText(s.traceName, "global.trc");
  ReplaceSettings(s);
  TestOutput own;
  DispatchState state(own.out);
  RecordingWindow window(own.out);
  Dispatch(state, {RQ_REGISTER, 10, 11, "A"});
  Dispatch(state, {RQ_OPEN_TRACE, 10, 11, "a.trc"});
  window.Clear();
  BeginDispatchBatch(state);
  Dispatch(state, {RQ_TRACE, 10, 11, "held 1"});
  Dispatch(state, {RQ_TRACE, 10, 11, "held 2"});
  EXPECT_EQ(ReadFile(dir + "a.trc"), "");
  EXPECT_TRUE(window.Events().empty());
  EXPECT_TRUE(window.Records().empty());
  EndDispatchBatch(state);
  const std::vector<std::string> lines = ReadLines(dir + "a.trc");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("> held 2"), std::string::npos);
  EXPECT_EQ(window.With("line:").size(), 2u);
  EXPECT_EQ(window.Records().size(), 2u);
}

// A consumer finds each line of a batch in its file when it is handed the
// line's record, whatever the batch holds besides.
TEST_F(Batching, RecordsComeOnlyOnceTheirLinesAreInTheFiles) {
  const std::string dir = ScratchDir("batch/records");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ServerSettings s = CoreSettings();
  s.header[0] = s.footer[0] = '\0';
  ReplaceSettings(s);
  struct Reader {
    std::string file;
    int traced = 0;
    int missing = 0;
    static void Take(void* context, const LineRecord* lines, size_t count) {
      Reader* r = static_cast<Reader*>(context);
      const std::string bytes = ReadFile(r->file);
      for (size_t i = 0; i < count; ++i) {
        if (lines[i].kind != LineKind::Trace) continue;
        ++r->traced;
        const std::string line = std::string(lines[i].bytes, lines[i].length) + "\n";
        if (bytes.find(line) == std::string::npos) ++r->missing;
      }
    }
  } reader{dir + "a.trc"};
  TestOutput own;
  DispatchState state(own.out);
  AddLineConsumer(own.out, LineConsumer{&reader, Reader::Take});
  Dispatch(state, {RQ_REGISTER, 10, 11, "A"});
  Dispatch(state, {RQ_OPEN_TRACE, 10, 11, "a.trc"});
  for (int batch = 0; batch < 3; ++batch) {
    BeginDispatchBatch(state);
    for (int i = 0; i < 50; ++i) {
      Dispatch(state, {RQ_TRACE, 10, 11, "line " + std::to_string(batch * 50 + i)});
      if (i == 25) Dispatch(state, {RQ_TRACE_ON_OFF, 10, 11, "TRUE"});  // a post among them
    }
    EndDispatchBatch(state);
  }
  RemoveLineConsumer(own.out, LineConsumer{&reader, Reader::Take});
  EXPECT_EQ(reader.traced, 150);
  EXPECT_EQ(reader.missing, 0);
}

}  // namespace
