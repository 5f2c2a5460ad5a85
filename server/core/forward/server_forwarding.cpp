#include "server_forwarding.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "forward_profile.h"
#include "line_record.h"
#include "resource_module.h"
#include "settings.h"
#include "trace_format.h"
#include "trace_output.h"
#include "vrn_resource_ids.h"

namespace {

// The window thread's copy of the section in force (start-up writes it before
// the window exists).
ForwardTexts inForce;

ForwardKind KindOf(LineKind kind) {
  switch (kind) {
    case LineKind::Trace: return ForwardKind::Trace;
    case LineKind::Mark: return ForwardKind::Mark;
    case LineKind::Registry: return ForwardKind::Registry;
    case LineKind::Kill: return ForwardKind::Kill;
    case LineKind::Lost: return ForwardKind::Lost;
    case LineKind::Session: return ForwardKind::Session;
  }
  return ForwardKind::Trace;
}

// Runs under the output's consumersMutex, so `batch` is never shared.
void TakeLines(void*, const LineRecord* lines, size_t count) {
  if (!ForwardingOn()) return;
  static std::vector<ForwardInput> batch;
  batch.clear();
  const bool all = ForwardAllLines();
  for (size_t i = 0; i < count; ++i) {
    const LineRecord& r = lines[i];
    if (!ForwardSelected(r, all)) continue;
    ForwardInput in;
    in.kind = KindOf(r.kind);
    in.pid = r.pid;
    in.tid = r.tid;
    in.timeUs = r.timeNs / 1000;
    in.name = std::string_view(r.name, r.nameLength);
    in.text = std::string_view(r.bytes, r.length);
    batch.push_back(in);
  }
  if (!batch.empty()) ForwardLines(batch.data(), batch.size());
}

// Text 11494 with its two counts (the text is ours, so "%lu" is all it holds).
std::string DroppedLine(uint64_t count, uint64_t total) {
  char format[256];
  LoadResString(CurrentResources(), IDS_FORWARD_DROPPED, format, sizeof format);
  std::string line = format;
  for (uint64_t value : {count, total}) {
    const size_t at = line.find("%lu");
    if (at != std::string::npos) line.replace(at, 3, std::to_string(value));
  }
  return line;
}

// The writer thread, once a second at most: the lines dropped, in the view
// and the global trace file.
void OnDropped(void* context, uint64_t count, uint64_t total) {
  TraceOutput& out = *static_cast<TraceOutput*>(context);
  const std::string line = DroppedLine(count, total);
  WriteGlobalTraceLine(out, line.c_str());
  const LineOrigin origin = NewLineOrigin(out);
  EmitLine(origin, LineDraft{LineKind::Lost, line, line, std::string_view(), static_cast<uint32_t>(getpid()),
                             0, true, CurrentDateTime(), LINE_GLOBAL});
}

ForwardHooks Hooks(TraceOutput& out) {
  ForwardHooks h;
  h.context = &out;
  h.dropped = OnDropped;
  return h;
}

TraceOutput* output = nullptr;

std::string Home() { return CurrentSettings()->homeDirectory; }

}  // namespace

bool ForwardSelected(const LineRecord& line, bool all) {
  return all || (line.flags & LINE_GLOBAL) != 0;
}

void StartServerForwarding(TraceOutput& out) {
  output = &out;
  const auto settings = CurrentSettings();
  if (settings->profilePath[0] == '\0' || !LoadForwardTexts(settings->profilePath, &inForce)) {
    inForce = DefaultForwardTexts();
  }
  AddLineConsumer(out, LineConsumer{nullptr, TakeLines});
  StartForwarder(inForce, Home(), Hooks(out));
}

ForwardTexts ServerForwardTexts() { return inForce; }

ForwardState ApplyServerForwarding(const ForwardTexts& texts, bool* saved) {
  inForce = texts;
  const auto settings = CurrentSettings();
  *saved = settings->profilePath[0] != '\0' && SaveForwardTexts(settings->profilePath, texts);
  if (output == nullptr) return ForwardState::Off;
  return StartForwarder(texts, Home(), Hooks(*output));
}

void StopServerForwarding() { StopForwarder(2000); }
