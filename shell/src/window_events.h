// The core's side of one window: what the back end reports, turned into handler and listener calls.
#pragma once

#include <memory>

#include "shell/backend.h"

namespace shell::detail {

class Runtime;
struct WindowRecord;

class WindowEventsImpl final : public WindowEvents {
  public:
    // The record owns this object, so it is held weakly.
    WindowEventsImpl(Runtime& runtime, const std::shared_ptr<WindowRecord>& record)
        : runtime_(runtime), record_(record) {}

    void on_script_message(std::string_view body, std::function<void(std::string)> reply) override;
    std::optional<DownloadDestination> on_download_requested(std::string_view url,
                                                             std::filesystem::path proposed) override;
    void on_download_finished(std::string_view url, bool success) override;
    BackendNewWindowAnswer on_new_window(std::string_view url, const NewWindowFeatures& features) override;
    bool on_close_requested() override;
    void on_signal(const WindowSignal& signal) override;
    void on_page_committed() override;
    void on_page_process_ended() override;

  private:
    Runtime& runtime_;
    std::weak_ptr<WindowRecord> record_;
};

}  // namespace shell::detail
