// The run driver: command line, logging, version line, certificate probe, one action.
#pragma once

namespace tavrolin::app {

// The whole run. Returns normally with success; failures throw (see main).
void run(int argc, const char* const* argv);

}  // namespace tavrolin::app
