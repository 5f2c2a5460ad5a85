#include "stream_pairs.h"

#include <map>
#include <string>

namespace {

std::string NameKey(const TraceStream& s) { return (s.ofSender ? "=" : "") + s.sender; }

size_t CommonStart(const TraceStream& x, const TraceStream& y) {
  size_t n = 0;
  while (n < x.lines.size() && n < y.lines.size() && x.lines[n].masked == y.lines[n].masked) ++n;
  return n;
}

}  // namespace

std::vector<StreamPair> PairStreams(const std::vector<TraceStream>& a, const std::vector<TraceStream>& b) {
  std::map<std::string, std::vector<const TraceStream*>> ofA, ofB;
  std::vector<std::string> order;
  for (const TraceStream& s : a) {
    if (!ofA.count(NameKey(s))) order.push_back(NameKey(s));
    ofA[NameKey(s)].push_back(&s);
  }
  for (const TraceStream& s : b) {
    if (!ofA.count(NameKey(s)) && !ofB.count(NameKey(s))) order.push_back(NameKey(s));
    ofB[NameKey(s)].push_back(&s);
  }
  std::vector<StreamPair> pairs;
  for (const std::string& name : order) {
    std::vector<const TraceStream*>& xs = ofA[name];
    std::vector<const TraceStream*>& ys = ofB[name];
    const bool shared = xs.size() > 1 || ys.size() > 1;
    std::vector<bool> usedX(xs.size()), usedY(ys.size());
    std::vector<StreamPair> group;
    // Greedy: the pair that agrees longest first; the quadratic cost is in
    // the threads of one name, which are few.
    for (size_t round = 0; round < std::min(xs.size(), ys.size()); ++round) {
      size_t bestX = 0, bestY = 0, best = 0;
      bool found = false;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (usedX[i]) continue;
        for (size_t j = 0; j < ys.size(); ++j) {
          if (usedY[j]) continue;
          const size_t n = CommonStart(*xs[i], *ys[j]);
          if (!found || n > best) {
            found = true;
            best = n, bestX = i, bestY = j;
          }
        }
      }
      usedX[bestX] = usedY[bestY] = true;
      group.push_back({xs[bestX], ys[bestY], shared});
    }
    // In a's order, so that the output follows the first file.
    std::vector<StreamPair> sorted;
    for (size_t i = 0; i < xs.size(); ++i) {
      bool paired = false;
      for (const StreamPair& p : group)
        if (p.a == xs[i]) sorted.push_back(p), paired = true;
      if (!paired) sorted.push_back({xs[i], nullptr, shared});
    }
    for (size_t j = 0; j < ys.size(); ++j)
      if (!usedY[j]) sorted.push_back({nullptr, ys[j], shared});
    pairs.insert(pairs.end(), sorted.begin(), sorted.end());
  }
  return pairs;
}
