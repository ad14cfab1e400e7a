#include <csignal>
#include <exception>
#include <new>

#include "app/cli.hpp"
#include "app/run.hpp"
#include "base/log.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
  // A closed standard output must be a write error we can report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): a write error, not the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  tavrolin::platform::keep_freed_memory();
  try {
    tavrolin::app::run(argc, argv);
    return 0;
  } catch (const tavrolin::app::Exit& e) {
    return e.status;
  } catch (const tavrolin::base::FatalError& e) {
    return tavrolin::base::report_fatal(e);
  } catch (const std::bad_alloc&) {
    return tavrolin::base::report_fatal(tavrolin::base::FatalError("out of memory", tavrolin::base::SourcePlace::here()));
  } catch (const std::exception& e) {
    return tavrolin::base::report_fatal(tavrolin::base::FatalError(e.what(), tavrolin::base::SourcePlace::here()));
  } catch (...) {
    return tavrolin::base::report_fatal(
        tavrolin::base::FatalError("unexpected failure", tavrolin::base::SourcePlace::here()));
  }
}
