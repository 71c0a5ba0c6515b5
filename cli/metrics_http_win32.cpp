// --serve on Windows through the system's HTTP server (http.sys): the
// endpoint's answers (endpoint.h), nothing else. The system server holds the
// connections, idle ones included, and hands over only whole requests, each
// to one of a few threads here: a client that sends nothing, or half a
// request, holds no thread. Requests are bounded in size, the system
// server's timeouts and queue are set explicitly, and nothing a request says
// can change the reader.
#include "metrics_http_win32.h"

#define SECURITY_WIN32
#include <security.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "endpoint.h"
#include "win32_text.h"

namespace cli {

namespace {

class SystemCalls final : public HttpServerCalls {
  public:
    ULONG Initialize() override {
        return HttpInitialize(HTTPAPI_VERSION_2, HTTP_INITIALIZE_SERVER, nullptr);
    }
    void Terminate() override { HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr); }
    ULONG CreateServerSession(HTTP_SERVER_SESSION_ID* session) override {
        return HttpCreateServerSession(HTTPAPI_VERSION_2, session, 0);
    }
    void CloseServerSession(HTTP_SERVER_SESSION_ID session) override {
        HttpCloseServerSession(session);
    }
    ULONG CreateUrlGroup(HTTP_SERVER_SESSION_ID session, HTTP_URL_GROUP_ID* group) override {
        return HttpCreateUrlGroup(session, group, 0);
    }
    void CloseUrlGroup(HTTP_URL_GROUP_ID group) override { HttpCloseUrlGroup(group); }
    ULONG CreateRequestQueue(HANDLE* queue) override {
        return HttpCreateRequestQueue(HTTPAPI_VERSION_2, nullptr, nullptr, 0, queue);
    }
    void CloseRequestQueue(HANDLE queue) override { HttpCloseRequestQueue(queue); }
    ULONG SetUrlGroupProperty(HTTP_URL_GROUP_ID group, HTTP_SERVER_PROPERTY property,
                              void* information, ULONG length) override {
        return HttpSetUrlGroupProperty(group, property, information, length);
    }
    ULONG SetRequestQueueProperty(HANDLE queue, HTTP_SERVER_PROPERTY property, void* information,
                                  ULONG length) override {
        return HttpSetRequestQueueProperty(queue, property, information, length, 0, nullptr);
    }
    ULONG AddUrlToUrlGroup(HTTP_URL_GROUP_ID group, const std::wstring& url) override {
        return HttpAddUrlToUrlGroup(group, url.c_str(), 0, 0);
    }
    // Overlapped, so that a stop withdraws the wait: Wine has no
    // HttpShutdownRequestQueue.
    ULONG ReceiveRequest(HANDLE queue, HTTP_REQUEST* buffer, ULONG length, HANDLE stop) override {
        const std::unique_ptr<void, decltype(&CloseHandle)> done(
            CreateEventW(nullptr, TRUE, FALSE, nullptr), &CloseHandle);
        if (!done) return GetLastError();
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        const ULONG code =
            HttpReceiveHttpRequest(queue, HTTP_NULL_ID, 0, buffer, length, nullptr, &overlapped);
        if (code != ERROR_IO_PENDING) return code;
        const HANDLE events[] = {done.get(), stop};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0)
            CancelIoEx(queue, &overlapped);
        DWORD received = 0;
        return GetOverlappedResult(queue, &overlapped, &received, TRUE) ? NO_ERROR : GetLastError();
    }
    ULONG SendResponse(HANDLE queue, HTTP_REQUEST_ID request, ULONG flags,
                       HTTP_RESPONSE* response) override {
        ULONG sent = 0;
        return HttpSendHttpResponse(queue, request, flags, response, nullptr, &sent, nullptr, 0,
                                    nullptr, nullptr);
    }
    std::string AccountName() override {
        wchar_t name[512];
        ULONG size = sizeof name / sizeof name[0];
        if (GetUserNameExW(NameSamCompatible, name, &size)) return win32_text::Narrow(name);
        return "DOMAIN\\NAME";
    }
};

// Where a call answers that the system does not implement it (Wine's HTTP
// server, for the timeouts and the queue length), its own defaults hold.
bool NotImplemented(ULONG code) {
    return code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_NOT_SUPPORTED ||
           code == ERROR_INVALID_FUNCTION;
}

// The system server's ids of the endpoint's headers.
HTTP_HEADER_ID HeaderId(const char* name) {
    static const struct {
        const char* name;
        HTTP_HEADER_ID id;
    } kKnown[] = {{"Content-Type", HttpHeaderContentType},
                  {"Cache-Control", HttpHeaderCacheControl},
                  {"Allow", HttpHeaderAllow}};
    for (const auto& known : kKnown)
        if (std::strcmp(known.name, name) == 0) return known.id;
    return HttpHeaderMaximum;
}

class HttpApiServer final : public MetricsServer {
  public:
    explicit HttpApiServer(std::unique_ptr<HttpServerCalls> calls)
        : calls_(std::move(calls)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    HttpApiServer(const HttpApiServer&) = delete;
    HttpApiServer& operator=(const HttpApiServer&) = delete;

    ~HttpApiServer() override {
        // The stop withdraws every wait for a request; an answer being sent
        // is bounded by the minimum send rate.
        SetEvent(stop_);
        for (auto& worker : workers_) worker.join();
        CloseHandle(stop_);
        if (queue_ != nullptr) calls_->CloseRequestQueue(queue_);
        if (group_ != 0) calls_->CloseUrlGroup(group_);
        if (session_ != 0) calls_->CloseServerSession(session_);
        if (initialized_) calls_->Terminate();
    }

    bool Start(const ServeAddressParts& address, std::string* error) {
        const std::string port = std::to_string(address.port);
        const std::string shown = address.ipv6           ? "[" + address.host + "]:" + port
                                  : address.host.empty() ? "[::]:" + port
                                                         : address.host + ":" + port;
        const std::string failed = "cannot serve the metrics on " + shown + ": ";
        const auto words = [](ULONG code) { return win32_text::SystemErrorText(code); };

        ULONG code = calls_->Initialize();
        if (code != NO_ERROR) {
            *error = failed + "the system's HTTP server is not available (" + words(code) + ")";
            return false;
        }
        initialized_ = true;
        if ((code = calls_->CreateServerSession(&session_)) != NO_ERROR ||
            (code = calls_->CreateUrlGroup(session_, &group_)) != NO_ERROR ||
            (code = calls_->CreateRequestQueue(&queue_)) != NO_ERROR) {
            *error = failed + words(code);
            return false;
        }
        HTTP_BINDING_INFO binding{};
        binding.Flags.Present = 1;
        binding.RequestQueueHandle = queue_;
        if ((code = calls_->SetUrlGroupProperty(group_, HttpServerBindingProperty, &binding,
                                                sizeof binding)) != NO_ERROR) {
            *error = failed + words(code);
            return false;
        }
        HTTP_TIMEOUT_LIMIT_INFO timeouts{};
        timeouts.Flags.Present = 1;
        timeouts.EntityBody = http_bounds::kEntityBodySeconds;
        timeouts.DrainEntityBody = http_bounds::kDrainEntityBodySeconds;
        timeouts.RequestQueue = http_bounds::kRequestQueueSeconds;
        timeouts.IdleConnection = http_bounds::kIdleConnectionSeconds;
        timeouts.HeaderWait = http_bounds::kHeaderWaitSeconds;
        timeouts.MinSendRate = http_bounds::kMinSendRate;
        code = calls_->SetUrlGroupProperty(group_, HttpServerTimeoutsProperty, &timeouts,
                                           sizeof timeouts);
        if (code != NO_ERROR && !NotImplemented(code)) {
            *error = failed + "the system's HTTP server refused its timeouts (" + words(code) + ")";
            return false;
        }
        ULONG queueLength = http_bounds::kQueueLength;
        code = calls_->SetRequestQueueProperty(queue_, HttpServerQueueLengthProperty, &queueLength,
                                               sizeof queueLength);
        if (code != NO_ERROR && !NotImplemented(code)) {
            *error =
                failed + "the system's HTTP server refused its queue length (" + words(code) + ")";
            return false;
        }
        const std::wstring url = ServeUrl(address);
        code = calls_->AddUrlToUrlGroup(group_, url);
        if (code == ERROR_ACCESS_DENIED) {
            const std::string narrow = win32_text::Narrow(url);
            *error =
                failed + "Windows lets this account listen there only with a URL " +
                "reservation, which an administrator grants with\n  netsh http add urlacl url=" +
                narrow + " user=" + calls_->AccountName() +
                "\n(or serve on 127.0.0.1 or localhost, where Windows allows it without one)";
            return false;
        }
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_SHARING_VIOLATION) {
            *error = failed + "another program is serving there";
            return false;
        }
        if (code != NO_ERROR) {
            *error = failed + words(code);
            return false;
        }
        where_ = "http://" + shown + "/metrics";
        for (int i = 0; i < http_bounds::kWorkers; ++i) workers_.emplace_back([this] { Serve(); });
        return true;
    }

    std::string Where() const override { return where_; }

    void Publish(std::string text) override { published_.Text(std::move(text)); }

    void PublishPages(std::shared_ptr<const endpoint::Pages> pages) override {
        published_.Pages(std::move(pages));
    }

  private:
    void Serve() {
        // Room for the request's own structure and kRequestBytes of what
        // it says, aligned as the structure wants.
        std::vector<ULONGLONG> room(
            (sizeof(HTTP_REQUEST) + http_bounds::kRequestBytes) / sizeof(ULONGLONG) + 1);
        auto* request = reinterpret_cast<HTTP_REQUEST*>(room.data());
        const ULONG length = static_cast<ULONG>(room.size() * sizeof(ULONGLONG));
        while (true) {
            const ULONG code = calls_->ReceiveRequest(queue_, request, length, stop_);
            if (code == NO_ERROR) {
                Send(request->RequestId, AnswerTo(*request));
            } else if (code == ERROR_MORE_DATA) {
                Send(request->RequestId, endpoint::TooLarge());
            } else if (code == ERROR_CONNECTION_INVALID) {
                // The client went before its request was taken.
            } else {
                // Stopped, or the queue is gone.
                return;
            }
        }
    }

    endpoint::Answer AnswerTo(const HTTP_REQUEST& request) {
        // The system server has decoded the path already.
        std::wstring path(request.CookedUrl.pAbsPath ? request.CookedUrl.pAbsPath : L"",
                          request.CookedUrl.pAbsPath ? request.CookedUrl.AbsPathLength / 2 : 0);
        path = path.substr(0, path.find(L'?'));
        const char* method = request.Verb == HttpVerbGET    ? "GET"
                             : request.Verb == HttpVerbHEAD ? "HEAD"
                                                            : "";
        return published_.AnswerTo(method, win32_text::Narrow(path));
    }

    void Send(HTTP_REQUEST_ID id, const endpoint::Answer& answer) {
        HTTP_RESPONSE response{};
        response.Version = HTTP_VERSION_1_1;
        response.StatusCode = static_cast<USHORT>(answer.status);
        response.pReason = answer.reason;
        response.ReasonLength = static_cast<USHORT>(std::strlen(answer.reason));
        const auto header = [&](HTTP_HEADER_ID which, const char* value) {
            response.Headers.KnownHeaders[which].pRawValue = value;
            response.Headers.KnownHeaders[which].RawValueLength =
                static_cast<USHORT>(std::strlen(value));
        };
        const std::vector<endpoint::Header> headers = endpoint::HeadersOf(answer);
        // The system server names only the headers it knows; the others go
        // by their own names.
        std::vector<HTTP_UNKNOWN_HEADER> others;
        for (const auto& each : headers) {
            const HTTP_HEADER_ID id = HeaderId(each.name);
            if (id != HttpHeaderMaximum) {
                header(id, each.value.c_str());
                continue;
            }
            HTTP_UNKNOWN_HEADER other{};
            other.pName = each.name;
            other.NameLength = static_cast<USHORT>(std::strlen(each.name));
            other.pRawValue = each.value.c_str();
            other.RawValueLength = static_cast<USHORT>(each.value.size());
            others.push_back(other);
        }
        response.Headers.UnknownHeaderCount = static_cast<USHORT>(others.size());
        response.Headers.pUnknownHeaders = others.empty() ? nullptr : others.data();
        const std::string length = std::to_string(answer.body.size());
        if (answer.head) header(HttpHeaderContentLength, length.c_str());
        HTTP_DATA_CHUNK chunk{};
        if (!answer.head && !answer.body.empty()) {
            chunk.DataChunkType = HttpDataChunkFromMemory;
            chunk.FromMemory.pBuffer = const_cast<char*>(answer.body.data());
            chunk.FromMemory.BufferLength = static_cast<ULONG>(answer.body.size());
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        // A client that went meanwhile is no concern of the reader's.
        calls_->SendResponse(queue_, id, answer.close ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0,
                             &response);
    }

    std::unique_ptr<HttpServerCalls> calls_;
    bool initialized_ = false;
    HTTP_SERVER_SESSION_ID session_ = 0;
    HTTP_URL_GROUP_ID group_ = 0;
    HANDLE queue_ = nullptr;
    HANDLE stop_;
    std::string where_;
    std::vector<std::thread> workers_;
    endpoint::Published published_;
};

}  // namespace

std::unique_ptr<HttpServerCalls> SystemHttpServerCalls() { return std::make_unique<SystemCalls>(); }

std::wstring ServeUrl(const ServeAddressParts& address) {
    const std::wstring host = address.host.empty() ? L"+"
                              : address.ipv6       ? L"[" + win32_text::Widen(address.host) + L"]"
                                                   : win32_text::Widen(address.host);
    return L"http://" + host + L":" + std::to_wstring(address.port) + L"/";
}

std::unique_ptr<MetricsServer> StartHttpApiServer(std::unique_ptr<HttpServerCalls> calls,
                                                  const ServeAddressParts& address,
                                                  std::string* error) {
    auto server = std::make_unique<HttpApiServer>(std::move(calls));
    if (!server->Start(address, error)) return nullptr;
    return server;
}

// The system server holds the connections: the reader turns none away.
std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts& address, ServerMessage,
                                                  std::string* error) {
    return StartHttpApiServer(SystemHttpServerCalls(), address, error);
}

}  // namespace cli
