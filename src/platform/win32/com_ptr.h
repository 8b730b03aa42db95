#pragma once
// Owning pointers for COM: ComPtr<T> holds one reference to an interface, CoTaskString owns a
// string the callee allocated with CoTaskMemAlloc.

#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

namespace kelvo {

// The IID of an interface of ours (its static kIid) or of IUnknown.
template <class T>
const GUID& iid_of() {
  return T::kIid;
}
template <>
inline const GUID& iid_of<IUnknown>() {
  return IID_IUnknown;
}

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit ComPtr(T* pointer) : pointer_(pointer) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns (a fresh object's first reference).
  static ComPtr adopt(T* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }

  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // Gives up the reference to the caller, as an out parameter of a COM method does.
  T* detach() { return std::exchange(pointer_, nullptr); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: drops the current reference and receives the new one.
  T** put() {
    reset();
    return &pointer_;
  }

  // The object's interface U, or null when it has none.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (pointer_ != nullptr)
      pointer_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* pointer_ = nullptr;
};

// A wide string from a COM out parameter (LPWSTR*), freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(raw_); }

  LPWSTR* put() {
    CoTaskMemFree(std::exchange(raw_, nullptr));
    return &raw_;
  }
  bool is_null() const { return raw_ == nullptr; }
  // Empty for a null string.
  std::wstring_view view() const { return raw_ != nullptr ? std::wstring_view(raw_) : L""; }

 private:
  LPWSTR raw_ = nullptr;
};

// A copy of `text` in CoTaskMemAlloc memory, for returning through an LPWSTR* out parameter;
// null when out of memory.
inline LPWSTR co_task_copy(std::wstring_view text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace kelvo
