// vrnctl's option parser: what it takes, and the message for what it does not.
#include <gtest/gtest.h>

#include "options.h"

namespace {

const std::vector<OptionSpec> SPECS = {{"--name", OPTION_VALUE}, {"--quiet", OPTION_FLAG}, {"--color", OPTION_OPTIONAL}};

TEST(Options, NamesWhatItRejects) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--nmae", "x"}, "unknown option '--nmae'"},
      {{"--name=x", "--qiet"}, "unknown option '--qiet'"},
      {{"--name"}, "option '--name' needs a value"},
      {{"--name="}, "option '--name' needs a value"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
  };
  for (const Case& c : cases) {
    ParsedOptions p;
    EXPECT_EQ(ParseOptions(c.args, SPECS, false, &p), c.error) << c.args[0];
  }
}

TEST(Options, ValuesFlagsAndOperands) {
  ParsedOptions p;
  ASSERT_EQ(ParseOptions({"--name", "a", "--color", "word", "--name=b", "-", "--", "--quiet"}, SPECS, false, &p), "");
  EXPECT_EQ(p.Last("--name"), "b");
  EXPECT_EQ(p.values["--color"], std::vector<std::string>{""});
  EXPECT_FALSE(p.Has("--quiet"));
  EXPECT_EQ(p.operands, (std::vector<std::string>{"word", "-", "--quiet"}));
  // A message may begin with a dash once the words have begun.
  ParsedOptions words;
  ASSERT_EQ(ParseOptions({"--quiet", "hello", "--name", "x"}, SPECS, true, &words), "");
  EXPECT_EQ(words.operands, (std::vector<std::string>{"hello", "--name", "x"}));
}

}  // namespace
