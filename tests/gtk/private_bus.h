// A private session bus for each test of the backend's D-Bus facilities, other clients on it,
// and a way to run the default main context while a test waits.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace zelk::platform::gtk {

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // A connection of another client on the same bus.
  GDBusConnection* other_client() {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }


 public:
  // Iterates the default main context for a while, or until `done`.
  static void iterate(std::chrono::milliseconds span, const std::function<bool()>& done = [] { return false; }) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!done() && std::chrono::steady_clock::now() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Calls a method from `client` without blocking the main context (the callee may be this
  // process), and waits for the answer; null on an error.
  static GVariant* call(GDBusConnection* client, const char* name, const char* path, const char* interface,
                        const char* method, GVariant* parameters,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    struct Answer {
      bool done = false;
      GVariant* value = nullptr;
    };
    // Shared with the callback, which may come after a wait that gave up.
    auto answer = std::make_shared<Answer>();
    g_dbus_connection_call(
        client, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Answer>> out(static_cast<std::shared_ptr<Answer>*>(data));
          (*out)->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          (*out)->done = true;
        },
        new std::shared_ptr<Answer>(answer));
    iterate(wait, [&] { return answer->done; });
    return answer->done ? std::exchange(answer->value, nullptr) : nullptr;
  }

 protected:
  GTestDBus* bus_ = nullptr;
  std::string address_;
};

}  // namespace zelk::platform::gtk
