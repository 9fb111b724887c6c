#include "control/linux/control_place.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

struct PlaceCase {
  const char* name;
  ControlEnvironment env;
  std::string service_socket;  // empty: no channel
  bool make_folder;
  std::vector<std::string> client_sockets;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class ControlPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ControlPlaceTest, ServiceAndClientMeet) {
  const auto& c = GetParam();
  const auto place = ServiceControlPlace(c.env);
  if (c.service_socket.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(place));
    EXPECT_NE(std::get<std::string>(place).find("XDG_RUNTIME_DIR"), std::string::npos);
  } else {
    ASSERT_TRUE(std::holds_alternative<ControlPlace>(place));
    EXPECT_EQ(std::get<ControlPlace>(place).Socket(), c.service_socket);
    EXPECT_EQ(std::get<ControlPlace>(place).make_folder, c.make_folder);
  }
  std::vector<std::string> client;
  for (const auto& p : ClientControlSockets(c.env)) client.push_back(p.string());
  EXPECT_EQ(client, c.client_sockets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPlaceTest,
    ::testing::Values(
        PlaceCase{"UnderTheUnit", {"/run/ostrel", nullptr, 998}, "/run/ostrel/ostrel.sock", false,
                  {"/run/ostrel/ostrel.sock"}},
        PlaceCase{"UnderTheUnitAsRoot", {"/run/ostrel", "/run/user/0", 0}, "/run/ostrel/ostrel.sock", false,
                  {"/run/ostrel/ostrel.sock"}},
        PlaceCase{"FirstOfSeveralRuntimeFolders", {"/run/a:/run/b", nullptr, 998}, "/run/a/ostrel.sock", false,
                  {"/run/a/ostrel.sock"}},
        PlaceCase{"RootByHand", {nullptr, "/run/user/0", 0}, "/run/ostrel/ostrel.sock", true,
                  {"/run/ostrel/ostrel.sock"}},
        PlaceCase{"UserByHand", {nullptr, "/run/user/1000", 1000}, "/run/user/1000/ostrel.sock", false,
                  {"/run/user/1000/ostrel.sock", "/run/ostrel/ostrel.sock"}},
        PlaceCase{"UserWithoutRuntimeFolder", {nullptr, nullptr, 1000}, "", false, {"/run/ostrel/ostrel.sock"}},
        PlaceCase{"RelativeFoldersAreIgnored", {"run", "tmp", 1000}, "", false, {"/run/ostrel/ostrel.sock"}},
        PlaceCase{"EmptyFoldersAreIgnored", {"", "", 0}, "/run/ostrel/ostrel.sock", true,
                  {"/run/ostrel/ostrel.sock"}}));

}  // namespace
}  // namespace ostrel::platform
