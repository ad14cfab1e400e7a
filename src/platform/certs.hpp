// Points TLS users (LibreOffice, platform libraries) at the system's certificates.
#pragma once

#include <span>
#include <string_view>

namespace tavrolin::platform {

// Sets SSL_CERT_FILE to the first certificate bundle found in the usual places and
// SSL_CERT_DIR to the first certificate directory, each only when not already set.
void probe_certificate_locations();

// The same over given candidates, in order of preference.
void probe_certificate_locations(std::span<const std::string_view> bundle_files,
                                 std::span<const std::string_view> directories);

}  // namespace tavrolin::platform
