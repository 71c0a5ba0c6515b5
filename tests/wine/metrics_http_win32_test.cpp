// The Windows metrics server over a fake of the HTTP Server API: what it
// answers to each request, the bounds it sets, how many requests it takes at
// once, and what it does where a call fails or is not implemented (as Wine
// leaves the timeouts and the queue length, and never refuses an address for
// want of a URL reservation).
#include "metrics_http_win32.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "options.h"

namespace {

using namespace std::chrono_literals;

// What the fake was asked and what it answers; shared by the test and the
// server's calls.
struct FakeSystem {
    // The code each named call answers with; NO_ERROR when not named.
    std::map<std::string, ULONG> answers;
    ULONG Answer(const std::string& call) const {
        const auto found = answers.find(call);
        return found == answers.end() ? NO_ERROR : found->second;
    }

    struct Request {
        HTTP_VERB verb;
        std::wstring path;
        bool tooLarge = false;
    };
    struct Response {
        HTTP_REQUEST_ID id;
        USHORT status;
        std::string reason;
        std::map<HTTP_HEADER_ID, std::string> headers;
        std::string body;
        ULONG flags;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<HTTP_REQUEST_ID, Request>> waiting;
    std::deque<std::wstring> paths;  // kept while the server reads them
    HANDLE arrived = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    std::vector<Response> responses;
    int receiving = 0;      // receives waiting now
    int mostReceiving = 0;  // the most at once
    int open = 0;           // sessions, groups and queues not closed
    bool terminated = false;
    std::optional<HTTP_TIMEOUT_LIMIT_INFO> timeouts;
    std::optional<ULONG> queueLength;
    HANDLE boundQueue = nullptr;
    std::wstring url;

    void Send(HTTP_REQUEST_ID id, Request request) {
        {
            std::lock_guard lock(mutex);
            waiting.emplace_back(id, std::move(request));
        }
        ReleaseSemaphore(arrived, 1, nullptr);
    }
    // Waits until `count` responses are in.
    const std::vector<Response>& WaitForResponses(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return responses.size() >= count; });
        return responses;
    }
    void WaitForReceivers(int count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return receiving >= count; });
    }
};

class FakeCalls final : public cli::HttpServerCalls {
  public:
    explicit FakeCalls(std::shared_ptr<FakeSystem> system) : s_(std::move(system)) {}
    ULONG Initialize() override { return s_->Answer("initialize"); }
    void Terminate() override { s_->terminated = true; }
    ULONG CreateServerSession(HTTP_SERVER_SESSION_ID* session) override {
        return Create("session", session, HTTP_SERVER_SESSION_ID{1});
    }
    void CloseServerSession(HTTP_SERVER_SESSION_ID) override { --s_->open; }
    ULONG CreateUrlGroup(HTTP_SERVER_SESSION_ID, HTTP_URL_GROUP_ID* group) override {
        return Create("group", group, HTTP_URL_GROUP_ID{2});
    }
    void CloseUrlGroup(HTTP_URL_GROUP_ID) override { --s_->open; }
    ULONG CreateRequestQueue(HANDLE* queue) override {
        return Create("queue", queue, reinterpret_cast<HANDLE>(3));
    }
    void CloseRequestQueue(HANDLE) override { --s_->open; }
    ULONG SetUrlGroupProperty(HTTP_URL_GROUP_ID, HTTP_SERVER_PROPERTY property, void* information,
                              ULONG length) override {
        if (property == HttpServerBindingProperty && length == sizeof(HTTP_BINDING_INFO)) {
            const auto* binding = static_cast<HTTP_BINDING_INFO*>(information);
            if (binding->Flags.Present) s_->boundQueue = binding->RequestQueueHandle;
            return s_->Answer("binding");
        }
        if (property == HttpServerTimeoutsProperty && length == sizeof(HTTP_TIMEOUT_LIMIT_INFO)) {
            const ULONG code = s_->Answer("timeouts");
            if (code == NO_ERROR)
                s_->timeouts = *static_cast<HTTP_TIMEOUT_LIMIT_INFO*>(information);
            return code;
        }
        return ERROR_INVALID_PARAMETER;
    }
    ULONG SetRequestQueueProperty(HANDLE, HTTP_SERVER_PROPERTY property, void* information,
                                  ULONG length) override {
        if (property != HttpServerQueueLengthProperty || length != sizeof(ULONG))
            return ERROR_INVALID_PARAMETER;
        const ULONG code = s_->Answer("queue length");
        if (code == NO_ERROR) s_->queueLength = *static_cast<ULONG*>(information);
        return code;
    }
    ULONG AddUrlToUrlGroup(HTTP_URL_GROUP_ID, const std::wstring& url) override {
        s_->url = url;
        return s_->Answer("add url");
    }
    ULONG ReceiveRequest(HANDLE, HTTP_REQUEST* buffer, ULONG length, HANDLE stop) override {
        if (length < sizeof(HTTP_REQUEST)) return ERROR_INVALID_PARAMETER;
        {
            std::lock_guard lock(s_->mutex);
            s_->mostReceiving = std::max(s_->mostReceiving, ++s_->receiving);
        }
        s_->changed.notify_all();
        const HANDLE events[] = {s_->arrived, stop};
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        std::lock_guard lock(s_->mutex);
        --s_->receiving;
        if (woken != WAIT_OBJECT_0) return ERROR_OPERATION_ABORTED;
        auto [id, request] = std::move(s_->waiting.front());
        s_->waiting.pop_front();
        *buffer = HTTP_REQUEST{};
        buffer->RequestId = id;
        if (request.tooLarge) return ERROR_MORE_DATA;
        buffer->Verb = request.verb;
        s_->paths.push_back(request.path);
        buffer->CookedUrl.pAbsPath = s_->paths.back().c_str();
        buffer->CookedUrl.AbsPathLength = static_cast<USHORT>(request.path.size() * 2);
        return NO_ERROR;
    }
    ULONG SendResponse(HANDLE, HTTP_REQUEST_ID id, ULONG flags, HTTP_RESPONSE* response) override {
        FakeSystem::Response sent{id,
                                  response->StatusCode,
                                  std::string(response->pReason, response->ReasonLength),
                                  {},
                                  {},
                                  flags};
        for (int h = 0; h < HttpHeaderResponseMaximum; ++h) {
            const auto& header = response->Headers.KnownHeaders[h];
            if (header.RawValueLength > 0)
                sent.headers[static_cast<HTTP_HEADER_ID>(h)] =
                    std::string(header.pRawValue, header.RawValueLength);
        }
        for (USHORT c = 0; c < response->EntityChunkCount; ++c) {
            const auto& chunk = response->pEntityChunks[c].FromMemory;
            sent.body.append(static_cast<const char*>(chunk.pBuffer), chunk.BufferLength);
        }
        {
            std::lock_guard lock(s_->mutex);
            s_->responses.push_back(std::move(sent));
        }
        s_->changed.notify_all();
        return NO_ERROR;
    }
    std::string AccountName() override { return "LAB-PC\\reader"; }

  private:
    template <typename Id>
    ULONG Create(const std::string& call, Id* id, std::type_identity_t<Id> value) {
        const ULONG code = s_->Answer(call);
        if (code == NO_ERROR) {
            *id = value;
            ++s_->open;
        }
        return code;
    }
    std::shared_ptr<FakeSystem> s_;
};

std::unique_ptr<cli::MetricsServer> Start(const std::shared_ptr<FakeSystem>& system,
                                          const std::string& address, std::string* error) {
    return cli::StartHttpApiServer(std::make_unique<FakeCalls>(system), *cli::ServeAddress(address),
                                   error);
}

TEST(HttpApiServer, AnswersScrapesAndRefusesTheRest) {
    auto system = std::make_shared<FakeSystem>();
    std::string error;
    auto server = Start(system, "127.0.0.1:9742", &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->Where(), "http://127.0.0.1:9742/metrics");
    const std::string metrics = "ykt7410_up{port=\"COM4\"} 1\n";
    server->Publish(metrics);

    const std::string plain = "text/plain; charset=utf-8";
    const struct {
        const char* name;
        FakeSystem::Request request;
        USHORT status;
        std::string type;
        std::string body;  // "" for none
        bool allow;        // Allow: GET, HEAD
        bool disconnect;
    } cases[] = {
        {"a scrape",
         {HttpVerbGET, L"/metrics"},
         200,
         "text/plain; version=0.0.4; charset=utf-8",
         metrics,
         false,
         false},
        {"its head", {HttpVerbHEAD, L"/metrics"}, 200, "", "", false, false},
        {"the page", {HttpVerbGET, L"/"}, 200, "text/html; charset=utf-8", "", false, false},
        {"a path below", {HttpVerbGET, L"/metrics/x"}, 404, plain, "Not found.\n", false, false},
        {"another path", {HttpVerbGET, L"/etc/passwd"}, 404, plain, "Not found.\n", false, false},
        {"a write", {HttpVerbPOST, L"/metrics"}, 405, plain, "Method not allowed.\n", true, true},
        {"a delete", {HttpVerbDELETE, L"/"}, 405, plain, "Method not allowed.\n", true, true},
        {"a decoded NUL",
         {HttpVerbGET, std::wstring(L"/metrics\0.html", 14)},
         400,
         plain,
         "Bad request.\n",
         false,
         true},
        {"too large",
         {HttpVerbGET, L"/metrics", true},
         413,
         plain,
         "Request too large.\n",
         false,
         true},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        system->Send(100 + sent, c.request);
        const auto& responses = system->WaitForResponses(++sent);
        ASSERT_EQ(responses.size(), sent) << c.name;
        const auto& r = responses.back();
        EXPECT_EQ(r.id, 100 + sent - 1) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.type.empty()) {
            EXPECT_EQ(r.headers.at(HttpHeaderContentType), c.type) << c.name;
        }
        EXPECT_EQ(r.headers.at(HttpHeaderCacheControl), "no-store") << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << c.name;
        }
        EXPECT_EQ(r.headers.contains(HttpHeaderAllow), c.allow) << c.name;
        if (c.allow) {
            EXPECT_EQ(r.headers.at(HttpHeaderAllow), "GET, HEAD");
        }
        EXPECT_EQ((r.flags & HTTP_SEND_RESPONSE_FLAG_DISCONNECT) != 0, c.disconnect) << c.name;
    }
    const auto& responses = system->WaitForResponses(sent);
    // The head says the scrape's length and sends no body.
    EXPECT_EQ(responses[1].body, "");
    EXPECT_EQ(responses[1].headers.at(HttpHeaderContentLength), std::to_string(metrics.size()));
    EXPECT_NE(responses[2].body.find("href=\"/metrics\""), std::string::npos);

    // A scrape after the text changed is answered with the new one.
    server->Publish("ykt7410_up{port=\"COM4\"} 0\n");
    system->Send(200, {HttpVerbGET, L"/metrics"});
    EXPECT_EQ(system->WaitForResponses(sent + 1).back().body, "ykt7410_up{port=\"COM4\"} 0\n");

    // Gone, it has withdrawn its receives and closed all it opened.
    server.reset();
    EXPECT_EQ(system->receiving, 0);
    EXPECT_EQ(system->open, 0);
    EXPECT_TRUE(system->terminated);
}

TEST(HttpApiServer, SetsTheSystemServersBoundsAndTakesAFewRequestsAtOnce) {
    auto system = std::make_shared<FakeSystem>();
    std::string error;
    auto server = Start(system, ":47410", &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(system->url, L"http://+:47410/");
    EXPECT_EQ(system->boundQueue, reinterpret_cast<HANDLE>(3));
    ASSERT_TRUE(system->timeouts);
    EXPECT_EQ(system->timeouts->Flags.Present, 1u);
    EXPECT_EQ(system->timeouts->IdleConnection, 5);
    EXPECT_EQ(system->timeouts->HeaderWait, 5);
    EXPECT_EQ(system->timeouts->EntityBody, 5);
    EXPECT_EQ(system->timeouts->DrainEntityBody, 5);
    EXPECT_EQ(system->timeouts->RequestQueue, 5);
    EXPECT_EQ(system->timeouts->MinSendRate, 150u);
    EXPECT_EQ(system->queueLength, std::optional<ULONG>(64));
    system->WaitForReceivers(cli::http_bounds::kWorkers);
    // Every worker waits for a request; none more.
    EXPECT_EQ(system->mostReceiving, cli::http_bounds::kWorkers);
}

// What a failing call does to the start: where the system does not
// implement the timeouts or the queue length its own hold; any other failure
// is said, and all that was opened is closed again.
TEST(HttpApiServer, FailingAndMissingCalls) {
    const struct {
        std::string call;
        ULONG code;
        std::string address;
        std::string error;  // "" where the server starts
    } cases[] = {
        {"timeouts", ERROR_CALL_NOT_IMPLEMENTED, "127.0.0.1:9742", ""},
        {"timeouts", ERROR_NOT_SUPPORTED, "127.0.0.1:9742", ""},
        {"queue length", ERROR_CALL_NOT_IMPLEMENTED, "127.0.0.1:9742", ""},
        {"timeouts", ERROR_INVALID_PARAMETER, "127.0.0.1:9742",
         "cannot serve the metrics on 127.0.0.1:9742: the system's HTTP server refused its "
         "timeouts ("},
        {"queue length", ERROR_INVALID_PARAMETER, "[::1]:9742",
         "cannot serve the metrics on [::1]:9742: the system's HTTP server refused its queue "
         "length ("},
        {"add url", ERROR_ACCESS_DENIED, ":9742",
         "cannot serve the metrics on [::]:9742: Windows lets this account listen there only "
         "with a URL reservation, which an administrator grants with\n"
         "  netsh http add urlacl url=http://+:9742/ user=LAB-PC\\reader\n"
         "(or serve on 127.0.0.1 or localhost, where Windows allows it without one)"},
        {"add url", ERROR_ACCESS_DENIED, "10.0.0.7:80",
         "cannot serve the metrics on 10.0.0.7:80: Windows lets this account listen there only "
         "with a URL reservation, which an administrator grants with\n"
         "  netsh http add urlacl url=http://10.0.0.7:80/ user=LAB-PC\\reader\n"
         "(or serve on 127.0.0.1 or localhost, where Windows allows it without one)"},
        {"add url", ERROR_ALREADY_EXISTS, "localhost:9742",
         "cannot serve the metrics on localhost:9742: another program is serving there"},
        {"add url", ERROR_SHARING_VIOLATION, "localhost:9742",
         "cannot serve the metrics on localhost:9742: another program is serving there"},
        {"initialize", ERROR_DLL_INIT_FAILED, "localhost:9742",
         "cannot serve the metrics on localhost:9742: the system's HTTP server is not available ("},
        {"queue", ERROR_NOT_ENOUGH_MEMORY, "localhost:9742",
         "cannot serve the metrics on localhost:9742: "},
    };
    for (const auto& c : cases) {
        const std::string name = c.call + " answering " + std::to_string(c.code);
        auto system = std::make_shared<FakeSystem>();
        system->answers[c.call] = c.code;
        std::string error;
        auto server = Start(system, c.address, &error);
        if (c.error.empty()) {
            EXPECT_TRUE(server) << name << ": " << error;
            continue;
        }
        EXPECT_FALSE(server) << name;
        // The system's own words follow where the reader has none.
        const bool words = c.error.back() == '(' || c.error.ends_with(": ");
        if (words) {
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << name;
            EXPECT_GT(error.size(), c.error.size() + 1) << error;
            if (c.error.back() == '(') {
                EXPECT_EQ(error.back(), ')') << error;
            }
        } else {
            EXPECT_EQ(error, c.error) << name;
        }
        EXPECT_EQ(system->open, 0) << name;
        EXPECT_EQ(system->terminated, c.call != "initialize") << name;
    }
}

TEST(HttpApiServer, TheUrlForEachAddress) {
    const struct {
        const char* address;
        const wchar_t* url;
    } cases[] = {
        {":47410", L"http://+:47410/"},
        {"127.0.0.1:9742", L"http://127.0.0.1:9742/"},
        {"localhost:80", L"http://localhost:80/"},
        {"[::1]:9742", L"http://[::1]:9742/"},
        {"[fe80::1]:1", L"http://[fe80::1]:1/"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::ServeUrl(*cli::ServeAddress(c.address)), c.url);
}

}  // namespace
