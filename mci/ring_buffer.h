#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mci {

// A byte ring for exactly one writer (the reader thread) and one reader (the
// audio callback). Neither side ever waits or allocates: each only moves its
// own counter, so the callback can never be held up by the disk.
class RingBuffer {
public:
    // The capacity is rounded up to a power of two.
    explicit RingBuffer(std::size_t capacity)
    {
        std::size_t size = 1;
        while (size < capacity)
            size <<= 1;
        m_data = std::make_unique<std::byte[]>(size);
        m_mask = size - 1;
    }

    std::size_t capacity() const { return m_mask + 1; }
    std::size_t readable() const { return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire); }
    std::size_t writable() const { return capacity() - readable(); }

    // Writer side. Returns the bytes taken (fewer when the ring is full).
    std::size_t write(const std::byte* data, std::size_t bytes)
    {
        const std::uint64_t written = m_written.load(std::memory_order_relaxed);
        const std::uint64_t read = m_read.load(std::memory_order_acquire);
        bytes = std::min<std::size_t>(bytes, capacity() - static_cast<std::size_t>(written - read));
        copyIn(static_cast<std::size_t>(written & m_mask), data, bytes);
        m_written.store(written + bytes, std::memory_order_release);
        return bytes;
    }

    // Writer side, for a producer that writes straight into the ring (a file
    // read), with no copy on the way: where the next bytes go, and how many
    // fit there in one stretch (fewer than writable() at the ring's end).
    // Then commit() makes the bytes put there readable.
    std::byte* writePlace(std::size_t& contiguous)
    {
        const std::uint64_t written = m_written.load(std::memory_order_relaxed);
        const std::uint64_t read = m_read.load(std::memory_order_acquire);
        const std::size_t at = static_cast<std::size_t>(written & m_mask);
        contiguous = std::min(capacity() - static_cast<std::size_t>(written - read), capacity() - at);
        return m_data.get() + at;
    }
    void commit(std::size_t bytes)
    {
        m_written.store(m_written.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
    }

    // Reader side. Returns the bytes delivered (fewer when the ring runs dry).
    std::size_t read(std::byte* out, std::size_t bytes)
    {
        const std::uint64_t read = m_read.load(std::memory_order_relaxed);
        const std::uint64_t written = m_written.load(std::memory_order_acquire);
        bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(written - read));
        copyOut(static_cast<std::size_t>(read & m_mask), out, bytes);
        m_read.store(read + bytes, std::memory_order_release);
        return bytes;
    }

    // Only while neither side runs.
    void clear()
    {
        m_read.store(0, std::memory_order_relaxed);
        m_written.store(0, std::memory_order_relaxed);
    }

private:
    void copyIn(std::size_t at, const std::byte* data, std::size_t bytes)
    {
        const std::size_t first = std::min(bytes, capacity() - at);
        std::memcpy(m_data.get() + at, data, first);
        std::memcpy(m_data.get(), data + first, bytes - first);
    }
    void copyOut(std::size_t at, std::byte* out, std::size_t bytes) const
    {
        const std::size_t first = std::min(bytes, capacity() - at);
        std::memcpy(out, m_data.get() + at, first);
        std::memcpy(out + first, m_data.get(), bytes - first);
    }

    std::unique_ptr<std::byte[]> m_data;
    std::size_t m_mask = 0;
    alignas(64) std::atomic<std::uint64_t> m_written {0};
    alignas(64) std::atomic<std::uint64_t> m_read {0};
};

} // namespace mci
