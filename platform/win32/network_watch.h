// Whether the machine has a network, from the system's network list (INetworkListManager), and
// each change it announces (INetworkListManagerEvents) handed to the main thread.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <netlistmgr.h>

#include <functional>
#include <memory>

#include "platform/shell.h"
#include "platform/win32/com_callback.h"

namespace zelk::platform::win32 {

// A network the page could be reached over: traffic on a subnet, a local network or the
// internet, by IPv4 or IPv6. Interfaces that are up but carry nothing are no network.
bool network_available_of(NLM_CONNECTIVITY connectivity);

struct NetworkRelay;  // what the events object and the watch share

// The network list's reports, each change given to `changed` on the main thread (a burst of
// them once, with the last state). Made and destroyed on the main thread, in its COM
// apartment. Without the network list or its events, the network counts as there (or as the
// list says when asked) and nothing is reported.
class NetworkWatch {
 public:
  NetworkWatch(platform::Shell& shell, std::function<void(bool available)> changed);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // As the network list last said.
  bool available() const;
  // The network list took our events object (Wine's takes it and never calls it).
  bool subscribed() const { return subscribed_; }
  // The events object the network list calls; a test calls it as the list would.
  INetworkListManagerEvents* events() const { return events_.get(); }

 private:
  std::shared_ptr<NetworkRelay> relay_;
  ComPtr<INetworkListManager> manager_;
  ComPtr<IConnectionPoint> point_;
  ComPtr<INetworkListManagerEvents> events_;
  DWORD cookie_ = 0;
  bool subscribed_ = false;
};

}  // namespace zelk::platform::win32
