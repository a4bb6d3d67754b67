/*
 * Runs tasks posted from any thread on the GLib main loop. post appends under the mutex and
 * attaches an idle source only when none is attached; dispatch swaps out the queued batch and runs
 * it outside the lock. Each source holds its own shared_ptr to Shared, so the state outlives the
 * queue object.
 */
#include "shell/gtk/loop_task_queue.h"

#include <utility>

namespace shell::gtk {

namespace {
constexpr const char* kLoopNotRunning = "event loop is not running";
}

struct LoopTaskQueue::Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool open = true;
    bool held = false;
    guint source_id = 0;  // the idle source that will run the queue, 0 when none is attached
};

LoopTaskQueue::LoopTaskQueue() : shared_(std::make_shared<Shared>()) {}

LoopTaskQueue::~LoopTaskQueue() { close(); }

support::Status LoopTaskQueue::post(std::function<void()> task) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->open) return support::fail(kLoopNotRunning);
    shared_->tasks.push_back(std::move(task));
    if (shared_->source_id == 0) {
        // The source owns a reference to the shared state, so that a dispatch never outlives it.
        auto* ref = new std::shared_ptr<Shared>(shared_);
        shared_->source_id =
            g_idle_add_full(G_PRIORITY_DEFAULT, &LoopTaskQueue::dispatch, ref,
                            [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
    }
    return {};
}

gboolean LoopTaskQueue::dispatch(gpointer data) {
    Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(shared.mutex);
        // Cleared first, so a task that posts attaches a fresh source and runs in a later
        // dispatch, not in this batch.
        shared.source_id = 0;
        if (!shared.open || shared.held) return G_SOURCE_REMOVE;
        batch.swap(shared.tasks);
    }
    while (!batch.empty()) {
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.open || shared.held) break;
        }
        std::function<void()> task = std::move(batch.front());
        batch.pop_front();
        task();
    }
    return G_SOURCE_REMOVE;
}

void LoopTaskQueue::hold() {
    std::lock_guard lock(shared_->mutex);
    shared_->held = true;
}

void LoopTaskQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->open = false;
        // Swapped out so the dropped tasks are destroyed after the lock is released.
        dropped.swap(shared_->tasks);
        if (shared_->source_id != 0) {
            g_source_remove(shared_->source_id);
            shared_->source_id = 0;
        }
    }
}

}  // namespace shell::gtk
