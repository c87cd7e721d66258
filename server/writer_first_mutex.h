#pragma once
// A reader-writer lock that lets a waiting writer in before readers that come after it. The
// standard library's shared_mutex is glibc's default rwlock, which prefers readers: with request
// threads taking the shared side for every upload, the store's writer could wait for a gap
// between them for as long as they keep coming. Not recursive: a thread holding the shared side
// must not take it again (a writer waiting between the two would deadlock it).

#include <pthread.h>

#include <system_error>

namespace tilvana {

class WriterFirstMutex {
public:
    WriterFirstMutex() {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        const int rc = pthread_rwlock_init(&_lock, &attr);
        pthread_rwlockattr_destroy(&attr);
        if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_rwlock_init");
    }
    ~WriterFirstMutex() { pthread_rwlock_destroy(&_lock); }
    WriterFirstMutex(const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;

    void lock() { pthread_rwlock_wrlock(&_lock); }
    bool try_lock() { return pthread_rwlock_trywrlock(&_lock) == 0; }
    void unlock() { pthread_rwlock_unlock(&_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&_lock); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&_lock) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&_lock); }

private:
    pthread_rwlock_t _lock;
};

}  // namespace tilvana
