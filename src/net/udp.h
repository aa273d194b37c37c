#pragma once
// The UDP transport: resolve a server name, open a non-blocking socket, send and receive one
// datagram, close. Nothing here blocks except the name look-up. Each operation clears the last
// error name on entry and sets it when it fails; "would block" and "interrupted" are not errors.
#include <cstdint>
#include <string>

#include <netinet/in.h>

inline constexpr int kDefaultServerPort = 19800;
inline constexpr int kNoSocket = -1;

// One IPv4 UDP endpoint, zero-filled before it is set.
struct NetAddress {
    uint32_t length = 0;  // of the socket address: 16 once resolved
    sockaddr_in address{};
};

// Host and port of "host[:port]": only the last colon counts, and when the text after it is not
// a decimal number the whole name is the host and the default port stays. A port keeps its low
// 16 bits.
struct ServerName {
    std::string host;
    int port = kDefaultServerPort;
};
ServerName split_server_name(const char* name, int default_port);

// False when the host cannot be looked up (the record keeps family and port).
bool net_resolve(NetAddress& out, const char* name, int default_port);
int net_open();  // a socket or kNoSocket
int net_send(int socket, const void* bytes, int length, const NetAddress& to);  // -1 on failure
// The datagram's length, or -1 (with no error name when nothing was waiting).
int net_receive(int socket, void* buffer, int capacity, NetAddress* from);
void net_close(int socket);

// The symbolic name of the last failure ("ECONNREFUSED"), or null after success.
const char* net_error();

bool same_endpoint(const NetAddress& a, const NetAddress& b);
