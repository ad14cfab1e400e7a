// The app layer: the run driver (command line, logging, version line, certificate probe,
// one action), the input readers, template loading and transform. It may use every layer
// below it (sections, document, html, package, xml, base, platform) and CLI11.
#pragma once

namespace tavrolin::app {

// The whole run. Returns normally with success; failures throw (see main).
void run(int argc, const char* const* argv);

}  // namespace tavrolin::app
