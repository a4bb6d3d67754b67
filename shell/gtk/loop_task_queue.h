// Tasks posted to the GLib main loop from any thread, run on the main thread in the order they were posted.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "support/core/result.h"

namespace shell::gtk {

// One queue per back end. While open, post() appends a task and makes sure an idle source on the default
// main context will run it; each dispatch runs the tasks that were queued when it started, so a task
// posted by a task runs in a later dispatch, after whatever the loop has in between. Once closed, posts
// fail and the tasks still queued are dropped.
class LoopTaskQueue {
  public:
    LoopTaskQueue();
    ~LoopTaskQueue();
    LoopTaskQueue(const LoopTaskQueue&) = delete;
    LoopTaskQueue& operator=(const LoopTaskQueue&) = delete;

    support::Status post(std::function<void()> task);
    // Stops running tasks: the dispatch under way runs no further task (for the loop's quit).
    void hold();
    // Refuses further posts and drops the queued tasks (outside the lock: their destructors may post).
    void close();

  private:
    struct Shared;
    static gboolean dispatch(gpointer data);

    std::shared_ptr<Shared> shared_;
};

}  // namespace shell::gtk
