#include "mci/output_releaser.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mci {
namespace {

// The releaser's state and thread. Made once and never destroyed: the thread may
// still be closing an output while the program exits.
class Releaser {
public:
    using Clock = OutputReleaser::Clock;

    void keep(const void* owner, std::unique_ptr<AudioOutput> output, Clock::duration grace)
    {
        std::unique_lock guard(m_mutex);
        if (!startLocked()) {
            guard.unlock();
            output.reset(); // no thread to hand it to: close it here, as a last resort
            return;
        }
        moveToClosingLocked(owner);
        m_kept.push_back(Kept {owner, std::move(output), Clock::now() + grace});
        m_changed.notify_one();
    }

    std::unique_ptr<AudioOutput> takeBack(const void* owner)
    {
        std::lock_guard guard(m_mutex);
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.owner == owner; });
        if (it == m_kept.end())
            return nullptr;
        std::unique_ptr<AudioOutput> output = std::move(it->output);
        m_kept.erase(it);
        return output;
    }

    void releaseKept(const void* owner)
    {
        std::lock_guard guard(m_mutex);
        if (moveToClosingLocked(owner))
            m_changed.notify_one();
    }

    // Closes every kept output, whoever it was kept for. Returns whether there was one.
    bool releaseAllKept()
    {
        std::lock_guard guard(m_mutex);
        if (m_kept.empty())
            return false;
        for (Kept& k : m_kept)
            m_closing.push_back(std::move(k.output));
        m_kept.clear();
        m_changed.notify_one();
        return true;
    }

    bool settle(Clock::time_point deadline)
    {
        std::unique_lock guard(m_mutex);
        return m_settled.wait_until(guard, deadline, [this] { return m_closing.empty() && m_inFlight == 0; });
    }

    void release(std::unique_ptr<AudioOutput> output)
    {
        std::unique_lock guard(m_mutex);
        if (!startLocked()) {
            guard.unlock();
            output.reset();
            return;
        }
        m_closing.push_back(std::move(output));
        m_changed.notify_one();
    }

private:
    struct Kept {
        const void* owner;
        std::unique_ptr<AudioOutput> output;
        Clock::time_point until;
    };

    // Once out of the kept list an output can no longer be taken back, even by
    // a later device that happens to live at the same address.
    bool moveToClosingLocked(const void* owner)
    {
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.owner == owner; });
        if (it == m_kept.end())
            return false;
        m_closing.push_back(std::move(it->output));
        m_kept.erase(it);
        return true;
    }

    bool startLocked()
    {
        if (m_started)
            return true;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        m_started = true;
        return true;
    }

    void run()
    {
        std::unique_lock guard(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            for (auto it = m_kept.begin(); it != m_kept.end();) {
                if (it->until <= now) {
                    m_closing.push_back(std::move(it->output));
                    it = m_kept.erase(it);
                } else {
                    ++it;
                }
            }
            if (!m_closing.empty()) {
                std::vector<std::unique_ptr<AudioOutput>> batch = std::exchange(m_closing, {});
                m_inFlight = batch.size();
                guard.unlock();
                batch.clear(); // the closes, each waiting for its output to drain
                guard.lock();
                m_inFlight = 0;
                if (m_closing.empty())
                    m_settled.notify_all();
                continue;
            }
            if (m_kept.empty()) {
                m_changed.wait(guard);
            } else {
                const auto first = std::min_element(m_kept.begin(), m_kept.end(),
                                                    [](const Kept& a, const Kept& b) { return a.until < b.until; });
                m_changed.wait_until(guard, first->until);
            }
        }
    }

    std::mutex m_mutex; // guards the lists below; never held while an output closes
    std::condition_variable m_changed; // wakes the thread
    std::condition_variable m_settled; // wakes those waiting for the closes to end
    std::vector<Kept> m_kept;
    std::vector<std::unique_ptr<AudioOutput>> m_closing;
    std::size_t m_inFlight = 0; // being closed by the thread right now
    bool m_started = false;
};

Releaser& releaser()
{
    static Releaser* const instance = new Releaser;
    return *instance;
}

} // namespace

void OutputReleaser::keep(const void* owner, std::unique_ptr<AudioOutput> output, Clock::duration grace)
{
    if (output)
        releaser().keep(owner, std::move(output), grace);
}

std::unique_ptr<AudioOutput> OutputReleaser::takeBack(const void* owner) { return releaser().takeBack(owner); }

void OutputReleaser::releaseKept(const void* owner) { releaser().releaseKept(owner); }

bool OutputReleaser::releaseAllKept() { return releaser().releaseAllKept(); }

bool OutputReleaser::settle(Clock::time_point deadline) { return releaser().settle(deadline); }

void OutputReleaser::release(std::unique_ptr<AudioOutput> output)
{
    if (output)
        releaser().release(std::move(output));
}

} // namespace mci
