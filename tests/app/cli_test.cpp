/*
 * Checks the app layer's command-line parser. Each test builds an argument list, and parse adds
 * the program name before calling parse_command_line. The tests then inspect the RunOptions it
 * returns. Calls that end the program are seen through the Exit exception, whose status
 * exit_status returns. Help and version text is caught by capturing standard output, and values
 * that are not UTF-8 must raise FatalError instead of Exit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/cli.hpp"
#include "base/log.hpp"

using tavrolin::app::Exit;
using tavrolin::app::parse_command_line;
using tavrolin::app::RunOptions;

namespace {

// The parser is expected to skip the first argument as the program name.
RunOptions parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tavrolin");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

// A parse that returns normally gives -1, which no case expects, so a missing exit makes the
// comparison fail.
int exit_status(std::vector<const char*> args) {
  try {
    parse(std::move(args));
  } catch (const Exit& e) {
    return e.status;
  }
  return -1;
}

}  // namespace

TEST(CommandLine, DefaultsWithoutArguments) {
  RunOptions o = parse({});
  EXPECT_EQ(o.action, "default");
  EXPECT_TRUE(o.data.empty());
  EXPECT_TRUE(o.input.empty());
  EXPECT_EQ(o.output, "output.docx");
  EXPECT_EQ(o.template_name, "defaultbasetemplate");
  EXPECT_EQ(o.verbosity, 0u);
}

// An explicit -o overrides the default extension chosen by the action.
TEST(CommandLine, OutputDefaultFollowsAction) {
  EXPECT_EQ(parse({"-a", "transform"}).output, "output.pdf");
  EXPECT_EQ(parse({"--action=get_styles"}).output, "output.docx");
  EXPECT_EQ(parse({"-a", "transform", "-o", "x.odt"}).output, "x.odt");
}

// Values after -d run until the next option, and repeats append instead of replacing. Duplicates
// are kept, as the two x.html show. -ofile.docx checks a value joined to its short option.
TEST(CommandLine, MultiValueOptionsKeepOrderAcrossOccurrences) {
  RunOptions o = parse({"-d", "a.json", "b.json", "-d", "c.json", "-i", "x.html", "-i", "x.html",
                        "-t", "tpl.docx", "-ofile.docx"});
  EXPECT_EQ(o.data, (std::vector<std::string>{"a.json", "b.json", "c.json"}));
  EXPECT_EQ(o.input, (std::vector<std::string>{"x.html", "x.html"}));
  EXPECT_EQ(o.template_name, "tpl.docx");
  EXPECT_EQ(o.output, "file.docx");
}

TEST(CommandLine, VerbosityCountsEveryFlag) {
  EXPECT_EQ(parse({"-v", "-v", "-v"}).verbosity, 3u);
  EXPECT_EQ(parse({"-vvv"}).verbosity, 3u);
  // Every v in a bundle counts, so two bundles of six give 12.
  EXPECT_EQ(parse({"-vvvvvv", "-vvvvvv"}).verbosity, 12u);
}

// Action names are case-sensitive, single-value options may not repeat, and a missing value or
// stray positional fails; args[0] labels a failing case.
TEST(CommandLine, UsageErrorsExitWithOne) {
  const std::vector<std::vector<const char*>> cases = {
      {"-a", "Default"},
      {"-a", "GET_STYLES"},
      {"--action", "default", "--action", "transform"},
      {"-o", "a", "-o", "b"},
      {"-t", "a", "-t", "b"},
      {"-x"},
      {"--verbose"},
      {"-a"},
      {"-d"},
      {"stray"},
  };
  for (const auto& args : cases) EXPECT_EQ(exit_status(args), 1) << args[0];
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(exit_status({"-V"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tavrolin 1.1.0\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(exit_status({"--help"}), 0);
  const std::string help = testing::internal::GetCapturedStdout();
  for (const char* text : {"tavrolin 1.1.0", "Word documents from HTML, CSS and JSON.", "Action.",
                           "JSON data.", "Input HTML and CSS.", "Output file.", "Template file.",
                           "Level of verbosity.", "get_variables", "transform"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(CommandLine, ValueThatIsNotUtf8IsFatal) {
  EXPECT_THROW(parse({"-o", "bad\xff.docx"}), tavrolin::base::FatalError);
  EXPECT_THROW(parse({"-d", "ok.json", "\xc3"}), tavrolin::base::FatalError);
}
