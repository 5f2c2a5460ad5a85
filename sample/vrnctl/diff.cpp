// vrnctl diff A B: compares two runs' trace files (or two folders of them,
// file by name) after masking what differs from run to run, sender by
// sender, and shows the first divergence of each sender in unified form.
// Exit 0 equal, 1 different, 2 a file could not be read or a wrong command
// line.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "diff_rules.h"
#include "first_hunk.h"
#include "json.h"
#include "options.h"
#include "stream_pairs.h"
#include "trace_reading.h"
#include "vrnctl.h"

namespace {

constexpr size_t CONTEXT = 3;
constexpr size_t HUNK_LINES_SHOWN = 100;
constexpr int TROUBLE = 2;

struct Divergence {
  const TraceStream* a;  // nullptr: the sender is only in b
  const TraceStream* b;  // nullptr: only in a
  bool shared;           // one of several threads of its name
  std::vector<HunkLine> hunk;
};

struct FileComparison {
  std::string a, b;       // paths
  char onlyIn = 0;        // 'a' or 'b' when the file is in one folder only
  std::vector<Divergence> divergences;
};

// The sender, and which of its threads when its name has several.
std::string StreamLabel(const Divergence& d) {
  const TraceStream& s = d.a ? *d.a : *d.b;
  if (!s.ofSender) return "(lines of no sender)";
  if (!d.shared) return s.sender;
  return s.sender + " (thread " + (d.a ? d.a->tid : "-") + " / " + (d.b ? d.b->tid : "-") + ")";
}

std::vector<const std::string*> MaskedLines(const TraceStream* s) {
  std::vector<const std::string*> out;
  if (s)
    for (const TraceLine& l : s->lines) out.push_back(&l.masked);
  return out;
}

std::vector<Divergence> Compare(const std::vector<TraceStream>& a, const std::vector<TraceStream>& b) {
  std::vector<Divergence> out;
  for (const StreamPair& p : PairStreams(a, b)) {
    std::vector<HunkLine> hunk = FirstHunk(MaskedLines(p.a), MaskedLines(p.b), CONTEXT);
    if (!hunk.empty()) out.push_back({p.a, p.b, p.shared, std::move(hunk)});
  }
  return out;
}

const TraceLine* LineOf(const TraceStream* s, size_t index) {
  return s && index < s->lines.size() ? &s->lines[index] : nullptr;
}

// "-12,4": the file line of the hunk's first line of that side, and how many
// lines of that side it shows.
std::string Range(const Divergence& d, bool sideA) {
  const TraceStream* s = sideA ? d.a : d.b;
  size_t first = 0, count = 0;
  for (const HunkLine& h : d.hunk) {
    if (h.op == (sideA ? '+' : '-')) continue;
    const TraceLine* l = LineOf(s, sideA ? h.a : h.b);
    if (l && count++ == 0) first = l->number;
  }
  return std::to_string(first) + "," + std::to_string(count);
}

void PrintUnified(const FileComparison& f) {
  if (f.onlyIn) {
    printf("Only in %s\n", (f.onlyIn == 'a' ? f.a : f.b).c_str());
    return;
  }
  printf("--- %s\n+++ %s\n", f.a.c_str(), f.b.c_str());
  for (const Divergence& d : f.divergences) {
    printf("@@ -%s +%s @@ %s\n", Range(d, true).c_str(), Range(d, false).c_str(),
           StreamLabel(d).c_str());
    size_t shown = 0;
    for (const HunkLine& h : d.hunk) {
      if (shown++ == HUNK_LINES_SHOWN) {
        printf("... (%zu more lines of this change)\n", d.hunk.size() - HUNK_LINES_SHOWN);
        break;
      }
      const TraceLine* l = h.op == '+' ? LineOf(d.b, h.b) : LineOf(d.a, h.a);
      printf("%c%s\n", h.op, l ? l->text.c_str() : "");
    }
  }
}

std::string DivergenceJson(const Divergence& d) {
  std::vector<std::string> lines;
  for (const HunkLine& h : d.hunk) {
    const TraceLine* la = h.op != '+' ? LineOf(d.a, h.a) : nullptr;
    const TraceLine* lb = h.op != '-' ? LineOf(d.b, h.b) : nullptr;
    JsonObject o;
    o.Add("op", std::string(1, h.op));
    if (la) o.Add("a_line", static_cast<int64_t>(la->number));
    if (lb) o.Add("b_line", static_cast<int64_t>(lb->number));
    o.Add("text", (la ? la : lb)->text);
    lines.push_back(o.Text());
  }
  const TraceStream& s = d.a ? *d.a : *d.b;
  JsonObject o;
  if (s.ofSender) {
    o.Add("sender", s.sender);
  } else {
    o.AddRaw("sender", "null");
  }
  if (d.a && !d.a->tid.empty()) o.Add("a_tid", d.a->tid);
  if (d.b && !d.b->tid.empty()) o.Add("b_tid", d.b->tid);
  o.Add("in_a", d.a != nullptr).Add("in_b", d.b != nullptr);
  o.AddRaw("lines", JsonArray(lines));
  return o.Text();
}

std::string ComparisonJson(const FileComparison& f) {
  JsonObject o;
  o.Add("a", f.a).Add("b", f.b);
  if (f.onlyIn) o.Add("only_in", std::string(1, f.onlyIn));
  o.Add("equal", !f.onlyIn && f.divergences.empty());
  std::vector<std::string> list;
  for (const Divergence& d : f.divergences) list.push_back(DivergenceJson(d));
  o.AddRaw("divergences", JsonArray(list));
  return o.Text();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular files of a folder by name; false when it cannot be read.
bool FilesOf(const std::string& dir, std::set<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->insert(e->d_name);
  }
  closedir(d);
  return true;
}

// The file pairs to compare: the two files, or the files of two folders by
// name (a name in one folder only is a difference of its own).
bool Pairs(const std::string& a, const std::string& b, std::vector<FileComparison>* pairs, std::string* error) {
  const bool dirA = IsDirectory(a), dirB = IsDirectory(b);
  if (dirA != dirB) {
    *error = "cannot compare a folder with a file: " + (dirA ? a : b) + " is a folder";
    return false;
  }
  if (!dirA) {
    pairs->push_back({a, b, 0, {}});
    return true;
  }
  std::set<std::string> inA, inB;
  if (!FilesOf(a, &inA) || !FilesOf(b, &inB)) {
    *error = "cannot read the folder " + (FilesOf(a, &inA) ? b : a);
    return false;
  }
  std::set<std::string> all(inA);
  all.insert(inB.begin(), inB.end());
  for (const std::string& name : all) {
    const char only = !inB.count(name) ? 'a' : !inA.count(name) ? 'b' : 0;
    pairs->push_back({a + "/" + name, b + "/" + name, only, {}});
  }
  return true;
}

}  // namespace

int RunDiff(const std::vector<std::string>& args) {
  ParsedOptions p;
  std::string error = ParseOptions(args,
                                   {{"--format", OPTION_VALUE}, {"--time-format", OPTION_VALUE},
                                    {"--date-format", OPTION_VALUE}, {"--mask", OPTION_VALUE},
                                    {"--marks", OPTION_FLAG}, {"--skip-headers", OPTION_FLAG},
                                    {"--skip-footers", OPTION_FLAG}, {"--skip-form-feeds", OPTION_FLAG},
                                    {"--json", OPTION_FLAG}},
                                   false, &p);
  if (error.empty() && p.operands.size() != 2) error = "diff compares two files or folders: A B";
  TraceReadingRules rules;
  if (error.empty() && !DiffRules(p, &rules, &error)) error = "--mask: " + error;
  if (!error.empty()) return SayUsageError(error), USAGE_ERROR;

  std::vector<FileComparison> pairs;
  if (!Pairs(p.operands[0], p.operands[1], &pairs, &error)) {
    fprintf(stderr, "vrnctl: %s\n", error.c_str());
    return TROUBLE;
  }
  const TraceReader reader(rules);
  // The streams stay alive while the comparisons point into them.
  std::vector<std::vector<TraceStream>> kept;
  kept.reserve(pairs.size() * 2);
  bool equal = true;
  for (FileComparison& f : pairs) {
    if (f.onlyIn) {
      equal = false;
      continue;
    }
    kept.emplace_back();
    std::vector<TraceStream>& a = kept.back();
    kept.emplace_back();
    std::vector<TraceStream>& b = kept.back();
    if (!reader.Read(f.a, &a, &error) || !reader.Read(f.b, &b, &error)) {
      fprintf(stderr, "vrnctl: %s\n", error.c_str());
      return TROUBLE;
    }
    f.divergences = Compare(a, b);
    if (!f.divergences.empty()) equal = false;
  }
  if (p.Has("--json")) {
    std::vector<std::string> files;
    for (const FileComparison& f : pairs) files.push_back(ComparisonJson(f));
    JsonObject o;
    o.Add("equal", equal).AddRaw("files", JsonArray(files));
    printf("%s\n", o.Text().c_str());
  } else {
    for (const FileComparison& f : pairs)
      if (f.onlyIn || !f.divergences.empty()) PrintUnified(f);
  }
  return equal ? 0 : 1;
}
