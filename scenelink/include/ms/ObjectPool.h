// Per-type pools that recycle the scene model's shared objects: a dropped object is reset and
// kept for the next create instead of being freed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace ms {

// One pool per type T, created on first use. The pool object itself is never destroyed: its
// teardown at exit deletes the objects it keeps and closes it, and an object released after
// that (a process-wide sender still holds records while statics go) is deleted, not kept.
template <class T>
class ObjectPool {
public:
    static ObjectPool& instance() {
        static ObjectPool* const pool = new ObjectPool();
        static const Teardown teardown{*pool};
        return *pool;
    }

    // The object returned last, or a new default-constructed one.
    T* acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!closed_ && !freeList_.empty()) {
                T* object = freeList_.back();
                freeList_.pop_back();
                ++inUseCount_;
                return object;
            }
        }
        T* object = new T();
        std::lock_guard lock(mutex_);
        if (!closed_) {
            ++createdCount_;
            ++inUseCount_;
        }
        return object;
    }

    // Keeps an object, already reset, for reuse (last in, first out). A closed pool, or one
    // whose list cannot grow, deletes it instead: this runs inside shared_ptr's deleter.
    void release(T* object) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                --inUseCount_;
                try {
                    freeList_.push_back(object);
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        delete object;
    }

    std::int32_t createdCount() const {
        std::lock_guard lock(mutex_);
        return createdCount_;
    }
    std::int32_t inUseCount() const {
        std::lock_guard lock(mutex_);
        return inUseCount_;
    }

private:
    struct Teardown {
        ObjectPool& pool;
        ~Teardown() { pool.close(); }
    };

    ObjectPool() = default;

    void close() {
        std::vector<T*> kept;
        {
            std::lock_guard lock(mutex_);
            kept.swap(freeList_);
            createdCount_ = 0;
            inUseCount_ = 0;
            closed_ = true;
        }
        for (T* object : kept)
            delete object;
    }

    std::vector<T*> freeList_;
    mutable std::mutex mutex_;
    std::int32_t createdCount_ = 0;
    std::int32_t inUseCount_ = 0;
    bool closed_ = false;
};

// The deleter of every pooled shared pointer: resets the object with the resetForPool overload
// of its type (found by argument-dependent lookup), outside the pool's lock, and returns it.
template <class T>
struct releaser {
    void operator()(T* object) const noexcept {
        if (object == nullptr)
            return;
        resetForPool(*object);
        ObjectPool<T>::instance().release(object);
    }
};

// An object of T's pool in a shared pointer that returns it there. When the control block
// cannot be allocated, shared_ptr hands the object to the releaser before the error leaves.
template <class T, class Allocator = std::allocator<T>>
std::shared_ptr<T> makePooled(const Allocator& allocator = Allocator()) {
    return std::shared_ptr<T>(ObjectPool<T>::instance().acquire(), releaser<T>(), allocator);
}

// An object of T's pool filled by its deserialize: the one-step readers of pooled records.
template <class T, class Stream>
std::shared_ptr<T> readPooled(Stream& is) {
    std::shared_ptr<T> object = makePooled<T>();
    object->deserialize(is);
    return object;
}

}  // namespace ms
