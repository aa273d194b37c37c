/*
 * Wraps POSIX IPv4 UDP sockets: a "host[:port]" name is split and looked up into a NetAddress, and
 * a non-blocking socket sends to and receives from such addresses. All calls share one file-level
 * error record. Each public operation except net_close, net_error and same_endpoint clears it on
 * entry, and name_error fills it from errno on failure. net_error reads it back as a symbolic
 * name.
 */
#include "net/udp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The last failure of any operation; main thread only, as is all networking.
struct NetErrorState {
    // Points either at the library's static name string or at `number` below; null means the last
    // operation did not fail.
    const char* name = nullptr;
    char number[16] = {};
};
NetErrorState net_error_state;

void clear_error() { net_error_state.name = nullptr; }

void name_error(int code) {
    // Leaving the name null lets a caller tell an empty non-blocking socket (-1 and no name) from
    // a real failure.
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
        net_error_state.name = nullptr;
        return;
    }
    if (const char* name = strerrorname_np(code)) {
        net_error_state.name = name;
        return;
    }
    // A code with no symbolic name is printed in decimal, e.g. 4321 becomes "4321", and stays
    // valid until the next failure overwrites it.
    snprintf(net_error_state.number, sizeof net_error_state.number, "%d", code);
    net_error_state.name = net_error_state.number;
}

// sscanf's "%d": optional blanks and sign, then at least one digit; trailing text is ignored.
bool read_decimal(const char* text, long* value) {
    // The same characters isspace accepts in the C locale.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' ||
           *text == '\v')
        ++text;
    // The sign is only stepped over to check that a digit follows, so "-" or "+x" fail; strtol
    // then parses the sign itself.
    const char* digits = text + (*text == '+' || *text == '-');
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    // An out-of-range number is rejected rather than clamped, so the caller keeps its default
    // port.
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

}  // namespace

ServerName split_server_name(const char* name, int default_port) {
    ServerName out;
    out.host = name;
    out.port = default_port;
    // Only the last colon counts: "a:b:80" gives host "a:b", port 80, while "host:abc" keeps the
    // whole name and the default port.
    const char* colon = strrchr(name, ':');
    long port = 0;
    if (colon && read_decimal(colon + 1, &port)) {
        out.host.assign(name, size_t(colon - name));
        // Keeps the low 16 bits, e.g. 70000 becomes 4464 and -1 becomes 65535.
        out.port = int(uint32_t(port) & 0xFFFF);
    }
    return out;
}

bool net_resolve(NetAddress& out, const char* name, int default_port) {
    clear_error();
    // Family and port are filled in before the look-up, so a failed look-up still returns them.
    out = NetAddress{};
    out.length = sizeof(sockaddr_in);
    const ServerName server = split_server_name(name, default_port);
    out.address.sin_family = AF_INET;
    out.address.sin_port = htons(uint16_t(server.port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An empty host, as in ":80", fails without a look-up; look-up failures leave net_error null.
    if (server.host.empty() || getaddrinfo(server.host.c_str(), nullptr, &hints, &found) != 0 ||
        !found)
        return false;
    // Only the first result is used; the IPv4-only hints make the sockaddr_in cast match.
    out.address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

int net_open() {
    clear_error();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        name_error(errno);
        return kNoSocket;
    }
    // Without O_NONBLOCK, recvfrom would wait for a datagram. If the flag cannot be set, the
    // socket is closed so no descriptor is left open.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        name_error(errno);
        close(s);
        return kNoSocket;
    }
    return s;
}

int net_send(int socket, const void* bytes, int length, const NetAddress& to) {
    clear_error();
    ssize_t sent = sendto(socket, bytes, size_t(length), 0,
                          reinterpret_cast<const sockaddr*>(&to.address), sizeof(sockaddr_in));
    if (sent < 0) {
        name_error(errno);
        return -1;
    }
    return int(sent);
}

int net_receive(int socket, void* buffer, int capacity, NetAddress* from) {
    clear_error();
    NetAddress source;
    // In-out: recvfrom overwrites it with the size of the address it actually stored.
    socklen_t length = sizeof(sockaddr_in);
    ssize_t got = recvfrom(socket, buffer, size_t(capacity), 0,
                           reinterpret_cast<sockaddr*>(&source.address), &length);
    if (got < 0) {
        name_error(errno);
        return -1;
    }
    source.length = length;
    // `from` may be null; it is only written on success.
    if (from) *from = source;
    return int(got);
}

void net_close(int socket) {
    // A negative value such as kNoSocket is ignored; the error record is left as it was.
    if (socket >= 0) close(socket);
}

const char* net_error() { return net_error_state.name; }

bool same_endpoint(const NetAddress& a, const NetAddress& b) {
    // Compares family, port and address in network byte order; the length field is ignored.
    return a.address.sin_family == b.address.sin_family &&
           a.address.sin_port == b.address.sin_port &&
           a.address.sin_addr.s_addr == b.address.sin_addr.s_addr;
}
