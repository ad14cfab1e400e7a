// Paragraph and run properties from CSS, and the CSS property lookup and value
// conversions they rest on.
#pragma once

namespace tavrolin::ooxml {}
