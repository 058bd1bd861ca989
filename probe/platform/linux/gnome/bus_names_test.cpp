#include "gnome/bus_names.h"

#include "common/dbus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace ax::gnome {
namespace {

// A session bus of its own (dbus-daemon with a session's limits) and
// clients on it, each a process of its own that owns the names it is given
// until the bus ends.
class GnomeBusNamesOnABus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("focuscope-bus-names-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy>"
                             "<limit name=\"max_names_per_connection\">50000</limit>"
                             "<limit name=\"max_replies_per_connection\">50000</limit>"
                             "</busconfig>\n";
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    // Its complaints of a descriptor limit it may not raise stay out.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string configArgument = "--config-file=" + config.string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3"), nullptr};
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      GTEST_SKIP() << "no dbus-daemon";
    }
    char line[512];
    ssize_t got = read(out[0], line, sizeof line - 1);
    close(out[0]);
    ASSERT_GT(got, 1);
    address_.assign(line, static_cast<std::size_t>(got));
    address_.erase(address_.find('\n'));
  }

  void TearDown() override {
    for (pid_t client : clients_) kill(client, SIGKILL);
    if (daemon_ > 0) kill(daemon_, SIGKILL);
    for (pid_t client : clients_) waitpid(client, nullptr, 0);
    if (daemon_ > 0) waitpid(daemon_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }

  // A client process that owns `names`, started once it owns them all.
  pid_t startClient(const std::vector<std::string>& names) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      DBusConnection* bus = dbus_connection_open_private(address_.c_str(), nullptr);
      if (!bus || !dbus_bus_register(bus, nullptr)) _exit(1);
      // Asked all at once, then each answer taken.
      std::vector<DBusPendingCall*> asked;
      for (const std::string& name : names) {
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                         DBUS_INTERFACE_DBUS, "RequestName");
        const char* chars = name.c_str();
        dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &chars, DBUS_TYPE_UINT32, &flags,
                                 DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        if (!dbus_connection_send_with_reply(bus, call, &pending, 60000) || !pending) _exit(1);
        dbus_message_unref(call);
        asked.push_back(pending);
      }
      for (DBusPendingCall* pending : asked) {
        dbus_pending_call_block(pending);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_uint32_t result = 0;
        if (!reply ||
            !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID) ||
            result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
          _exit(1);
        }
        dbus_message_unref(reply);
        dbus_pending_call_unref(pending);
      }
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Until the bus ends.
      while (dbus_connection_read_write(bus, -1)) {
        while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (pid > 0) clients_.push_back(pid);
    return started ? pid : -1;
  }

  common::dbus::Connection connect() const {
    common::dbus::Connection bus(dbus_connection_open_private(address_.c_str(), nullptr));
    if (bus && !dbus_bus_register(bus.get(), nullptr)) return nullptr;
    return bus;
  }

  std::filesystem::path dir_;
  std::string address_;
  pid_t daemon_ = 0;
  std::vector<pid_t> clients_;
};

// A client that owns thousands of names, started first, hides no other
// application's id: each front process is still named by its own.
TEST_F(GnomeBusNamesOnABus, ManyNamesOfOneClientHideNoOtherApplication) {
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("org.example.Flood.Name" + std::to_string(i));
  const pid_t flood = startClient(many);
  ASSERT_GT(flood, 0);
  std::vector<std::vector<std::string>> cases = {
      {"org.example.Editor"},
      {"org.example.Viewer.SearchProvider", "org.example.Viewer"},
      {"org.example.Mail"},
      {"org.example.Notes"},
      {"org.example.Maps"},
      {"org.example.Clock"},
      {},
  };
  std::vector<pid_t> pids;
  for (const auto& names : cases) {
    pids.push_back(startClient(names));
    ASSERT_GT(pids.back(), 0);
  }
  common::dbus::Connection bus = connect();
  ASSERT_TRUE(bus);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> names = namesOfProcess(bus.get(), pids[i]);
    std::vector<std::string> expected = cases[i];
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << (expected.empty() ? "no name" : expected.front());
  }
  // The flood's names are its own (as many as were asked within the
  // bound); a process with no connection has none.
  std::vector<std::string> flooded = namesOfProcess(bus.get(), flood);
  EXPECT_FALSE(flooded.empty());
  for (const std::string& name : flooded) EXPECT_EQ(name.rfind("org.example.Flood.", 0), 0u);
  EXPECT_TRUE(namesOfProcess(bus.get(), getpid()).empty());
}

}  // namespace
}  // namespace ax::gnome
