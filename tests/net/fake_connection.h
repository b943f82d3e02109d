// A connection fed by the test: bytes "arrive" in `incoming`, replies are recorded in `sent`.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "net/net_connection.h"

namespace fidora::test {

// Stands in for a socket connection. ReadBytes drains incoming from the front, every write is
// appended to sent, and being closed, flush count and unsent bytes are plain fields the test sets
// or reads.
class FakeConnection : public NetConnection {
 public:
  explicit FakeConnection(int handle = 5, std::string peer = "192.168.1.20")
      : handle_(handle), peer_(std::move(peer)) {}

  int ConnHandle() const override { return handle_; }
  std::string ConnPeerAddress() const override { return peer_; }
  // Returns at most n bytes, and 0 once incoming is empty.
  int ReadBytes(char* buffer, int n) override {
    const size_t count = std::min(incoming.size(), static_cast<size_t>(n));
    std::memcpy(buffer, incoming.data(), count);
    incoming.erase(0, count);
    return static_cast<int>(count);
  }
  void CloseConnection() override { closed = true; }
  int64_t UnsentBytes() const override { return unsent; }
  // Buffered and unsent bytes report the same test-set value.
  int64_t BufferedBytes() const override { return unsent; }
  // Counts bytes written, so a test can append to sent to act as a peer taking data.
  uint64_t BytesSent() const override { return sent.size(); }
  void WriteText(std::string_view text) override { sent.append(text); }
  // Drains the source in 4096-byte pieces until Read returns 0, and always reports success.
  bool WriteStream(std::unique_ptr<ByteSource> source) override {
    char piece[4096];
    while (size_t n = source->Read(piece, sizeof piece)) sent.append(piece, n);
    return true;
  }
  void Flush() override { ++flushes; }

  std::string incoming;
  std::string sent;
  bool closed = false;
  int64_t unsent = 0;
  int flushes = 0;

 private:
  int handle_;
  std::string peer_;
};

}  // namespace fidora::test
