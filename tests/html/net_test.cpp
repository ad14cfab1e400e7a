#include "html/net.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/console.hpp"
#include "app/readers.hpp"
#include "support/html_steps.hpp"
#include "support/log_capture.hpp"

namespace tavrolin::html {
namespace {

using Lines = std::vector<std::string>;

// An HTTP server on 127.0.0.1 that answers each GET from a table of paths and closes the
// connection; an unknown path gets a 404 without a body.
class LoopbackServer {
 public:
  struct Answer {
    int status;
    std::string body;
  };

  explicit LoopbackServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(stop_) != 0)
      throw std::runtime_error("loopback server could not start");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    const char byte = 0;
    (void)!::write(stop_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  Lines requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t path_from = request.find(' ') + 1;
    const std::string path = request.substr(path_from, request.find(' ', path_from) - path_from);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
    }
    const auto found = answers_.find(path);
    const Answer reply = found != answers_.end() ? found->second : Answer{404, ""};
    const std::string response = fmt::format(
        "HTTP/1.1 {} X\r\nContent-Type: text/css\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        reply.status, reply.body.size(), reply.body);
    (void)!::write(connection, response.data(), response.size());
  }

  std::map<std::string, Answer> answers_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Lines requests_;
};

// Each test works in a folder of its own, which is also the working directory, with the
// log at info level and standard output captured.
class Loading : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrolin-net-test-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    base::log::init_logging(2, tavrolin::platform::write_stdout);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    if (capturing_) testing::internal::GetCapturedStdout();
    base::log::init_logging(0, tavrolin::platform::write_stdout);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void write(const std::string& name, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                            ? "."
                                            : std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }

  // The log lines written so far, without their time stamps and colours.
  Lines lines() {
    capturing_ = false;
    const std::string out = without_stamps(testing::internal::GetCapturedStdout());
    Lines result;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      result.push_back(out.substr(start, end - start));
    return result;
  }

  static std::string info(std::string_view message) {
    return fmt::format("[\x1b[34mINFO\x1b[0m] tavrolin::parsers {}", message);
  }
  static std::string warn(std::string_view message) {
    return fmt::format("[\x1b[33mWARN\x1b[0m] tavrolin::parsers {}", message);
  }
  static std::string error(std::string_view message) {
    return fmt::format("[\x1b[31mERROR\x1b[0m] tavrolin::parsers {}", message);
  }
  // The two lines parse_css writes for a reference and the path it reads.
  static Lines parse_css_lines(std::string_view href, std::string_view path) {
    return {info(fmt::format("Parse CSS: {}", href)),
            info(fmt::format("Parse CSS after parsing route: {}", path))};
  }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
  bool capturing_ = true;
};

// Each sheet as the tags of its style rules' first selectors, "@name" for an at-rule;
// the sheets in list order, separated by " | ".
std::string names(const StylesheetList& sheets) {
  std::vector<std::string> shown;
  for (const auto& sheet : sheets) {
    std::vector<std::string> rules;
    for (const auto& rule : sheet->rules) {
      if (const auto* style = rule.style()) {
        const auto* simple = style->selectors.empty() ? nullptr : style->selectors[0].simple();
        rules.push_back(simple && simple->tag ? *simple->tag : "?");
      } else {
        rules.push_back("@" + rule.at()->name);
      }
    }
    shown.push_back(fmt::format("{}", fmt::join(rules, ",")));
  }
  return fmt::format("{}", fmt::join(shown, " | "));
}

std::string collected(std::string_view html, std::string_view route) {
  const HtmlDocument document = parse_html_document(std::string(html));
  return names(collect_stylesheets(document.root, route, tavrolin::app::read_stylesheet));
}

// The text of the sheet at href, read as for a page whose one link refers to it (a sheet
// without imports is all that is read).
std::string parse_css(std::string_view href, std::string_view route, const StylesheetReader& read) {
  const HtmlNode link = HtmlNode::make_element("link", {{"rel", "stylesheet"}, {"href", href}});
  std::string text;
  collect_stylesheets(link, route, [&](std::string_view path, std::uint64_t max_size) {
    auto read_text = read(path, max_size);
    if (read_text) text = *read_text;
    return read_text;
  });
  return text;
}

// The sheet of a style element holding text, after what it imports, appended to sheets.
void load_stylesheet(StylesheetList& sheets, std::string_view text, std::string_view route,
                     const StylesheetReader& read) {
  const HtmlNode style = HtmlNode::make_element("style", {}, {HtmlNode::make_text(text)});
  const StylesheetList collected = collect_stylesheets(style, route, read);
  sheets.insert(sheets.end(), collected.begin() + 1, collected.end());  // after the built-in one
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(Loading, WhichLinkAndStyleElementsCount) {
  write("s.css", "s{}");
  const struct {
    std::string_view html;
    std::string_view sheets;
  } rows[] = {
      {"<html><body></body></html>", "mark"},
      {"<html><head><link rel='stylesheet' href='s.css'></head></html>", "mark | s"},
      {"<html><head><link rel='icon' href='s.css'><link rel='stylesheet' href='s.css'></head></html>",
       "mark"},
      {"<html><head><link rel='Stylesheet' href='s.css'></head></html>", "mark"},
      {"<html><head><link rel='stylesheet alternate' href='s.css'></head></html>", "mark"},
      {"<html><head><link rel='stylesheet'></head></html>", "mark"},
      {"<html><head><style>p{color:red;}</style><style>q{}</style></head></html>", "mark | p"},
      {"<html><head><style></style></head></html>", "mark"},
      // A style element's text is raw: "<!--" is CSS text here, which gives no rule.
      {"<html><head><style><!--x--></style></head></html>", "mark | "},
      {"<html><head><style>p{color:red;}<!--x--></style></head></html>", "mark | p"},
      {"<html><head><style>/* a */ p{color:red;}</style></head></html>", "mark | p"},
      {"<html><head><style>p{}\n/* a\n b */ q{}</style></head></html>", "mark | p"},
      {"<html><body><style>b{}</style><link rel='stylesheet' href='s.css'></body></html>",
       "mark | s | b"},
  };
  for (const auto& row : rows) EXPECT_EQ(collected(row.html, "page.html"), row.sheets) << row.html;
  const Lines reads = parse_css_lines("s.css", "s.css");
  EXPECT_EQ(lines(), concat({reads, reads}));
}

TEST_F(Loading, BuiltInRuleMarksInYellow) {
  const HtmlDocument document = parse_html_document("<html></html>");
  const auto sheets = collect_stylesheets(document.root, "x.html", tavrolin::app::read_stylesheet);
  ASSERT_EQ(sheets.size(), 1u);
  const StyleRule* rule = sheets[0]->rules.at(0).style();
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->selectors.at(0).simple()->tag, "mark");
  ASSERT_EQ(rule->declarations.size(), 1u);
  EXPECT_EQ(rule->declarations[0].name, "background-color");
  EXPECT_EQ(rule->declarations[0].value, CssValue::keyword("yellow"));
}

TEST_F(Loading, ImportsComeDepthFirstBeforeTheirSheet) {
  write("a.css", "@import url(b.css);\na{}");
  write("b.css", "@import url('c.css');b{}");
  write("c.css", "c{}");
  const std::string html =
      "<html><head><link rel='stylesheet' href='a.css'><style>d{}</style></head></html>";
  EXPECT_EQ(collected(html, "page.html"), "mark | c | @import,b | @import,a | d");
  EXPECT_EQ(lines(), concat({parse_css_lines("a.css", "a.css"), parse_css_lines("b.css", "b.css"),
                             parse_css_lines("c.css", "c.css")}));
}

TEST_F(Loading, LocalReferencesAreReadFromTheWorkingDirectory) {
  write("site/page.html", "");
  write("site/s.css", "wrong{}");
  write("s.css", "right{}");
  write("site/t.css", "t{}");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='s.css'></html>", "site/page.html"),
            "mark | right");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='site/t.css'></html>", "site/page.html"),
            "mark | t");
  // Only lower-case http: and https: make a route a URL.
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='s.css'></html>", "HTTP://host/page.html"),
            "mark | right");
  // Nothing in a reference is decoded.
  write("a&amp;b.css", "amp{}");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='a&amp;b.css'></html>", "page.html"),
            "mark | amp");
  EXPECT_EQ(lines(), concat({parse_css_lines("s.css", "s.css"), parse_css_lines("site/t.css", "site/t.css"),
                             parse_css_lines("s.css", "s.css"),
                             parse_css_lines("a&amp;b.css", "a&amp;b.css")}));
}

TEST_F(Loading, WhichImportRulesGiveAnAddress) {
  const struct {
    std::string_view css;
    std::string_view sheets;
  } rows[] = {
      {"@import url(b.css);a{}", "b | @import,a"},
      {"@import url('b.css');a{}", "b | @import,a"},
      {"@import url(\"b.css\");a{}", "b | @import,a"},
      {"@import url(b'\".css);a{}", "b | @import,a"},
      {"@import url(b.css);@import url(c.css);a{}", "b | c | @import,@import,a"},
      {"@import url(b.css);\n@import url(c.css);\na{}", "b | c | @import,@import,a"},
      {"a{}@import url(b.css);", "b | a,@import"},
      {"@import 'b.css';a{}", "@import,a"},
      {"@import url(b.css) screen;a{}", "@import,a"},
      {"@import url(b.css) ;a{}", "@import,a"},
      {"@IMPORT url(b.css);a{}", "@IMPORT,a"},
      {"@media url(b.css);a{}", "@media,a"},
      // A comment that opens and closes on one line goes, quotes or not.
      {"/* @import url(c.css); */a{}", "a"},
      {"@import url(/*x*/b.css);a{}", "b | @import,a"},
      // One spanning lines stays, and the grammar stops at it.
      {"@import url(b.css);/* x\n */@import url(c.css);", "b | @import"},
  };
  write("b.css", "b{}");
  write("c.css", "c{}");
  for (const auto& row : rows) {
    StylesheetList sheets;
    load_stylesheet(sheets, row.css, "page.html", tavrolin::app::read_stylesheet);
    EXPECT_EQ(names(sheets), row.sheets) << row.css;
  }
}

TEST_F(Loading, TheSameAddressTwiceLoadsItTwice) {
  write("a.css", "@import url(b.css);@import url(b.css);a{}");
  write("b.css", "@import url(c.css);b{}");
  write("c.css", "c{}");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='a.css'></html>", "page.html"),
            "mark | c | @import,b | c | @import,b | @import,@import,a");
}

TEST_F(Loading, AnImportThatReentersItsChainIsSkipped) {
  write("self.css", "@import url(self.css);s{}");
  write("a.css", "@import url(b.css);a{}");
  write("b.css", "@import url('a.css');@import url(c.css);b{}");
  write("c.css", "c{}");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='self.css'></html>", "page.html"),
            "mark | @import,s");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='a.css'></html>", "page.html"),
            "mark | c | @import,@import,b | @import,a");
  // The embedded sheet has no address: what it imports starts a chain of its own.
  EXPECT_EQ(collected("<html><style>@import url(a.css);e{}</style></html>", "page.html"),
            "mark | c | @import,@import,b | @import,a | @import,e");
  const Lines reads_a = concat({parse_css_lines("a.css", "a.css"), parse_css_lines("b.css", "b.css"),
                                parse_css_lines("a.css", "a.css"),
                                {warn("Import of a.css skipped: that stylesheet imports itself")},
                                parse_css_lines("c.css", "c.css")});
  EXPECT_EQ(lines(), concat({parse_css_lines("self.css", "self.css"), parse_css_lines("self.css", "self.css"),
                             {warn("Import of self.css skipped: that stylesheet imports itself")},
                             reads_a, parse_css_lines("a.css", "a.css"), Lines(reads_a.begin() + 2, reads_a.end())}));
}

TEST_F(Loading, APageLoadsAtMostAThousandSheets) {
  // 2 + 10 + 100 + 1000 sheets: the thousandth is the 888th "d.css".
  write("a.css", fmt::format("{}a{{}}", fmt::join(std::vector<std::string>(10, "@import url(b.css);"), "")));
  write("b.css", fmt::format("{}b{{}}", fmt::join(std::vector<std::string>(10, "@import url(c.css);"), "")));
  write("c.css", fmt::format("{}c{{}}", fmt::join(std::vector<std::string>(10, "@import url(d.css);"), "")));
  write("d.css", "d{}");
  base::log::init_logging(0, tavrolin::platform::write_stdout);
  const HtmlDocument document = parse_html_document("<html><link rel='stylesheet' href='a.css'></html>");
  EXPECT_THROW(collect_stylesheets(document.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_EQ(lines(), Lines{error("Stylesheet d.css not loaded: a page loads at most 1000 stylesheets")});

  // Fewer fit.
  write("c.css", "c{}");
  testing::internal::CaptureStdout();
  capturing_ = true;
  const auto sheets = collect_stylesheets(document.root, "page.html", tavrolin::app::read_stylesheet);
  EXPECT_EQ(sheets.size(), 1u + 1 + 10 + 100);
}

TEST_F(Loading, UnreadableLocalSheetEndsTheRun) {
  const HtmlDocument document = parse_html_document("<html><link rel='stylesheet' href='none.css'></html>");
  EXPECT_THROW(collect_stylesheets(document.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_EQ(lines(), concat({parse_css_lines("none.css", "none.css"),
                             {error("Opening file none.css"), error("No such file or directory")}}));
}

TEST_F(Loading, ReferencesJoinThePageUrl) {
  LoopbackServer server({
      {"/dir/css/a.css", {200, "@import url(b.css);a{}"}},
      {"/dir/b.css", {200, "@import url('/top.css');b{}"}},
      {"/top.css", {200, "top{}"}},
      {"/dir/missing.css", {404, "notfound{}"}},
  });
  const std::string page = server.base() + "/dir/page.html?x=1";
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='css/a.css'></html>", page),
            "mark | top | @import,b | @import,a");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='missing.css'></html>", page), "mark | notfound");
  EXPECT_EQ(server.requests(), (Lines{"/dir/css/a.css", "/dir/b.css", "/top.css", "/dir/missing.css"}));
  const std::string base = server.base();
  EXPECT_EQ(lines(), concat({parse_css_lines("css/a.css", base + "/dir/css/a.css"),
                             parse_css_lines("b.css", base + "/dir/b.css"),
                             parse_css_lines("/top.css", base + "/top.css"),
                             parse_css_lines("missing.css", base + "/dir/missing.css")}));
}

TEST_F(Loading, PasswordsAreMaskedInTheLines) {
  LoopbackServer server({{"/a.css", {200, "a{}"}}});
  const std::string host = server.base().substr(7);
  const std::string page = "http://user:secret@" + host + "/page.html";
  EXPECT_EQ(parse_css("a.css", page, tavrolin::app::read_stylesheet), "a{}");
  EXPECT_EQ(parse_css("http://u:pw@" + host + "/a.css", "page.html", tavrolin::app::read_stylesheet), "a{}");
  EXPECT_EQ(lines(), concat({parse_css_lines("a.css", "http://user:***@" + host + "/a.css"),
                             parse_css_lines("http://u:***@" + host + "/a.css", "http://u:***@" + host + "/a.css")}));
}

TEST_F(Loading, RefusedConnectionEndsTheRunAfterTheReadersLines) {
  // A port that was just free: nothing listens there.
  std::string base;
  {
    LoopbackServer closed({});
    base = closed.base();
  }
  EXPECT_THROW(parse_css("a.css", base + "/page.html", tavrolin::app::read_stylesheet), base::FatalError);
  const Lines out = lines();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Lines(out.begin(), out.begin() + 3),
            concat({parse_css_lines("a.css", base + "/a.css"), {error("Opening URL " + base + "/a.css")}}));
  EXPECT_EQ(out[3].rfind(error("error sending request for url (" + base + "/a.css): "), 0), 0u) << out[3];
}

TEST_F(Loading, RouteThatIsNoUrl) {
  EXPECT_THROW(parse_css("a.css", "http://user:secret@exa mple.com/page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_THROW(parse_css("a.css", "https://host:99999/", tavrolin::app::read_stylesheet), base::FatalError);
  // A reference that cannot be joined ends the run without a line of its own.
  EXPECT_THROW(parse_css("//", "http://host/page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_EQ(lines(), (Lines{
                         info("Parse CSS: a.css"),
                         error("Problem parsing URL http://user:***@exa mple.com/page.html: invalid domain character"),
                         info("Parse CSS: a.css"),
                         error("Problem parsing URL https://host:99999/: invalid port number"),
                         info("Parse CSS: //"),
                     }));
}

TEST_F(Loading, EachAddressIsReadAndParsedOnce) {
  std::string a;
  for (int i = 0; i < 200; ++i) a += "@import url(\"b.css\");\n";
  LoopbackServer server({
      {"/a.css", {200, a + "a{}"}},
      {"/b.css", {200, "@import url(c.css);b{}"}},
      {"/c.css", {200, "c{}"}},
  });
  const std::string page = server.base() + "/page.html";
  const HtmlDocument document = parse_html_document("<html><link rel='stylesheet' href='a.css'></html>");
  const auto sheets = collect_stylesheets(document.root, page, tavrolin::app::read_stylesheet);
  EXPECT_EQ(server.requests(), (Lines{"/a.css", "/b.css", "/c.css"}));
  // The cascade order repeats b and c at each import, as the same objects.
  ASSERT_EQ(sheets.size(), 1u + 2 * 200 + 1);
  for (std::size_t i = 1; i < sheets.size() - 1; i += 2) {
    EXPECT_EQ(sheets[i], sheets[1]);
    EXPECT_EQ(sheets[i + 1], sheets[2]);
  }
  EXPECT_EQ(names({sheets[1], sheets[2], sheets.back()}).substr(0, 14), "c | @import,b ");
  // Each import still writes its lines.
  Lines expected = parse_css_lines("a.css", server.base() + "/a.css");
  for (int i = 0; i < 200; ++i)
    expected = concat({expected, parse_css_lines("b.css", server.base() + "/b.css"),
                       parse_css_lines("c.css", server.base() + "/c.css")});
  EXPECT_EQ(lines(), expected);
}

TEST_F(Loading, AShareOfAnImportCycleDependsOnItsPlace) {
  // b skips its import of a under a, and follows it where b comes first.
  write("a.css", "@import url(b.css);a{}");
  write("b.css", "@import url(a.css);b{}");
  write("p.css", "@import url(a.css);@import url(b.css);p{}");
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='p.css'></html>", "page.html"),
            "mark | @import,b | @import,a | @import,a | @import,b | @import,@import,p");
}

// Sparse: the file takes no room on disk.
void write_sparse(const std::string& name, std::uint64_t size) {
  std::ofstream(name, std::ios::binary).close();
  std::filesystem::resize_file(name, size);
}

TEST_F(Loading, APageReadsAtMost24MiBOfStylesheets) {
  constexpr std::uint64_t kBound = std::uint64_t{24} << 20;
  base::log::init_logging(0, tavrolin::platform::write_stdout);
  // Refused before it is read.
  write_sparse("big.css", kBound + 1);
  const HtmlDocument big = parse_html_document("<html><link rel='stylesheet' href='big.css'></html>");
  EXPECT_THROW(collect_stylesheets(big.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError);

  // What the page read before counts, each address once, as text: the 20 bytes of ff.css
  // are repaired to 60. The linked sheet, its first import and ff.css fill the bound, and
  // one byte more is refused.
  LoopbackServer server({{"/c.css", {200, " "}}});
  const std::string a = "@import url(zeros.css);@import url(ff.css);@import url(ff.css);@import url(" +
                        server.base() + "/c.css);";
  write("a.css", a);
  write("ff.css", std::string(20, '\xff'));
  write_sparse("zeros.css", kBound - a.size() - 60);
  const HtmlDocument page = parse_html_document("<html><link rel='stylesheet' href='a.css'></html>");
  EXPECT_THROW(collect_stylesheets(page.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_EQ(server.requests(), (Lines{"/c.css"}));

  // 40 bytes left: the 20 of ff.css fit, their 60 of repaired text do not.
  std::string a2 = "@import url(zeros.css);@import url(ff.css);";
  a2.resize(a.size() + 20, ' ');
  write("a2.css", a2);
  const HtmlDocument page2 = parse_html_document("<html><link rel='stylesheet' href='a2.css'></html>");
  EXPECT_THROW(collect_stylesheets(page2.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError);

  const auto refused = [](std::string_view address) {
    return error(fmt::format("Stylesheet {} not loaded: a page reads at most 24 MiB of stylesheets", address));
  };
  EXPECT_EQ(lines(), (Lines{refused("big.css"), refused(server.base() + "/c.css"), refused("ff.css")}));
}

constexpr std::string_view kNotRegular =
    "Not a regular file: a stylesheet must be a regular file or an http: or https: URL";

TEST_F(Loading, AStylesheetIsARegularFileOrAnHttpBody) {
  ASSERT_EQ(::mkfifo("fifo.css", 0600), 0);
  std::filesystem::create_directory("folder.css");
  write("real.css", "real{}");
  std::filesystem::create_symlink("real.css", "link.css");
  const struct {
    std::string_view path;
    std::string_view cause;
  } refused[] = {
      {"fifo.css", kNotRegular},     // would wait for a writer
      {"/dev/zero", kNotRegular},    // would never end
      {"/dev/null", kNotRegular},
      {"folder.css", "Is a directory"},
  };
  for (const auto& row : refused) {
    const HtmlDocument document =
        parse_html_document(fmt::format("<html><link rel='stylesheet' href='{}'></html>", row.path));
    EXPECT_THROW(collect_stylesheets(document.root, "page.html", tavrolin::app::read_stylesheet), base::FatalError) << row.path;
    EXPECT_EQ(lines(), concat({parse_css_lines(row.path, row.path),
                               {error(fmt::format("Opening file {}", row.path)), error(row.cause)}}));
    testing::internal::CaptureStdout();
    capturing_ = true;
  }
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='link.css'></html>", "page.html"), "mark | real");
}

TEST_F(Loading, ARemotePageReachesOnlyHttpAddresses) {
  // A local file of that name must stay unread.
  write("x:/y.css", "local{}");
  LoopbackServer server({{"/a.css", {200, "@import url(x:/y.css);a{}"}}});
  const std::string page = server.base() + "/page.html";
  const std::string refusal =
      error("A page fetched over http: or https: takes stylesheets only from http: and https: URLs");
  const struct {
    std::string html;
    Lines lines;
  } rows[] = {
      {"<html><link rel='stylesheet' href='x:/y.css'></html>",
       concat({parse_css_lines("x:/y.css", "x:/y.css"), {error("Opening URL x:/y.css"), refusal}})},
      {"<html><link rel='stylesheet' href='file:///etc/hostname'></html>",
       concat({parse_css_lines("file:///etc/hostname", "file:///etc/hostname"),
               {error("Opening URL file:///etc/hostname"), refusal}})},
      {"<html><link rel='stylesheet' href='a.css'></html>",
       concat({parse_css_lines("a.css", server.base() + "/a.css"), parse_css_lines("x:/y.css", "x:/y.css"),
               {error("Opening URL x:/y.css"), refusal}})},
      {"<html><style>@import url(x:/y.css);</style></html>",
       concat({parse_css_lines("x:/y.css", "x:/y.css"), {error("Opening URL x:/y.css"), refusal}})},
  };
  for (const auto& row : rows) {
    const HtmlDocument document = parse_html_document(row.html);
    EXPECT_THROW(collect_stylesheets(document.root, page, tavrolin::app::read_stylesheet), base::FatalError) << row.html;
    EXPECT_EQ(lines(), row.lines) << row.html;
    testing::internal::CaptureStdout();
    capturing_ = true;
  }
  // A local page reads it.
  EXPECT_EQ(collected("<html><link rel='stylesheet' href='x:/y.css'></html>", "page.html"), "mark | local");
}

TEST_F(Loading, AddressesShowControlCharactersEscaped) {
  const std::string address = "a\x1b[31m\nforged\r\t\xc2\x85\xff.css";
  const std::string shown = "a\\u{1b}[31m\\nforged\\r\\t\\u{85}\\xff.css";
  StylesheetList sheets;
  EXPECT_THROW(load_stylesheet(sheets, "@import url(" + address + ");", "page.html", tavrolin::app::read_stylesheet), base::FatalError);
  EXPECT_EQ(lines(), concat({parse_css_lines(shown, shown),
                             {error("Opening file " + shown), error("No such file or directory")}}));
}

}  // namespace
}  // namespace tavrolin::html
