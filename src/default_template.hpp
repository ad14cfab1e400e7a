// The built-in base template: a minimal A4 WordprocessingML package.
#pragma once

#include "structures.hpp"

namespace tavrolin {

structures::PackageParts default_base_template();

}  // namespace tavrolin
