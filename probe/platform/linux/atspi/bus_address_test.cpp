#include "atspi/bus_address.h"

#include <gtest/gtest.h>

#include <string>

namespace ax::atspi {
namespace {

using Sockets = std::vector<LocalSocket>;

TEST(BusAddress, LocalSocketsAreTakenDecoded) {
  struct Case {
    std::string address;
    Sockets sockets;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/at-spi/bus_0", {{false, "/run/user/1000/at-spi/bus_0"}}},
      {"unix:path=/run/user/1000/at-spi/bus_0,guid=0123456789abcdef0123456789ABCDEF",
       {{false, "/run/user/1000/at-spi/bus_0"}}},
      {"unix:abstract=/tmp/dbus-AbC123", {{true, "/tmp/dbus-AbC123"}}},
      {"unix:guid=0123456789abcdef0123456789abcdef,abstract=x", {{true, "x"}}},
      {"unix:path=/tmp/with%20space%2c%3b%3d", {{false, "/tmp/with space,;="}}},
      {"unix:path=/tmp/%e2%82%ac", {{false, "/tmp/\xe2\x82\xac"}}},
      {"unix:path=/a;unix:abstract=b", {{false, "/a"}, {true, "b"}}},
      {"unix:path=/a;", {{false, "/a"}}},
      {";;unix:path=/a", {{false, "/a"}}},
      {"unix:path=/" + std::string(106, 'a'), {{false, "/" + std::string(106, 'a')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::optional<Sockets> sockets = localSockets(c.address);
    ASSERT_TRUE(sockets.has_value());
    EXPECT_EQ(*sockets, c.sockets);
  }
}

// Every other transport, the listening-only unix keys, and anything
// malformed names no bus, even beside a good entry.
TEST(BusAddress, AnythingElseIsNoBus) {
  const std::string tooLong = "unix:path=/" + std::string(107, 'a');
  const char* cases[] = {
      "",
      ";",
      "unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/owned",
      "unix:path=/run/bus;unixexec:path=/bin/sh,argv1=-c,argv2=id",
      "unixexec:path=/bin/sh;unix:path=/run/bus",
      "autolaunch:",
      "autolaunch:scope=*user",
      "launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET",
      "systemd:",
      "tcp:host=127.0.0.1,port=4444",
      "nonce-tcp:host=localhost,port=4444,noncefile=/tmp/n",
      "UNIX:path=/run/bus",
      "unix:",
      "unix",
      "unix:path",
      "unix:path=",
      "unix:=/run/bus",
      "unix:path=/run/bus,",
      "unix:path=/run/bus,,guid=0123456789abcdef0123456789abcdef",
      "unix:tmpdir=/tmp",
      "unix:dir=/tmp",
      "unix:runtime=yes",
      "unix:path=/a,abstract=b",
      "unix:path=/a,path=/b",
      "unix:path=/a,tmpdir=/tmp",
      "unix:path=/a,argv0=/bin/sh",
      "unix:path=/a,guid=xyz",
      "unix:path=/a,guid=0123456789abcdef0123456789abcdeg",
      "unix:path=/a,guid=0123456789abcdef0123456789abcdef,guid=0123456789abcdef0123456789abcdef",
      "unix:guid=0123456789abcdef0123456789abcdef",
      "unix:path=/with space",
      "unix:path=/a:b",
      "unix:path=/a%",
      "unix:path=/a%2",
      "unix:path=/a%zz",
      "unix:path=/a%00b",
      "unix:abstract=%00",
      tooLong.c_str(),
  };
  for (const char* address : cases) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(localSockets(address).has_value());
  }
}

TEST(BusAddress, TheAddressMadeForASocketReadsBackAsIt) {
  const LocalSocket sockets[] = {
      {false, "/run/user/1000/at-spi/bus_0"},
      {true, "/tmp/dbus-x"},
      {false, "/tmp/a b,c;d=e%f:g"},
      {false, "/tmp/\xe2\x82\xac"},
  };
  for (const LocalSocket& socket : sockets) {
    std::string address = socketAddress(socket);
    SCOPED_TRACE(address);
    std::optional<Sockets> back = localSockets(address);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, Sockets{socket});
  }
  EXPECT_EQ(socketAddress({false, "/tmp/a b"}), "unix:path=/tmp/a%20b");
  EXPECT_EQ(socketAddress({true, "x"}), "unix:abstract=x");
}

}  // namespace
}  // namespace ax::atspi
