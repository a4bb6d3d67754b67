// A value behind its own mutex that remembers whether a holder ended abnormally while holding it.
//
// A holder "ends abnormally" when its guard is destroyed by stack unwinding. The client aborts on every
// fatal error, so in practice no slot is ever abandoned; callers still decide what they do with one.
#pragma once

#include <exception>
#include <mutex>

namespace client_kavo_lib {

template <class T>
class GuardedSlot {
  public:
    class Guard {
      public:
        // False when an earlier holder ended abnormally; the value is then as that holder left it.
        bool intact() const { return intact_; }
        T& operator*() { return slot_->value_; }
        T* operator->() { return &slot_->value_; }

        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) slot_->abandoned_ = true;
        }

      private:
        friend class GuardedSlot;
        explicit Guard(GuardedSlot& slot)
            : slot_(&slot),
              lock_(slot.mutex_),
              intact_(!slot.abandoned_),
              exceptions_at_entry_(std::uncaught_exceptions()) {}

        GuardedSlot* slot_;
        std::unique_lock<std::mutex> lock_;
        bool intact_;
        int exceptions_at_entry_;
    };

    GuardedSlot() = default;
    explicit GuardedSlot(T initial) : value_(std::move(initial)) {}

    Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    T value_{};
    bool abandoned_ = false;  // guarded by mutex_
};

}  // namespace client_kavo_lib
