// Growable array of plain values in 64-byte-aligned storage that can also view memory it does
// not own: a deserialiser borrows from its input buffer, and a copy of an array costs nothing
// until somebody writes to one of them.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "mu/detail/SharedBlock.h"

namespace mu {

template <class T>
class AlignedArray;

// Owning (view() null): the array holds its storage, possibly together with copies viewing it.
// Viewing: data() const addresses read-only memory the array never writes or frees. A copy of an
// array keeps the viewed block alive; memory borrowed with share() is the caller's to keep.
// Every mutable accessor and growing operation first gives the array storage of its own.
template <class T>
class CopyOnWriteArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements move as raw bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CopyOnWriteArray() = default;

    CopyOnWriteArray(const CopyOnWriteArray& src) { viewOf(src); }

    CopyOnWriteArray(CopyOnWriteArray&& src) noexcept { swapFields(src); }

    ~CopyOnWriteArray() { releaseStorage(); }

    CopyOnWriteArray& operator=(const CopyOnWriteArray& src) {
        if (this != &src) {
            // Hold the source's block before letting go of ours: src may view our storage.
            const void* keep = src.view_ != nullptr ? src.held_ : src.data_;
            detail::blockRetain(keep);
            releaseStorage();
            data_ = src.data_;
            size_ = capacity_ = src.size_;
            view_ = src.data_;
            held_ = keep;
        }
        return *this;
    }

    CopyOnWriteArray& operator=(CopyOnWriteArray&& src) noexcept {
        swapFields(src);
        return *this;
    }

    // Borrows n elements at p; the memory must stay valid and unchanged while viewed.
    void share(const T* p, std::size_t n) {
        releaseStorage();
        data_ = const_cast<T*>(p);
        view_ = p;
        size_ = capacity_ = n;
    }

    // Gives the array sole ownership of its elements, copying them out of any viewed memory or
    // out of a block that copies still view.
    void detach() {
        if (view_ != nullptr) {
            const void* held = held_;
            data_ = static_cast<T*>(detail::blockAllocate(size_, sizeof(T)));
            if (size_ != 0)
                std::memcpy(data_, view_, size_ * sizeof(T));
            capacity_ = size_;
            view_ = nullptr;
            held_ = nullptr;
            detail::blockRelease(held);
        } else if (detail::blockShared(data_)) {
            data_ = static_cast<T*>(detail::blockReallocate(data_, size_, capacity_, sizeof(T)));
        }
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const T* view() const { return view_; }

    const T* data() const { return data_; }
    const T* cdata() const { return data_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T* cbegin() const { return data_; }
    const T* cend() const { return data_ + size_; }

    T* data() {
        detach();
        return data_;
    }
    T& operator[](std::size_t i) {
        detach();
        return data_[i];
    }
    T* begin() {
        detach();
        return data_;
    }
    T* end() {
        detach();
        return data_ + size_;
    }

    void reserve(std::size_t n) {
        if (view_ != nullptr)
            detach();
        data_ = static_cast<T*>(detail::blockReserve(data_, size_, capacity_, n, sizeof(T)));
    }

    void resize(std::size_t n) {
        reserve(n);
        size_ = n;
    }

    void push_back(const T& v) {
        const T copy = v;  // v may be an element of this array
        detach();
        reserve(size_ + 1);
        data_[size_++] = copy;
    }

    // Size n with unspecified contents: nothing of the old elements is copied.
    void resizeDiscard(std::size_t n) {
        if (view_ != nullptr)
            releaseStorage();
        data_ = static_cast<T*>(detail::blockDiscard(data_, size_, capacity_, n, sizeof(T)));
        size_ = n;
    }

    void assign(const T* src, std::size_t n) {
        resizeDiscard(n);
        if (n != 0)
            std::memcpy(data_, src, n * sizeof(T));
    }

    void clear() { size_ = 0; }

    void shrink_to_fit() {
        if (view_ != nullptr || size_ == capacity_)
            return;
        if (size_ == 0) {
            releaseStorage();
            return;
        }
        data_ = static_cast<T*>(detail::blockReallocate(data_, size_, size_, sizeof(T)));
        capacity_ = size_;
    }

    bool operator==(const CopyOnWriteArray& other) const {
        // An empty array may have no storage at all, which memcmp must not be handed.
        return size_ == other.size_ && (size_ == 0 || data_ == other.data_ ||
                                        std::memcmp(data_, other.data_, size_ * sizeof(T)) == 0);
    }

private:
    friend class AlignedArray<T>;

    void viewOf(const CopyOnWriteArray& src) {
        held_ = src.view_ != nullptr ? src.held_ : src.data_;
        detail::blockRetain(held_);
        data_ = src.data_;
        view_ = src.data_;
        size_ = capacity_ = src.size_;
    }

    // Lets go of owned storage or of the hold on a viewed block; leaves the array empty.
    void releaseStorage() {
        detail::blockRelease(view_ != nullptr ? held_ : data_);
        data_ = nullptr;
        view_ = nullptr;
        held_ = nullptr;
        size_ = capacity_ = 0;
    }

    void swapFields(CopyOnWriteArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(view_, other.view_);
        std::swap(held_, other.held_);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    const T* view_ = nullptr;
    // The block a viewing copy keeps alive; null for owning arrays and for borrowed memory.
    const void* held_ = nullptr;
};

}  // namespace mu
