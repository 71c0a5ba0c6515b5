// --serve on Windows, through the system's HTTP server (the HTTP Server
// API): the few calls the reader makes of it, behind an interface of their
// own so that its handling of each answer is tested against a fake, and the
// server over them.
#pragma once

// The HTTP Server API's header brings in Winsock, which goes before
// windows.h.
#include <winsock2.h>
// After winsock2.h.
#include <windows.h>
// After windows.h.
#include <http.h>

#include <memory>
#include <string>

#include "endpoint.h"
#include "metrics.h"

namespace cli {

// The HTTP Server API's calls, as the reader makes them; each returns the
// system's error code (NO_ERROR on success).
class HttpServerCalls {
  public:
    virtual ~HttpServerCalls() = default;
    virtual ULONG Initialize() = 0;
    virtual void Terminate() = 0;
    virtual ULONG CreateServerSession(HTTP_SERVER_SESSION_ID* session) = 0;
    virtual void CloseServerSession(HTTP_SERVER_SESSION_ID session) = 0;
    virtual ULONG CreateUrlGroup(HTTP_SERVER_SESSION_ID session, HTTP_URL_GROUP_ID* group) = 0;
    virtual void CloseUrlGroup(HTTP_URL_GROUP_ID group) = 0;
    virtual ULONG CreateRequestQueue(HANDLE* queue) = 0;
    virtual void CloseRequestQueue(HANDLE queue) = 0;
    virtual ULONG SetUrlGroupProperty(HTTP_URL_GROUP_ID group, HTTP_SERVER_PROPERTY property,
                                      void* information, ULONG length) = 0;
    virtual ULONG SetRequestQueueProperty(HANDLE queue, HTTP_SERVER_PROPERTY property,
                                          void* information, ULONG length) = 0;
    virtual ULONG AddUrlToUrlGroup(HTTP_URL_GROUP_ID group, const std::wstring& url) = 0;
    // Waits for the next request; ERROR_MORE_DATA when it does not fit
    // (its id is then in the buffer), ERROR_OPERATION_ABORTED once `stop`
    // (an event) is set, the wait withdrawn.
    virtual ULONG ReceiveRequest(HANDLE queue, HTTP_REQUEST* buffer, ULONG length, HANDLE stop) = 0;
    virtual ULONG SendResponse(HANDLE queue, HTTP_REQUEST_ID request, ULONG flags,
                               HTTP_RESPONSE* response) = 0;
    // DOMAIN\NAME of the account the reader runs as, for the URL
    // reservation's command.
    virtual std::string AccountName() = 0;
};

// The system's own calls.
std::unique_ptr<HttpServerCalls> SystemHttpServerCalls();

// The URL the server registers for `address`: http://+:PORT/ for every
// address, http://HOST:PORT/ or http://[IPV6]:PORT/ for one.
std::wstring ServeUrl(const ServeAddressParts& address);

// The server over `calls`; nullptr with the reason in `error`.
std::unique_ptr<MetricsServer> StartHttpApiServer(std::unique_ptr<HttpServerCalls> calls,
                                                  const ServeAddressParts& address,
                                                  std::string* error);

// The bounds the server sets: the system server's timeouts, its queue and
// the requests taken at once.
namespace http_bounds {
inline constexpr USHORT kIdleConnectionSeconds = 5;
inline constexpr USHORT kHeaderWaitSeconds = 5;
inline constexpr USHORT kEntityBodySeconds = 5;
inline constexpr USHORT kDrainEntityBodySeconds = 5;
inline constexpr USHORT kRequestQueueSeconds = 5;
// Bytes a second below which an answer's client is dropped (the system's
// own default, stated).
inline constexpr ULONG kMinSendRate = 150;
inline constexpr ULONG kQueueLength = 64;
// Requests answered at once, each by a thread of its own.
inline constexpr int kWorkers = 4;
// The largest request taken, its headers with the URL.
inline constexpr ULONG kRequestBytes = endpoint::kMostRequestBytes;
}  // namespace http_bounds

}  // namespace cli
