// Growable array of plain values in 64-byte-aligned storage that it always owns alone: scratch
// arrays of the mesh refiner and other work areas that are never borrowed or shared.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "mu/CopyOnWriteArray.h"
#include "mu/detail/SharedBlock.h"

namespace mu {

template <class T>
class AlignedArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements move as raw bytes");

public:
    AlignedArray() = default;
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    AlignedArray(AlignedArray&& src) noexcept { swapFields(src.data_, src.size_, src.capacity_); }
    AlignedArray& operator=(AlignedArray&& src) noexcept {
        swapFields(src.data_, src.size_, src.capacity_);
        return *this;
    }

    ~AlignedArray() {
        detail::blockRelease(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void reserve(std::size_t n) {
        data_ = static_cast<T*>(detail::blockReserve(data_, size_, capacity_, n, sizeof(T)));
    }

    void resize(std::size_t n) {
        reserve(n);
        size_ = n;
    }

    // Appends v, growing the storage by doubling.
    void push_back(const T& v) {
        const T copy = v;  // v may be an element of this array
        if (size_ == capacity_)
            reserve(size_ + 1);
        data_[size_++] = copy;
    }

    // Size n with unspecified contents: nothing of the old elements is copied.
    void resizeDiscard(std::size_t n) {
        data_ = static_cast<T*>(detail::blockDiscard(data_, size_, capacity_, n, sizeof(T)));
        size_ = n;
    }

    // Exchanges storage with a copy-on-write array, which first takes sole ownership of its
    // elements so that this array never writes into memory somebody else still reads.
    void swap(CopyOnWriteArray<T>& other) {
        other.detach();
        swapFields(other.data_, other.size_, other.capacity_);
    }

private:
    void swapFields(T*& data, std::size_t& size, std::size_t& capacity) noexcept {
        std::swap(data_, data);
        std::swap(size_, size);
        std::swap(capacity_, capacity);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace mu
