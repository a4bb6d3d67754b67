// A fixed-capacity ring of bytes: the bounded buffer between the transfer thread and the body reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

namespace support::http {

class ByteRing {
  public:
    explicit ByteRing(std::size_t capacity)
        : data_(std::make_unique_for_overwrite<std::byte[]>(capacity)), capacity_(capacity) {}

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t free_space() const { return capacity_ - size_; }
    bool empty() const { return size_ == 0; }

    // Makes room for at least `capacity` bytes; only while empty.
    void grow_empty(std::size_t capacity) {
        if (size_ != 0 || capacity <= capacity_) return;
        data_ = std::make_unique_for_overwrite<std::byte[]>(capacity);
        capacity_ = capacity;
        head_ = 0;
    }

    // Appends all of `bytes`; the caller has checked free_space().
    void write(std::span<const std::byte> bytes) {
        std::size_t tail = (head_ + size_) % capacity_;
        std::size_t first = std::min(bytes.size(), capacity_ - tail);
        std::memcpy(data_.get() + tail, bytes.data(), first);
        std::memcpy(data_.get(), bytes.data() + first, bytes.size() - first);
        size_ += bytes.size();
    }

    // Moves up to out.size() bytes into `out`; returns how many.
    std::size_t read(std::span<std::byte> out) {
        std::size_t n = std::min(out.size(), size_);
        std::size_t first = std::min(n, capacity_ - head_);
        std::memcpy(out.data(), data_.get() + head_, first);
        std::memcpy(out.data() + first, data_.get(), n - first);
        consume(n);
        return n;
    }

    // The readable bytes as at most two contiguous spans, in order.
    std::span<const std::byte> first_span() const {
        return {data_.get() + head_, std::min(size_, capacity_ - head_)};
    }
    std::span<const std::byte> second_span() const {
        std::size_t first = std::min(size_, capacity_ - head_);
        return {data_.get(), size_ - first};
    }
    void consume(std::size_t n) {
        head_ = (head_ + n) % capacity_;
        size_ -= n;
        if (size_ == 0) head_ = 0;
    }

  private:
    std::unique_ptr<std::byte[]> data_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace support::http
