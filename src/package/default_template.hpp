// The built-in base template: a minimal A4 WordprocessingML package.
#pragma once

#include "package/package.hpp"

namespace tavrolin::package {

package::PackageParts default_base_template();

}  // namespace tavrolin::package
