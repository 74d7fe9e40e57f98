/*
 * Binds a socket to a zeroed port number, which makes the system pick a free port, then asks
 * getsockname which one it got.
 */
#include "support/LoopbackPort.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace nectar::test {

int BindLoopback(int fd, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog > 0 && ::listen(fd, backlog) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot bind a port of 127.0.0.1");
  // The port comes back in network byte order.
  return ntohs(address.sin_port);
}

}  // namespace nectar::test
