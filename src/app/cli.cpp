/*
 * Turns argv into RunOptions with CLI11: options are bound to local variables, parsed, then copied
 * into RunOptions with defaults filled in. Help, version and usage errors leave through Exit once
 * CLI11 has printed its message. Every value kept is checked for UTF-8 first, and a bad one is
 * fatal.
 */
#include "app/cli.hpp"

#include <iostream>

#include <CLI/CLI.hpp>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace tavrolin::app {

namespace {

void require_unicode(const std::string& value) {
  if (!base::utf8::is_valid(value)) base::fatal("unexpected invalid UTF-8 code point");
}

}  // namespace

RunOptions parse_command_line(int argc, const char* const* argv) {
  CLI::App app{fmt::format("tavrolin {}\ntavrolin\nWord documents from HTML, CSS and JSON.",
                           kVersion),
               "tavrolin"};
  app.set_version_flag("-V,--version", fmt::format("tavrolin {}", kVersion));

  std::string action, output, template_name;
  std::vector<std::string> data, input;
  // Giving -a twice is a usage error because of the Throw policy, and any value other than the
  // four listed names is refused.
  app.add_option("-a,--action", action, "Action.")
      ->check(CLI::IsMember({"default", "get_styles", "get_variables", "transform"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.add_option("-d,--data", data, "JSON data.")->expected(1, -1);
  app.add_option("-i,--input", input, "Input HTML and CSS.")->expected(1, -1);
  app.add_option("-o,--output", output, "Output file.")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.add_option("-t,--template", template_name, "Template file.")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  std::int64_t verbosity_flag = 0;
  auto* verbosity = app.add_flag("-v", verbosity_flag, "Level of verbosity.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports help and version as a ParseError whose exit code is Success, which gives
    // status 0; any other error gives 1.
    const bool shown = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
    app.exit(e, std::cout, std::cerr);
    throw Exit{shown ? 0 : 1};
  }

  RunOptions options;
  options.action = action.empty() ? "default" : action;
  for (const auto& d : data) require_unicode(d);
  options.data = std::move(data);
  for (const auto& i : input) require_unicode(i);
  options.input = std::move(input);
  // app.count tells an explicit empty --output apart from none; only an absent one gets the
  // default, output.pdf for transform and output.docx otherwise.
  if (app.count("--output")) {
    require_unicode(output);
    options.output = output;
  } else {
    options.output = options.action == "transform" ? "output.pdf" : "output.docx";
  }
  if (app.count("--template")) {
    require_unicode(template_name);
    options.template_name = template_name;
  } else {
    options.template_name = "defaultbasetemplate";
  }
  // The number of times -v was given, so -vvv gives 3.
  options.verbosity = verbosity->count();
  return options;
}

}  // namespace tavrolin::app
