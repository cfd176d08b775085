#include "vcl/dispatch.h"

#include "vcl/exceptions.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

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

struct Watcher {
    const void* key;
    std::function<void()> run;
};

std::vector<Watcher>& watchers()
{
    static std::vector<Watcher> list;
    return list;
}

// Watchers run on the UI thread only, one round at a time.
bool watching = false;

void runWatchers()
{
    if (watching || watchers().empty())
        return;
    watching = true;
    // By index and each one copied, since a watcher may remove itself or another.
    for (std::size_t i = 0; i < watchers().size(); ++i) {
        const std::function<void()> run = watchers()[i].run;
        try {
            run();
        } catch (...) {
            reportToStderr(std::current_exception());
        }
    }
    watching = false;
}

} // namespace

void runHandlerWatchers() { runWatchers(); }

void addHandlerWatcher(const void* key, std::function<void()> watcher)
{
    removeHandlerWatcher(key);
    watchers().push_back({key, std::move(watcher)});
}

void removeHandlerWatcher(const void* key)
{
    std::erase_if(watchers(), [key](const Watcher& w) { return w.key == key; });
}

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    return std::exchange(installedHandler(), handler ? std::move(handler) : reportToStderr);
}

namespace {

void dispatchAnd(const std::function<void()>& call, bool watch)
{
    std::exception_ptr error;
    try {
        call();
    } catch (const EAbort&) {
        // The user ended it: nothing to report.
    } catch (...) {
        error = std::current_exception();
    }
    if (watch)
        runWatchers();
    if (!error)
        return;
    // Report outside the catch block: the error box runs a nested event loop, and
    // nothing of the failed handler should stay alive while it is open.
    try {
        installedHandler()(error);
    } catch (...) {
        reportToStderr(std::current_exception());
    }
}

} // namespace

void dispatch(const std::function<void()>& call) { dispatchAnd(call, true); }

void dispatchUnwatched(const std::function<void()>& call) { dispatchAnd(call, false); }

} // namespace vcl
