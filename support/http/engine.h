// The client's transfer thread: one curl multi handle, pumped by one worker thread for the client's whole
// life.
//
// Callers hand it transfers and ask it to cancel or resume them; every curl call on a transfer's handles
// happens on the worker thread (curl handles are not thread-safe). The engine keeps each transfer's curl
// handle until the transfer ends, is cancelled, or the engine stops; stopping ends every open transfer as
// failed, wakes its reader and joins the thread.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/http/transfer.h"

namespace support::http {

// Owned curl handles.
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlHeadersDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlHeadersDeleter>;

class Engine {
  public:
    // Makes the multi handle and starts the worker thread; null when either fails.
    static std::shared_ptr<Engine> start();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts `easy` (configured with `transfer` as its callbacks' data); `headers` must outlive it.
    // After stop() the transfer ends as failed at once.
    void add(std::shared_ptr<Transfer> transfer, CurlEasy easy, CurlHeaders headers);
    // Ends the transfer; nothing more reaches it. Harmless when it has already ended.
    void cancel(std::shared_ptr<Transfer> transfer);
    // Lets a transfer that its body callback paused go on.
    void resume(std::shared_ptr<Transfer> transfer);
    // Ends every open transfer as failed and joins the worker thread. Idempotent.
    void stop();

  private:
    Engine() = default;

    struct Add {
        std::shared_ptr<Transfer> transfer;
        CurlEasy easy;
        CurlHeaders headers;
    };
    struct Cancel {
        std::shared_ptr<Transfer> transfer;
    };
    struct Resume {
        std::shared_ptr<Transfer> transfer;
    };
    using Command = std::variant<Add, Cancel, Resume>;

    struct Running {
        std::shared_ptr<Transfer> transfer;
        CurlEasy easy;
        CurlHeaders headers;
    };

    void post(Command command);
    void run();
    void apply(Command& command);
    void end_transfer(Transfer* key, CURLcode result);

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Command> commands_;  // under mutex_
    bool stopping_ = false;          // under mutex_
    bool stopped_ = false;           // stop() has finished; under stop_mutex_
    std::mutex stop_mutex_;
    std::thread worker_;
    std::unordered_map<Transfer*, Running> running_;  // the worker thread's, until it is joined
};

}  // namespace support::http
