// The main of every GoogleTest program (vrn_add_test links it). It runs the
// tests as GoogleTest's own main does, and in addition:
//  - prints one line "SKIPPED: Suite.Test: reason" for each skipped test, at
//    the end, where scripts/test.sh finds it (CTest shows no output of a
//    skipped test);
//  - exits with VRN_SKIP_EXIT_CODE when tests were skipped and none failed,
//    so that CTest, told by SKIP_RETURN_CODE, shows the program as skipped.
//    A failure always wins: then the exit code is GoogleTest's own.
#include <stdio.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr int VRN_SKIP_EXIT_CODE = 77;

// Collects the reason of each skipped test (the message of GTEST_SKIP()).
class SkipReasons : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.skipped()) reason_ = OneLine(result.message());
  }
  void OnTestStart(const ::testing::TestInfo&) override { reason_.clear(); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (test.result()->Skipped()) {
      lines_.push_back(std::string(test.test_suite_name()) + "." + test.name() + ": " +
                       (reason_.empty() ? "no reason given" : reason_));
    }
  }
  void Print() const {
    for (const std::string& line : lines_) printf("SKIPPED: %s\n", line.c_str());
    fflush(stdout);
  }

 private:
  static std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) out += (*p == '\n' || *p == '\r') ? ' ' : *p;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  std::string reason_;
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // The listener list owns what is appended to it.
  SkipReasons* skips = new SkipReasons;
  ::testing::UnitTest::GetInstance()->listeners().Append(skips);
  const int result = RUN_ALL_TESTS();
  skips->Print();
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  if (result == 0 && unit->Passed() && unit->skipped_test_count() > 0) return VRN_SKIP_EXIT_CODE;
  return result;
}
