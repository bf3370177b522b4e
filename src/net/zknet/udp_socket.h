// The UDP socket both kinds of link open: IPv6 carrying IPv4 where the system
// allows, else IPv4; 262,144-byte buffers; non-blocking.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zknet {

// The socket, or -1 with "Couldn't open a UDP socket: " and the system's
// reason in error. dual_stack tells which kind it is.
int open_udp_socket(bool& dual_stack, std::string& error);
// The port the socket is bound to; 0 when there is none.
uint16_t socket_port(int fd);

enum class Read { got, skip, none };
// One read: got (n bytes from `from`), skip (one to pass over: an earlier send
// hit a closed port, an interrupted call, or a datagram longer than the
// buffer, dropped rather than cut), none (nothing waits, or another error).
Read read_datagram(int fd, uint8_t* buffer, size_t size, size_t& n, sockaddr_storage& from, socklen_t& from_len);

}  // namespace zknet
