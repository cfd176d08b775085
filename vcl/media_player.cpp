#include "vcl/media_player.h"

#include "mci/wave_device.h"
#include "vcl/dispatch.h"
#include "vcl/exceptions.h"
#include "vcl/work_progress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <climits>
#include <filesystem>
#include <functional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define SONETTA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONETTA_THREAD_SANITIZER 1
#endif
#endif
#ifdef SONETTA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Qt hands a posted event to the UI thread under a lock of its own, which
// ThreadSanitizer cannot see in a Qt that was not built for it: these tell it
// that what the posting thread wrote into the event happens before the UI
// thread reads it. Nothing at all in other builds.
void handingOver([[maybe_unused]] QEvent* event)
{
#ifdef SONETTA_THREAD_SANITIZER
    __tsan_release(event);
#endif
}

void takingOver([[maybe_unused]] QEvent* event)
{
#ifdef SONETTA_THREAD_SANITIZER
    __tsan_acquire(event);
#endif
}

QEvent::Type notifyEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A mixer changed the volume: nothing to carry, the device has the new value.
QEvent::Type volumeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One notification on its way to the UI thread, with its outcome and, for a
// failure, the reason: by the time it is delivered, later commands may have
// recorded their own results.
class NotifyEvent : public QEvent {
public:
    NotifyEvent(mci::Outcome outcome, mci::Error reason)
        : QEvent(notifyEventType()), outcome(outcome), reason(reason)
    {
    }
    const mci::Outcome outcome;
    const mci::Error reason;
};

// The component's own object: the device's notifications are posted to it from
// whichever thread ended the command, and it runs OnNotify on the UI thread,
// in the main loop or in whatever modal loop is running at the time.
class NotifyTarget : public QObject {
public:
    explicit NotifyTarget(std::function<void(const NotifyEvent&)> onNotify) : m_onNotify(std::move(onNotify)) {}

    bool event(QEvent* e) override
    {
        // Whoever shows the volume (the desktop's media controls) reads it anew.
        if (e->type() == volumeEventType()) {
            vcl::runHandlerWatchers();
            return true;
        }
        if (e->type() != notifyEventType())
            return QObject::event(e);
        takingOver(e);
        m_onNotify(*static_cast<NotifyEvent*>(e));
        return true;
    }

private:
    std::function<void(const NotifyEvent&)> m_onNotify;
};

TMPNotifyValues toNotifyValue(mci::Outcome outcome)
{
    switch (outcome) {
    case mci::Outcome::Successful: return nvSuccessful;
    case mci::Outcome::Superseded: return nvSuperseded;
    case mci::Outcome::Aborted: return nvAborted;
    case mci::Outcome::Failure: return nvFailure;
    }
    return nvFailure;
}

TMPModes toMode(mci::Mode mode)
{
    switch (mode) {
    case mci::Mode::NotReady: return mpNotReady;
    case mci::Mode::Stopped: return mpStopped;
    case mci::Mode::Playing: return mpPlaying;
    case mci::Mode::Paused: return mpPaused;
    }
    return mpNotReady;
}

int clampToInt(std::int64_t value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

const char* const kNoDeviceOpen = "No MCI device open";

} // namespace

struct TMediaPlayer::Impl {
    std::string fileName;
    TMPDeviceTypes deviceType = dtAutoSelect;
    bool visible = true;
    bool autoOpen = false;
    bool autoRewind = true;
    bool shareable = false;
    // The one-shot notify choice: the next command that takes it uses it.
    bool notifyValue = false;
    bool notifyPending = false;
    int error = 0;
    TMPNotifyValues notifyOutcome = nvSuccessful;

    // The target outlives the device: once the device is gone no notification can
    // be posted, and deleting the target drops any that are still queued.
    std::unique_ptr<NotifyTarget> target;
    std::unique_ptr<mci::WaveDevice> device;

    bool takeNotify(bool byDefault)
    {
        if (!notifyPending)
            return byDefault;
        notifyPending = false;
        return notifyValue;
    }
    void record(mci::Error result) { error = static_cast<int>(result); }
    bool isOpen() const { return device->isOpen(); }
    void requireOpen() const
    {
        vcl::assertUiThread();
        if (!isOpen())
            throw EMCIDeviceError(kNoDeviceOpen);
    }
};

TMediaPlayer::TMediaPlayer(TComponent* AOwner)
    : TComponent(AOwner)
    , m(std::make_unique<Impl>())
    , FileName(m->fileName)
    , DeviceType(m->deviceType)
    , Visible(m->visible)
    , AutoOpen(m->autoOpen)
    , AutoRewind(m->autoRewind)
    , Shareable(m->shareable)
    , DeviceOpen(this, &TMediaPlayer::deviceOpen)
    , Position(this, &TMediaPlayer::position, &TMediaPlayer::seek)
    , Length(this, &TMediaPlayer::length)
    , Mode(this, &TMediaPlayer::mode)
    // Every assignment sets the one-shot choice, the value it had included.
    , Notify(this, m->notifyValue, &TMediaPlayer::setNotify, vcl::everyAssignment)
    , Error(m->error)
    , ErrorMessage(this, &TMediaPlayer::errorMessage)
    , NotifyValue(m->notifyOutcome)
    , Volume(this, &TMediaPlayer::volume, &TMediaPlayer::setVolume)
    , Title(this, &TMediaPlayer::title)
    , Artist(this, &TMediaPlayer::artist)
    , Album(this, &TMediaPlayer::album)
{
    m->target = std::make_unique<NotifyTarget>([this](const NotifyEvent& e) {
        m->notifyOutcome = toNotifyValue(e.outcome);
        if (e.outcome == mci::Outcome::Failure)
            m->record(e.reason);
        vcl::fire(OnNotify, this);
    });
    NotifyTarget* target = m->target.get();
    m->device = std::make_unique<mci::WaveDevice>(
        [target](mci::Outcome outcome, mci::Error reason) {
            auto* event = new NotifyEvent(outcome, reason);
            handingOver(static_cast<QEvent*>(event));
            QCoreApplication::postEvent(target, event);
        },
        [target](double) { QCoreApplication::postEvent(target, new QEvent(volumeEventType())); });
}

TMediaPlayer::~TMediaPlayer()
{
    m->device.reset();
    m->target.reset();
}

QObject* TMediaPlayer::eventTarget() const { return m->target.get(); }

bool TMediaPlayer::deviceOpen() const
{
    return m->isOpen();
}

int TMediaPlayer::position() const
{
    return m->isOpen() ? clampToInt(m->device->position()) : 0;
}

void TMediaPlayer::seek(int ms)
{
    m->requireOpen();
    const bool notify = m->takeNotify(false);
    m->record(m->device->seek(ms, notify));
}

int TMediaPlayer::length() const
{
    m->requireOpen();
    return clampToInt(m->device->length());
}

TMPModes TMediaPlayer::mode() const
{
    // With no device there is nothing to play: report open, never playing.
    return m->isOpen() ? toMode(m->device->mode()) : mpOpen;
}

void TMediaPlayer::setNotify(bool v)
{
    m->notifyValue = v;
    m->notifyPending = true;
}

std::string TMediaPlayer::errorMessage() const
{
    return mci::errorText(m->error);
}

double TMediaPlayer::volume() const
{
    return m->device->volume();
}

void TMediaPlayer::setVolume(double v)
{
    m->device->setVolume(v);
}

std::string TMediaPlayer::title() const
{
    return m->device->tags().title;
}

std::string TMediaPlayer::artist() const
{
    return m->device->tags().artist;
}

std::string TMediaPlayer::album() const
{
    return m->device->tags().album;
}

void TMediaPlayer::Open()
{
    vcl::assertUiThread();
    if (m->isOpen())
        Close();
    const bool notify = m->takeNotify(false);
    // The file's open and its header read wait on the disk, so they run under
    // a wait that the user may cancel (EAbort, with nothing open); the device
    // takes what they read here. A cancelled read is let go with its own copy
    // of the name and its result, which it closes when its call returns.
    struct Read {
        mci::PreparedFile file;
        mci::Error error = mci::Error::None;
    };
    auto read = std::make_shared<Read>();
    const std::string path = m->fileName;
    TWaitInfo wait;
    wait.Caption = "Opening a file";
    wait.Text = "Opening " + std::filesystem::path(path).filename().string();
    wait.Detail = path;
    RunWithProgress(wait, [read, path](TWorkProgress&) { read->error = mci::WaveDevice::prepare(path, read->file); });
    mci::Error result = read->error;
    if (result == mci::Error::None)
        result = m->device->open(std::move(read->file), notify);
    m->record(result);
    if (result != mci::Error::None)
        throw EMCIDeviceError(mci::errorText(result));
}

void TMediaPlayer::Close()
{
    vcl::assertUiThread();
    if (!m->isOpen())
        return;
    const bool notify = m->takeNotify(false);
    m->record(m->device->close(notify));
}

void TMediaPlayer::Play()
{
    m->requireOpen();
    if (m->autoRewind && Position == Length)
        Rewind();
    const bool notify = m->takeNotify(true);
    // A play that needs a new output waits for the sound server, within the
    // device's own bound; it waits off the user-interface thread, which runs
    // the modal loop meanwhile and issues no other command. It is always
    // waited for: it works on this component's device.
    TWaitInfo wait;
    wait.Caption = "Starting to play";
    wait.Text = "Waiting for the sound output";
    wait.Cancellable = false;
    mci::Error result = mci::Error::None;
    mci::WaveDevice* device = m->device.get();
    RunWithProgress(wait, [device, notify, &result](TWorkProgress&) { result = device->play(notify); });
    m->record(result);
}

void TMediaPlayer::Pause()
{
    m->requireOpen();
    if (Mode == mpPlaying) {
        const bool notify = m->takeNotify(false);
        m->record(m->device->pause(notify));
    } else if (Mode == mpPaused) {
        const bool notify = m->takeNotify(true);
        const mci::Error result = m->device->resume(notify);
        m->record(result);
        if (result != mci::Error::None)
            Play();
    }
}

void TMediaPlayer::Stop()
{
    m->requireOpen();
    const bool notify = m->takeNotify(false);
    m->record(m->device->stop(notify));
}

void TMediaPlayer::Rewind()
{
    m->requireOpen();
    // Always waits and never notifies; its result is of no interest.
    m->device->seek(0, false);
}
