// A table saved by the configurator is the table the service reads: the same
// entries, and a started service opens exactly their endpoints.
#include "entries/entry_table.h"
#include "grid_document.h"
#include "operator_texts.h"
#include "ostrel_process.h"
#include "table_io.h"
#include "test_ports.h"
#include "windows1251.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <variant>

namespace ostrel::test {

using namespace configurator;
namespace {

const std::string kSerial(operator_texts::kKindSerial);
const std::string kTcp(operator_texts::kKindTcp);

void SetRow(GridDocument& grid, int row, const std::vector<std::string>& cells) {
  for (int c = 1; c < GridDocument::kColumnCount; ++c) grid.SetCell(c, row, cells[static_cast<std::size_t>(c - 1)]);
}

// Saves as the save button does; returns whether it worked.
bool Save(const GridDocument& grid, const std::filesystem::path& file) {
  const auto composed = ComposeTable(grid, Windows1251());
  return std::holds_alternative<TableText>(composed) && !WriteTableFile(file, std::get<TableText>(composed));
}

TEST(SavedTable, TheServiceReadsTheEntriesTheGridShows) {
  TempDir dir;
  GridDocument grid;
  SetRow(grid, 1, {"4001", "500", kSerial, "/dev/ttyUSB0", "Котельная"});
  SetRow(grid, 2, {"", "", "", "", "skipped: no port"});
  SetRow(grid, 3, {"4003", "", kTcp, "5003", ""});
  SetRow(grid, 4, {"4004", "0", "", "5004", "kind left empty"});
  ASSERT_TRUE(Save(grid, dir / "cnf_port.cfg"));

  EntryTable table;
  ASSERT_TRUE(LoadConfig(table, dir / "cnf_port.cfg"));
  ASSERT_EQ(table.EntryCount(), 3);
  EXPECT_EQ(table[1].IncomingPort, 4001);
  EXPECT_EQ(table[1].ComTimeout, 500);
  EXPECT_EQ(table[1].Kind, ekComPort);
  EXPECT_EQ(table[1].ComPortName, "/dev/ttyUSB0");
  EXPECT_EQ(table[1].Comment, "Котельная");
  EXPECT_EQ(table[2].IncomingPort, 4003);
  EXPECT_EQ(table[2].ComTimeout, 0);
  EXPECT_EQ(table[2].Kind, ekTcpConnection);
  EXPECT_EQ(table[2].TcpPort, 5003);
  EXPECT_EQ(table[3].Kind, ekTcpConnection);
  EXPECT_EQ(table[3].TcpPort, 5004);
  EXPECT_EQ(table[3].Comment, "kind left empty");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What arrives at fd within the wait.
std::string Receive(int fd, std::chrono::milliseconds wait) {
  std::string received;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLIN)) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    wait = std::chrono::milliseconds(20);
  }
  return received;
}

// Sends bytes from one end until they come out at the other: the service
// may accept the far end's connection only after the first bytes went by.
bool Relays(int from, int to, const std::string& bytes) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::write(from, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
    if (Receive(to, std::chrono::milliseconds(100)).find(bytes) != std::string::npos) return true;
  }
  return false;
}

TEST(SavedTable, TheServiceStartedAfterwardsOpensExactlyTheSavedEndpoints) {
  const Fd serial_line(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(serial_line.get(), 0);
  ASSERT_EQ(::grantpt(serial_line.get()), 0);
  ASSERT_EQ(::unlockpt(serial_line.get()), 0);
  const std::string device = ::ptsname(serial_line.get());

  const int tcp_device_port = FreePort();
  const int tcp_server_port = FreePort();
  const int serial_device_port = FreePort();
  ASSERT_GT(tcp_device_port, 0);
  ASSERT_GT(tcp_server_port, 0);
  ASSERT_GT(serial_device_port, 0);

  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  GridDocument grid;
  SetRow(grid, 1, {std::to_string(tcp_device_port), "0", kTcp, std::to_string(tcp_server_port), "TCP"});
  SetRow(grid, 2, {std::to_string(serial_device_port), "0", kSerial, device, "Линия"});
  ASSERT_TRUE(Save(grid, dir / "cnf_port.cfg"));

  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_EQ(ostrel.ActivityLogMessages(), (std::vector<std::string>{"Cтарт сервиса", "ServiceExecute"}))
      << "an endpoint failed to open";

  const Fd server(Connect(tcp_server_port));
  const Fd tcp_device(Connect(tcp_device_port));
  const Fd serial_device(Connect(serial_device_port));
  ASSERT_GE(server.get(), 0);
  ASSERT_GE(tcp_device.get(), 0);
  ASSERT_GE(serial_device.get(), 0);
  EXPECT_TRUE(Relays(tcp_device.get(), server.get(), "to the server"));
  EXPECT_TRUE(Relays(serial_device.get(), serial_line.get(), "to the line"));
  EXPECT_EQ(ostrel.Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test
