#include "support/http/engine.h"

#include <system_error>

namespace support::http {
namespace {

// libcurl's global set-up must happen once, before any handle is made.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

}  // namespace

std::shared_ptr<Engine> Engine::start() {
    if (!curl_ready()) return nullptr;
    std::shared_ptr<Engine> engine(new Engine());
    engine->multi_ = curl_multi_init();
    if (engine->multi_ == nullptr) return nullptr;
    try {
        engine->worker_ = std::thread([raw = engine.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return engine;
}

Engine::~Engine() {
    stop();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void Engine::add(std::shared_ptr<Transfer> transfer, CurlEasy easy, CurlHeaders headers) {
    post(Add{std::move(transfer), std::move(easy), std::move(headers)});
}

void Engine::cancel(std::shared_ptr<Transfer> transfer) { post(Cancel{std::move(transfer)}); }

void Engine::resume(std::shared_ptr<Transfer> transfer) { post(Resume{std::move(transfer)}); }

void Engine::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            commands_.push_back(std::move(command));
            command = Cancel{};
        }
    }
    if (auto* refused = std::get_if<Add>(&command)) {
        // The engine has stopped: the transfer can never start.
        refused->transfer->finish(CURLE_ABORTED_BY_CALLBACK, 0);
    } else {
        curl_multi_wakeup(multi_);
    }
}

void Engine::stop() {
    std::lock_guard stop_lock(stop_mutex_);
    if (stopped_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (worker_.joinable()) worker_.join();

    // The worker has ended; what it left is ours now.
    std::vector<Command> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(commands_);
    }
    for (auto& command : left) {
        if (auto* add = std::get_if<Add>(&command)) add->transfer->finish(CURLE_ABORTED_BY_CALLBACK, 0);
    }
    for (auto& [key, running] : running_) {
        curl_multi_remove_handle(multi_, running.easy.get());
        running.transfer->finish(CURLE_ABORTED_BY_CALLBACK, 0);
    }
    running_.clear();
    stopped_ = true;
}

void Engine::run() {
    for (;;) {
        std::vector<Command> batch;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            batch.swap(commands_);
        }
        for (auto& command : batch) apply(command);

        int still_running = 0;
        curl_multi_perform(multi_, &still_running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message dies with the handle's removal: take what is needed first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            Transfer* key = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &key);
            end_transfer(key, result);
        }
        // Returns early for socket activity, curl's own timers, or a wakeup from post().
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

void Engine::apply(Command& command) {
    if (auto* add = std::get_if<Add>(&command)) {
        Transfer* key = add->transfer.get();
        if (curl_multi_add_handle(multi_, add->easy.get()) != CURLM_OK) {
            key->finish(CURLE_FAILED_INIT, 0);
            return;
        }
        running_.emplace(key,
                         Running{std::move(add->transfer), std::move(add->easy), std::move(add->headers)});
    } else if (auto* cancel = std::get_if<Cancel>(&command)) {
        if (cancel->transfer) end_transfer(cancel->transfer.get(), CURLE_ABORTED_BY_CALLBACK);
    } else if (auto* resume = std::get_if<Resume>(&command)) {
        auto it = running_.find(resume->transfer.get());
        if (it == running_.end()) return;
        {
            std::lock_guard lock(it->second.transfer->mutex);
            it->second.transfer->paused = false;
            it->second.transfer->resume_requested = false;
        }
        // May deliver the held data at once, and the body callback may pause the transfer again.
        curl_easy_pause(it->second.easy.get(), CURLPAUSE_CONT);
    }
}

void Engine::end_transfer(Transfer* key, CURLcode result) {
    auto it = running_.find(key);
    if (it == running_.end()) return;
    long response_code = 0;
    curl_easy_getinfo(it->second.easy.get(), CURLINFO_RESPONSE_CODE, &response_code);
    curl_multi_remove_handle(multi_, it->second.easy.get());
    it->second.transfer->finish(result, response_code);
    running_.erase(it);
}

}  // namespace support::http
