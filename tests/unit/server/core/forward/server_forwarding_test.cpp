#include "server_forwarding.h"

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

}  // namespace
