#include "platform/data/Shutdown.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

// Written from a signal handler or a client library thread, read by the
// event loop: only the pipe itself is shared.
int requestPipe[2] = {-1, -1};

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void postRequest() noexcept
{
    requested.store(true, std::memory_order_relaxed);
    const int saved = errno;
    const char byte = 1;
    ssize_t n;
    do {
        n = ::write(requestPipe[1], &byte, 1);
    } while (n < 0 && errno == EINTR);
    // A full pipe already holds a pending request.
    errno = saved;
}

extern "C" void onTerminationSignal(int) { postRequest(); }

// The client library's own handler starts a shutdown of every attachment
// unless a callback objects. Object, and let the event loop end the program.
int onClientShutdown(const int reason, const int, void *)
{
    if (reason != fb_shutrsn_signal)
        return 0;
    postRequest();
    return 1;
}

// The library puts in its handlers on its first database call, keeping ours
// in its chain; a signal that comes while it swaps them would be lost. Make
// that call now, while the signals are held: a dispatcher attach without a
// name fails at once, before any provider or file is touched.
void letClientInstallItsHandlers()
{
    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::IStatus *status = master->getStatus();
    Firebird::IProvider *dispatcher = master->getDispatcher();
    Firebird::CheckStatusWrapper wrapper(status);
    if (Firebird::IAttachment *attachment = dispatcher->attachDatabase(&wrapper, nullptr, 0, nullptr)) {
        attachment->detach(&wrapper);
        attachment->release();
    }
    dispatcher->release();
    status->dispose();
}

bool caught = false;

struct Router {
    std::function<void()> handler;
    QPointer<QSocketNotifier> notifier;
};

Router &router()
{
    static Router r;
    return r;
}

void drainRequests()
{
    char buffer[64];
    while (::read(requestPipe[0], buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void CatchTerminationSignals()
{
    if (caught)
        return;
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // nothing to route to: the signals keep their default action
    caught = true;

    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_mask = held;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, onClientShutdown, fb_shut_confirmation, nullptr);
    letClientInstallItsHandlers();

    // A signal that came meanwhile is delivered now, through the full chain.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool TerminationRequested() { return requested.load(std::memory_order_relaxed); }

void OnTerminationRequest(std::function<void()> handler)
{
    CatchTerminationSignals();
    Router &r = router();
    r.handler = std::move(handler);
    if (r.notifier || !caught || !QCoreApplication::instance())
        return;
    r.notifier = new QSocketNotifier(requestPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(r.notifier, &QSocketNotifier::activated, r.notifier, [] {
        drainRequests();
        const std::function<void()> handler = router().handler;
        if (handler)
            handler();
    });
}

} // namespace platform
