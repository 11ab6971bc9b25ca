// The IUnknown of our own single-interface COM objects, the WebView2 SDK's one-method handler
// interfaces made from a function, and an owner of interface pointers.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace zelk::platform::win32 {

// The IUnknown of a COM object that answers for one interface of the SDK's or the system's
// besides IUnknown: `Iid` is that interface's id. It starts with one reference, the maker's.
template <typename Interface, const IID* Iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *Iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A handler object of `Interface`, whose one method `Invoke(Args...)` calls `function`.
template <typename Interface, const IID* Iid, typename... Args>
class Callback final : public ComObject<Interface, Iid> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;  // an exception never crosses into the runtime
    }
  }

 private:
  ~Callback() override = default;
  std::function<HRESULT(Args...)> function_;
};

// Makes a handler; the caller passes it on and then drops its own reference with Release (or
// keeps it in a ComPtr, which does that).
template <typename Interface, const IID* Iid, typename... Args>
Interface* make_callback(std::function<HRESULT(Args...)> function) {
  return new Callback<Interface, Iid, Args...>(std::move(function));
}

// One reference to a COM object, released when the owner goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference that the caller got (an out parameter, a new object).
  static ComPtr adopt(T* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: releases what is held and gives the place to write the new one.
  T** put() {
    *this = ComPtr();
    return &pointer_;
  }
  // Another interface of the same object, or nothing.
  template <typename U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (pointer_ != nullptr) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace zelk::platform::win32
