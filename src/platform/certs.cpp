#include "platform/certs.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavrolin::platform {

namespace {

// Where the common Linux and BSD distributions keep their trusted roots.
constexpr std::array<std::string_view, 8> kBundleFiles{
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL 6
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7 and later, CentOS
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/ssl/cert.pem",                                  // Alpine, BSDs
    "/usr/local/share/certs/ca-root-nss.crt",             // FreeBSD
    "/usr/share/ssl/certs/ca-bundle.crt",                 // older Red Hat
};

constexpr std::array<std::string_view, 4> kDirectories{
    "/etc/ssl/certs",           // Debian, Ubuntu, Alpine, openSUSE
    "/etc/pki/tls/certs",       // Fedora, RHEL
    "/system/etc/security/cacerts",  // Android
    "/usr/local/share/certs",   // FreeBSD
};

template <typename Test>
void set_first(const char* variable, std::span<const std::string_view> candidates, Test found) {
  if (std::getenv(variable)) return;
  for (std::string_view candidate : candidates) {
    const std::filesystem::path path(candidate);
    std::error_code ec;
    if (found(path, ec)) {
      ::setenv(variable, std::string(candidate).c_str(), 0);
      return;
    }
  }
}

}  // namespace

void probe_certificate_locations(std::span<const std::string_view> bundle_files,
                                 std::span<const std::string_view> directories) {
  set_first("SSL_CERT_FILE", bundle_files, [](const std::filesystem::path& p, std::error_code& ec) {
    return std::filesystem::is_regular_file(p, ec);
  });
  set_first("SSL_CERT_DIR", directories, [](const std::filesystem::path& p, std::error_code& ec) {
    return std::filesystem::is_directory(p, ec);
  });
}

void probe_certificate_locations() { probe_certificate_locations(kBundleFiles, kDirectories); }

}  // namespace tavrolin::platform
