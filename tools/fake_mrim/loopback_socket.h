#pragma once
// Small POSIX helpers shared by the fake servers.

#include <cstdint>
#include <string_view>

// Listening TCP socket on 127.0.0.1 at Port (0: an ephemeral one, written
// back into Port); -1 on failure.
int ListenLoopback(uint16_t& Port);

// Waits up to TimeoutMs for a connection and accepts it (non-blocking, with
// TCP_NODELAY set); -1 when none came or accept failed.
int AcceptWithin(int ListenSocket, int TimeoutMs);

// Waits up to TimeoutMs for Socket to become readable (or writable). True when
// it did, or when the socket has an error or hang-up to report.
bool PollReadable(int Socket, int TimeoutMs);
bool PollWritable(int Socket, int TimeoutMs);

// Sends what the socket takes now, without blocking or SIGPIPE. Returns the
// bytes written, 0 when it would block, -1 when the connection is gone.
long SendSome(int Socket, std::string_view Bytes);

void CloseSocket(int& Socket);

// A port on 127.0.0.1 where nothing listens (held bound, not listening, for
// the rest of the process): a server with SO_REUSEADDR may still take it, and
// a connect is refused until one does. 0 when none could be bound.
uint16_t ClosedLoopbackPort();

// A port on 127.0.0.1 whose listener's queue is full: a connect to it is
// never answered (as with a filtered address), for as long as this lives.
class TUnansweredPort {
 public:
  TUnansweredPort();
  ~TUnansweredPort();
  TUnansweredPort(const TUnansweredPort&) = delete;
  TUnansweredPort& operator=(const TUnansweredPort&) = delete;
  uint16_t Port() const { return FPort; }  // 0: could not be made

 private:
  int FListener = -1;
  int FFiller = -1;
  uint16_t FPort = 0;
};
