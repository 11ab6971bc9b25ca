// The network list's subscription: an events object of our own on the list's connection point.
// The list may call it on a thread of its own, so the object only notes the state and hands one
// report to the main thread; the report reads the latest state when it runs.
#include "platform/win32/network_watch.h"

#include <atomic>
#include <utility>

#include "platform/win32/com_callback.h"

namespace zelk::platform::win32 {

namespace {

constexpr long kUnknown = -1;  // the list never said

}  // namespace

bool network_available_of(NLM_CONNECTIVITY connectivity) {
  constexpr long kTraffic = NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
                            NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET |
                            NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
  return (static_cast<long>(connectivity) & kTraffic) != 0;
}

struct NetworkRelay {
  NetworkRelay(platform::Shell& shell, std::function<void(bool)> changed) : shell(shell), changed(std::move(changed)) {}

  // The list said `connectivity`: a report goes to the main thread unless one is on its way.
  void said(NLM_CONNECTIVITY now) {
    connectivity = static_cast<long>(now);
    if (!watching || pending.exchange(true)) return;
    std::weak_ptr<NetworkRelay> weak = self;
    shell.post_to_main([weak] {
      auto relay = weak.lock();
      if (!relay) return;
      relay->pending = false;
      if (relay->watching && relay->changed)
        relay->changed(network_available_of(static_cast<NLM_CONNECTIVITY>(relay->connectivity.load())));
    });
  }

  platform::Shell& shell;
  std::function<void(bool)> changed;  // called on the main thread only
  std::weak_ptr<NetworkRelay> self;
  std::atomic<long> connectivity{kUnknown};
  std::atomic<bool> pending{false};   // a report is on its way to the main thread
  std::atomic<bool> watching{true};   // false once the watch is gone: the object says nothing more
};

namespace {

class ConnectivityEvents final : public ComObject<INetworkListManagerEvents, &IID_INetworkListManagerEvents> {
 public:
  explicit ConnectivityEvents(std::shared_ptr<NetworkRelay> relay) : relay_(std::move(relay)) {}

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    try {
      relay_->said(connectivity);
    } catch (...) {
      // no exception crosses into the caller; the next change reports again
    }
    return S_OK;
  }

 private:
  ~ConnectivityEvents() override = default;
  std::shared_ptr<NetworkRelay> relay_;
};

}  // namespace

NetworkWatch::NetworkWatch(platform::Shell& shell, std::function<void(bool available)> changed)
    : relay_(std::make_shared<NetworkRelay>(shell, std::move(changed))) {
  relay_->self = relay_;
  events_ = ComPtr<INetworkListManagerEvents>::adopt(new ConnectivityEvents(relay_));
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                              reinterpret_cast<void**>(manager_.put()))) ||
      !manager_) {
    manager_ = {};
    return;
  }
  NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
  if (SUCCEEDED(manager_->GetConnectivity(&now))) relay_->connectivity = static_cast<long>(now);
  auto container = manager_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container || FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, point_.put())) || !point_) {
    point_ = {};
    return;
  }
  DWORD cookie = 0;
  if (FAILED(point_->Advise(events_.get(), &cookie))) {
    point_ = {};
    return;
  }
  cookie_ = cookie;
  subscribed_ = true;
}

NetworkWatch::~NetworkWatch() {
  relay_->watching = false;
  if (subscribed_) point_->Unadvise(cookie_);
}

bool NetworkWatch::available() const {
  if (!manager_) return true;
  if (!subscribed_) {
    // No reports come: the list is asked each time instead.
    NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
    if (SUCCEEDED(manager_->GetConnectivity(&now))) return network_available_of(now);
  }
  const long said = relay_->connectivity;
  return said == kUnknown || network_available_of(static_cast<NLM_CONNECTIVITY>(said));
}

}  // namespace zelk::platform::win32
