#pragma once

// A mutex and its guard that clang's thread-safety analysis can follow, with the
// annotations that say which lock guards what. The standard library's own mutex
// carries none here, so the analysis would see no lock taken. Other compilers
// read the annotations as nothing.

#include <mutex>

#if defined(__clang__)
#define MCI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MCI_THREAD_ANNOTATION(x)
#endif

#define MCI_CAPABILITY(name) MCI_THREAD_ANNOTATION(capability(name))
#define MCI_SCOPED_CAPABILITY MCI_THREAD_ANNOTATION(scoped_lockable)
#define MCI_GUARDED_BY(lock) MCI_THREAD_ANNOTATION(guarded_by(lock))
#define MCI_REQUIRES(...) MCI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define MCI_EXCLUDES(...) MCI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define MCI_ACQUIRE(...) MCI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define MCI_RELEASE(...) MCI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define MCI_ASSERT_CAPABILITY(x) MCI_THREAD_ANNOTATION(assert_capability(x))
#define MCI_RETURN_CAPABILITY(x) MCI_THREAD_ANNOTATION(lock_returned(x))
// For the few functions whose safety the analysis cannot see; each says why.
#define MCI_NO_THREAD_SAFETY_ANALYSIS MCI_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace mci {

class MCI_CAPABILITY("mutex") Mutex {
public:
    void lock() MCI_ACQUIRE() { m_mutex.lock(); }
    void unlock() MCI_RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for its scope, as std::lock_guard does.
class MCI_SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(Mutex& mutex) MCI_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~LockGuard() MCI_RELEASE() { m_mutex.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& m_mutex;
};

// Holds a Mutex from lock() to unlock() or its end, as std::unique_lock with
// std::defer_lock does: for a lock taken partway through a scope.
class MCI_SCOPED_CAPABILITY DeferredLock {
public:
    DeferredLock(Mutex& mutex, std::defer_lock_t) MCI_EXCLUDES(mutex) : m_mutex(mutex) {}
    ~DeferredLock() MCI_RELEASE()
    {
        if (m_held)
            m_mutex.unlock();
    }
    DeferredLock(const DeferredLock&) = delete;
    DeferredLock& operator=(const DeferredLock&) = delete;

    void lock() MCI_ACQUIRE()
    {
        m_mutex.lock();
        m_held = true;
    }

private:
    Mutex& m_mutex;
    bool m_held = false;
};

} // namespace mci
