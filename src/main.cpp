#include <csignal>
#include <exception>
#include <new>

#include "cli.hpp"
#include "lib.hpp"
#include "log.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
  // A closed standard output must be a write error we can report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): a write error, not the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  tavrolin::platform::keep_freed_memory();
  try {
    tavrolin::run(argc, argv);
    return 0;
  } catch (const tavrolin::cli::Exit& e) {
    return e.status;
  } catch (const tavrolin::FatalError& e) {
    return tavrolin::report_fatal(e);
  } catch (const std::bad_alloc&) {
    return tavrolin::report_fatal(tavrolin::FatalError("out of memory", tavrolin::SourcePlace::here()));
  } catch (const std::exception& e) {
    return tavrolin::report_fatal(tavrolin::FatalError(e.what(), tavrolin::SourcePlace::here()));
  } catch (...) {
    return tavrolin::report_fatal(
        tavrolin::FatalError("unexpected failure", tavrolin::SourcePlace::here()));
  }
}
