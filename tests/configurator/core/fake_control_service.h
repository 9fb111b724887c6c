// A stand-in for the running service's control channel: a real Unix socket
// in a folder of the test's, speaking the channel's JSON lines, answering as
// the test says and as slowly as it says. It serves until destroyed.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

class FakeControlService {
 public:
  struct Reply {
    std::string line;  // without its "\n"; empty: close without an answer
    std::chrono::milliseconds delay{0};
  };
  using Responder = std::function<Reply(const nlohmann::json& request)>;

  // Listens on folder/ostrel.sock.
  explicit FakeControlService(const std::filesystem::path& folder);
  ~FakeControlService();
  FakeControlService(const FakeControlService&) = delete;
  FakeControlService& operator=(const FakeControlService&) = delete;

  void Answer(Responder responder);
  // The verbs asked so far, in order.
  std::vector<std::string> Verbs() const;

  // A whole answer line of protocol version 1 with result.
  static std::string Result(const nlohmann::json& result);
  static std::string Error(const std::string& code, const std::string& message);

 private:
  void Serve();
  void ServeOne(int fd);

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<std::string> verbs_;
  std::thread thread_;
};

// The environment variable that tells the channel's client where the socket
// is, set for the life of this object.
class RuntimeDirectory {
 public:
  explicit RuntimeDirectory(const std::filesystem::path& folder);
  ~RuntimeDirectory();

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace ostrel::test
