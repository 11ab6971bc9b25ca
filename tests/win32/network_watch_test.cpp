// The network list's reports as the page recovery gets them: which connectivity counts as a
// network, a burst of changes as one report on the main thread with the last state, nothing
// after the watch is gone, and the subscription given back whole. Wine's network list takes
// the subscription but never announces a change, so the changes here are made by calling the
// events object as the list would.
#include "platform/win32/network_watch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/shell.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::platform::win32 {
namespace {

struct ComApartment {
  ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { CoUninitialize(); }
};

template <typename T>
ULONG references(T* object) {
  object->AddRef();
  return object->Release();
}

TEST(NetworkWatch, ConnectivityThatCountsAsANetwork) {
  const std::pair<int, bool> cases[] = {
      {NLM_CONNECTIVITY_DISCONNECTED, false},
      {NLM_CONNECTIVITY_IPV4_NOTRAFFIC, false},
      {NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, false},
      {NLM_CONNECTIVITY_IPV4_SUBNET, true},
      {NLM_CONNECTIVITY_IPV4_LOCALNETWORK, true},
      {NLM_CONNECTIVITY_IPV4_INTERNET, true},
      {NLM_CONNECTIVITY_IPV6_NOTRAFFIC | NLM_CONNECTIVITY_IPV4_INTERNET, true},
      {NLM_CONNECTIVITY_IPV6_SUBNET, true},
      {NLM_CONNECTIVITY_IPV6_LOCALNETWORK, true},
      {NLM_CONNECTIVITY_IPV6_INTERNET | NLM_CONNECTIVITY_IPV4_NOTRAFFIC, true},
  };
  for (const auto& [connectivity, available] : cases)
    EXPECT_EQ(network_available_of(static_cast<NLM_CONNECTIVITY>(connectivity)), available) << connectivity;
}

TEST(NetworkWatch, ABurstIsOneReportWithTheLastStateAndNothingComesAfterTheWatch) {
  ComApartment com;
  fakes::FakeShell shell;
  std::vector<bool> reports;
  auto watch = std::make_unique<NetworkWatch>(shell, [&](bool available) { reports.push_back(available); });
  // Wine's network list takes the subscription (Windows' does too).
  EXPECT_TRUE(watch->subscribed());
  EXPECT_TRUE(shell.queue.empty());  // subscribing reports nothing

  INetworkListManagerEvents* events = watch->events();
  ASSERT_NE(events, nullptr);
  void* object = nullptr;
  ASSERT_EQ(events->QueryInterface(IID_INetworkListManagerEvents, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(events));
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(events->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
  events->ConnectivityChanged(NLM_CONNECTIVITY_DISCONNECTED);
  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV6_INTERNET);
  EXPECT_TRUE(reports.empty());  // not inside the list's call
  EXPECT_EQ(shell.queue.size(), 1u);
  shell.drain();
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(watch->available());

  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_NOTRAFFIC);
  shell.drain();
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  EXPECT_FALSE(watch->available());  // as the list last said

  // A report on its way when the watch goes, and calls after it: nothing reaches the core.
  events->AddRef();
  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
  watch.reset();
  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
  shell.drain();
  EXPECT_EQ(reports.size(), 2u);
  // The list and the watch gave back their references: ours was the last.
  EXPECT_EQ(events->Release(), 0u);
}

TEST(NetworkWatch, ReportsFromTheListsThreadArriveOnTheMainThread) {
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  const auto main_thread = std::this_thread::get_id();
  std::vector<bool> reports;
  bool on_main = true;
  std::unique_ptr<NetworkWatch> watch;
  std::thread list;
  shell.run(
      [&] {
        watch = std::make_unique<NetworkWatch>(shell, [&](bool available) {
          on_main = on_main && std::this_thread::get_id() == main_thread;
          reports.push_back(available);
        });
        INetworkListManagerEvents* events = watch->events();
        list = std::thread([&shell, events] {
          events->ConnectivityChanged(NLM_CONNECTIVITY_DISCONNECTED);
          // The report of the first change has run before this one is made.
          shell.run_on_main([] {});
          events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
          shell.run_on_main([] {});
          shell.exit(0);
        });
      },
      [&] { watch.reset(); });
  list.join();
  EXPECT_TRUE(on_main);
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

// Made and dropped again and again: every subscription is given back (the events object of
// each watch is freed, which only happens when the list let go of it).
TEST(NetworkWatch, SubscriptionsAreGivenBack) {
  ComApartment com;
  fakes::FakeShell shell;
  for (int i = 0; i < 50; ++i) {
    auto watch = std::make_unique<NetworkWatch>(shell, [](bool) {});
    INetworkListManagerEvents* events = watch->events();
    events->AddRef();
    // Held by the watch and, when subscribed, by the list.
    EXPECT_EQ(references(events), watch->subscribed() ? 3u : 2u);
    watch.reset();
    ASSERT_EQ(events->Release(), 0u) << i;
  }
}

}  // namespace
}  // namespace zelk::platform::win32
