#pragma once

// Reaching the TCP connections of the HTTP server, which the HTTP library does
// not hand to its handlers: found among the process's descriptors by their
// ports. Any thread may call these; none closes a descriptor.
namespace connectionsockets {

// The connected socket with this local and peer port, or -1.
int find(int localPort, int peerPort);
// Whether the peer has closed its end (or the connection broke).
bool peerClosed(int fd);
// Shuts down every connection accepted on the local port so the threads
// serving them wake up and finish.
void shutdownAll(int localPort);

} // namespace connectionsockets
