#pragma once

#include "mci/errors.h"
#include "mci/sound_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mci {

// The modes the device is ever in; the component maps them to its own.
enum class Mode { NotReady, Stopped, Playing, Paused };

// The name each device's reader thread carries (as `ps -L` shows it).
inline constexpr char kReaderThreadName[] = "sonetta-reader";

struct ReadSource;

// A file opened and its header read, not yet in a device. Reading it waits on
// the disk, so it may be made on any thread (WaveDevice::prepare) and handed
// to the device's commanding thread, whose open then reads nothing.
class PreparedFile {
public:
    PreparedFile();
    ~PreparedFile();
    PreparedFile(PreparedFile&&) noexcept;
    PreparedFile& operator=(PreparedFile&&) noexcept;

    bool ready() const { return m_source != nullptr; }

private:
    friend class WaveDevice;
    std::shared_ptr<ReadSource> m_source;
    std::string m_path;
};

// How a command that was sent with notification ended.
enum class Outcome {
    Successful, // carried out; for a play, the end of the file was reached
    Superseded, // a later command asked for notification in its place
    Aborted,    // a later command (pause, stop, seek, close) interrupted it
    Failure,    // accepted, then failed (the output or the file went away)
};

// Called once per notification, from whichever thread ended the command (the
// commanding thread or the device's reader thread), with the outcome and, for a
// failure, its reason (Error::None otherwise). The reason travels with the
// notification because a later command may come before it is read. The
// callback must return quickly and must not call back into the device.
using NotifyCallback = std::function<void(Outcome, Error)>;

// Called from the sound server's thread when a mixer changed the volume of the
// device's output, with the new volume. It must return quickly and must not call
// back into the device.
using VolumeCallback = std::function<void(double)>;

// The waveform audio device: one file at a time, read with libsndfile and played
// in the background, straight to the desktop's sound server (PulseAudio, or
// PipeWire speaking its protocol), or through SDL2 where no server answers
// (see output_table.h for the choice). Times are milliseconds.
//
// Commands come from one thread at a time (the owner's). Every command returns
// Error::None or the reason it was refused; a refused command changes nothing
// and reports nothing. With `notify` a command reports its outcome through the
// callback: waiting commands at once, a play when it ends or is interrupted.
//
// No command waits for the sound server, except a play that needs a new output,
// and that one for two seconds at most: a server that does not answer within
// them makes the play fail with OutputUnavailable (a caller with a window to
// keep answering issues that play from another thread). Everything else takes
// what the output already knows.
//
// The sound output is opened by play and released when playing stops, ends or
// the device closes; a pause keeps it. The release happens on a thread of this
// layer's own (see OutputReleaser), so no command waits for the output to drain; after a stop, a
// seek or the end the output is kept for a moment first, and a play within
// that moment takes it back instead of opening a new one.
class WaveDevice {
public:
    // Starts, without waiting for it, what the first play's output needs (the
    // connection to the sound server), so that a program that plays at once
    // finds it ready. Harmless where no server runs: the play decides then.
    static void prepareOutput();

    explicit WaveDevice(NotifyCallback notify, VolumeCallback volumeChanged = {});
    ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    // Opens the file (closing an open one first), reading its header only.
    // On success the device is stopped at position 0.
    Error open(const std::string& path, bool notify = false);
    // The same in two halves: the file's open and header read, on any thread
    // and without a device; then the device takes it, closing an open file
    // first and reading nothing (a file that is not ready is refused).
    static Error prepare(const std::string& path, PreparedFile& result);
    Error open(PreparedFile file, bool notify = false);
    Error close(bool notify = false);
    bool isOpen() const;

    // Plays from the current position to the end. While paused it continues;
    // while playing it goes on (a notifying play supersedes the earlier one).
    Error play(bool notify = true);
    Error pause(bool notify = false);
    Error resume(bool notify = true); // refused unless paused with the output still there
    Error stop(bool notify = false);
    Error seek(std::int64_t ms, bool notify = false); // ends any playing

    // Status requests: never notify. With no file open: 0, 0 and NotReady.
    std::int64_t position() const; // what is being heard; exactly length() at the end
    std::int64_t length() const;
    Mode mode() const;
    // The open file's own tags; empty with no file open.
    const SoundTags& tags() const;

    // The volume of what plays: 0 is silent, 1 (the most a set gives, so
    // nothing is amplified and nothing clips) the sound as the file has it; a
    // sound server's mixer may set more. It stays through pauses, seeks, other
    // files and new outputs, and starts each new output before its first sound.
    // A set never waits for the sound server.
    void setVolume(double volume);
    double volume() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace mci
