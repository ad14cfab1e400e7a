#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "platform/certs.hpp"

namespace {

using CertificateProbe = TempDir;

TEST_F(CertificateProbe, SetsFirstExistingLocationOnlyWhenUnset) {
  const auto bundle = write("bundle.pem", "x");
  const auto missing = (dir_ / "missing.pem").string();
  const auto subdir = (dir_ / "certs").string();
  std::filesystem::create_directories(subdir);
  // A directory is no bundle file and a file is no certificate directory.
  const std::array<std::string_view, 3> files{missing, subdir, bundle};
  const std::array<std::string_view, 3> dirs{missing, bundle, subdir};

  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  tavrolin::platform::probe_certificate_locations(files, dirs);
  EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), bundle.c_str());
  EXPECT_STREQ(std::getenv("SSL_CERT_DIR"), subdir.c_str());

  ::setenv("SSL_CERT_FILE", "", 1);
  ::setenv("SSL_CERT_DIR", "/preset", 1);
  tavrolin::platform::probe_certificate_locations(files, dirs);
  EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "");
  EXPECT_STREQ(std::getenv("SSL_CERT_DIR"), "/preset");

  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  const std::array<std::string_view, 1> none{missing};
  tavrolin::platform::probe_certificate_locations(none, none);
  EXPECT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
  EXPECT_EQ(std::getenv("SSL_CERT_DIR"), nullptr);
}

}  // namespace
