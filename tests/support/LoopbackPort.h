#pragma once
// Binding test sockets to a port of 127.0.0.1 that the system picks.

namespace nectar::test {

// Binds the TCP socket `fd` to a free port of 127.0.0.1, listening when `backlog` > 0, and returns
// the port. Throws std::runtime_error when it cannot; `fd` stays the caller's to close.
int BindLoopback(int fd, int backlog = 0);

}  // namespace nectar::test
