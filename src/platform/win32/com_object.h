#pragma once
// IUnknown for a COM object of ours that implements one interface (and, through it, the
// interfaces that one derives from): reference counting from any thread and QueryInterface for
// those interfaces. The object deletes itself at its last Release.

#include <objbase.h>

#include <atomic>

// COM interfaces have no destructor in their vtables; this class has a virtual one of its own,
// called from Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kelvo {

template <class Interface, class... Bases>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == Interface::kIid || ((iid == Bases::kIid) || ...)) {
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
  // The creator holds the first reference.
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace kelvo

#pragma GCC diagnostic pop
