#include "vcl/dispatch.h"

#include <cstdio>
#include <utility>

namespace vcl {
namespace {

// Until an application installs its error box, a stray exception is at least told.
void reportToStderr(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonetta: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "sonetta: unknown exception\n");
    }
}

ExceptionHandler& installedHandler()
{
    static ExceptionHandler handler = reportToStderr;
    return handler;
}

} // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    return std::exchange(installedHandler(), handler ? std::move(handler) : reportToStderr);
}

void dispatch(const std::function<void()>& call)
{
    std::exception_ptr error;
    try {
        call();
        return;
    } catch (...) {
        error = std::current_exception();
    }
    // Report outside the catch block: the error box runs a nested event loop, and
    // nothing of the failed handler should stay alive while it is open.
    try {
        installedHandler()(error);
    } catch (...) {
        reportToStderr(std::current_exception());
    }
}

} // namespace vcl
