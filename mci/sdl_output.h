#pragma once

#include "mci/audio_output.h"

#include <SDL.h>

namespace mci {

// An output through SDL2: whatever output SDL picks or SDL_AUDIODRIVER names,
// SDL's dummy and disk drivers among them. It names the stream as the sound
// server's output does, where SDL's driver passes names on. SDL asks for one buffer at a time;
// the output knows only when it handed each buffer over, so what is heard is
// estimated from the time since.
class SdlOutput final : public AudioOutput {
public:
    // Opens at once or not at all: SDL gives no way to wait for a while.
    static Error open(const OutputRequest& request, Clock::time_point deadline, std::unique_ptr<AudioOutput>& result);
    static bool takes(const WaveFormat& format);
    ~SdlOutput() override;

    void setPaused(bool paused) override;
    void discard() override;
    void setVolume(double volume) override;
    std::int64_t heardFrames() const override;
    bool lost() const override;

private:
    // What the callback has handed over: the frames before its latest call, the
    // frames of that call, and when it ran. One writer (the callback); readers
    // take a consistent copy without a lock (a sequence lock).
    class HandOverClock {
    public:
        struct Snapshot {
            std::int64_t before = 0;
            std::int64_t last = 0;
            std::int64_t stampNs = 0;
        };
        void reset() { publish(0, 0, 0); }
        void publish(std::int64_t before, std::int64_t last, std::int64_t stampNs);
        Snapshot read() const;

    private:
        std::atomic<std::uint32_t> m_seq {0};
        std::atomic<std::int64_t> m_before {0};
        std::atomic<std::int64_t> m_last {0};
        std::atomic<std::int64_t> m_stamp {0};
    };

    SdlOutput(const WaveFormat& format, Feed feed, LostNotice lost, void* user)
        : AudioOutput(format, feed, lost, user)
    {
    }
    static void callback(void* self, Uint8* stream, int bytes);

    bool m_subsystem = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_spec {};
    std::atomic<bool> m_paused {true};
    // SDL has no volume of its own: the callback scales what it hands over by
    // this factor of the amplitude.
    std::atomic<float> m_gain {1.0f};
    HandOverClock m_clock;
};

} // namespace mci
