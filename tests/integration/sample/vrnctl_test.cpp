// vrnctl against no server and against a stand-in that owns the queue.
#include <gtest/gtest.h>

#include "child_process.h"
#include "receiver.h"
#include "vrn_protocol.h"

namespace {

TEST(Vrnctl, HelpAndWrongCommandLines) {
  ChildResult help = RunChild({"vrnctl", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("stop"), std::string::npos) << help.out;
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"vrnctl"}, {"vrnctl", "halt"}, {"vrnctl", "stop", "now"}}) {
    ChildResult r = RunChild(argv);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
  }
}

TEST(Vrnctl, StopWithoutServerSaysSo) {
  ChildResult r = RunChild({"vrnctl", "stop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vrnctl: no trace server is running\n");
}

TEST(Vrnctl, StopWritesTheStopRequest) {
  Receiver server;
  ASSERT_TRUE(server.Start(false));
  ChildResult r = RunChild({"vrnctl", "stop"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Received> got = server.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, static_cast<uint32_t>(RQ_STOP_SERVER));
  EXPECT_EQ(got[0].pid, r.pid);
  EXPECT_EQ(got[0].text, "");
}

}  // namespace
