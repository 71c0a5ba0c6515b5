// IPv6 for the metrics server. Debian's CivetWeb is built without IPv6: it
// can neither listen on [::] nor take both families on one socket. This
// relay listens on an IPv6 address and passes each connection on, byte for
// byte, to the server's IPv4 loopback port, so that every request is still
// answered (and bounded) by the server itself. POSIX only, beside
// metrics_http_civetweb.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cli {

class Ipv6Relay {
  public:
    virtual ~Ipv6Relay() = default;
};

enum class RelayStart { Started, NoIpv6, Failed };

// Listens on [address]:port (IPv6 only, so the IPv4 port of the same number
// stays the server's) and relays to 127.0.0.1:target until destroyed.
// NoIpv6 when the machine has no IPv6 at all; Failed with the reason in
// `error` otherwise.
RelayStart StartIpv6Relay(const std::string& address, std::uint16_t port, std::uint16_t target,
                          std::unique_ptr<Ipv6Relay>* relay, std::string* error);

}  // namespace cli
