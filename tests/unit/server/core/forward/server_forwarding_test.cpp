#include "server_forwarding.h"

#include <vector>

#include <gtest/gtest.h>

#include "line_record.h"

namespace {

// With ALL LINES 0 the lines go that the global trace file would get.
TEST(ServerForwarding, SelectsTheLinesOfTheGlobalFile) {
  struct Case {
    LineKind kind;
    bool registered;
    bool dump, unknown;
    bool out;
  };
  const Case cases[] = {
      {LineKind::Trace, true, true, false, true},      {LineKind::Trace, false, true, false, true},
      {LineKind::Trace, true, false, true, false},     {LineKind::Trace, false, false, true, true},
      {LineKind::Trace, false, false, false, false},   {LineKind::Registry, true, true, false, true},
      {LineKind::Registry, true, false, true, false},  {LineKind::Kill, true, true, false, true},
      {LineKind::Lost, false, false, true, true},      {LineKind::Mark, false, false, false, true},
      {LineKind::Session, false, true, true, false},
  };
  for (const Case& c : cases) {
    LineRecord r = {};
    r.kind = c.kind;
    r.name = c.registered ? "worker" : "";
    r.nameLength = c.registered ? 6 : 0;
    EXPECT_EQ(ForwardSelected(r, false, c.dump, c.unknown), c.out)
        << static_cast<int>(c.kind) << " registered " << c.registered << " dump " << c.dump << " unknown "
        << c.unknown;
    EXPECT_TRUE(ForwardSelected(r, true, c.dump, c.unknown));  // ALL LINES 1: every line
  }
}

// A relay that fails is tried again after 1 s, 2 s, 4 s ... and then every 60 s.
TEST(ServerForwarding, RetriesLessAndLessOften) {
  std::vector<int> waits;
  int s = 0;
  for (int i = 0; i < 9; ++i) waits.push_back(s = NextRetrySeconds(s));
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

}  // namespace
