/*
 * Raises ContextMenuRequested with a menu made from JSON and reports what the program left of it.
 * build() turns the entries into Item objects held by Items collections, nested for submenus, and
 * raise_context_menu_requested hands them to the handlers inside one ContextMenuArgs together with
 * a Target. Handlers edit the Items object in place, so once the event is answered left_of() reads
 * that same collection back into JSON. The deferral state shared by the arguments and
 * when_answered decides when that happens.
 */
#include "double_context_menu.h"

#include <utility>
#include <vector>

#include "double_deferral.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

using nlohmann::json;

// The position of a name is its COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND value, so the order has to
// follow that enum: "separator" at index 3 becomes kind 3.
constexpr const char* kItemKinds[] = {"command", "check_box", "radio", "separator", "submenu"};

class Items;

// One entry of the engine's own menu, fixed after construction: its setters refuse, and a program
// that wants an entry of its own has to insert another object.
class Item final : public DoubleObject<Kind::context_menu_item, ICoreWebView2ContextMenuItem> {
 public:
  Item(std::string name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind, INT32 command,
       ComPtr<ICoreWebView2ContextMenuItemCollection> children)
      : name_(std::move(name)), kind_(kind), command_(command), children_(std::move(children)) {}

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return copy_out(name_, value); }
  // The engine's label is localised; the double labels an entry with its name.
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return copy_out(name_, value); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = command_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override {
    return copy_out(std::string(), value);
  }
  // An entry without an icon is a success with a null stream, so callers have to test the pointer
  // as well as the result.
  HRESULT STDMETHODCALLTYPE get_Icon(IStream** value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    if (value == nullptr) return E_POINTER;
    *value = kind_;
    return S_OK;
  }
  // Only an entry of the program's own may be changed.
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override { return refused("put_IsEnabled"); }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override { return copy_bool(true, value); }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override { return refused("put_IsChecked"); }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override { return copy_bool(false, value); }
  // Gives null with S_OK for an entry that is not a submenu. Copying the ComPtr before detach()
  // gives the caller a reference of its own and leaves children_ holding the entry's.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override {
    if (value == nullptr) return E_POINTER;
    *value = ComPtr(children_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler*,
                                                   EventRegistrationToken*) override {
    return refused("add_CustomItemSelected");
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) override {
    return refused("remove_CustomItemSelected");
  }

 private:
  // A refused call is also recorded as a violation in the engine, where the test can find it even
  // if the program ignores the E_INVALIDARG.
  static HRESULT refused(const char* method) {
    Engine::get().violation(std::string(method) + " of an engine's context menu entry");
    return E_INVALIDARG;
  }

  std::string name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  INT32 command_;
  ComPtr<ICoreWebView2ContextMenuItemCollection> children_;
};

// An ordered menu or submenu. The program may remove and insert entries on the UI thread, and each
// change shifts the indices after it.
class Items final
    : public DoubleObject<Kind::context_menu_items, ICoreWebView2ContextMenuItemCollection> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override {
    if (value == nullptr) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    *value = ComPtr(items_[index]).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (auto check = Engine::get().check_ui_thread("RemoveValueAtIndex"); FAILED(check))
      return check;
    if (index >= items_.size()) return E_INVALIDARG;
    // The erased ComPtr gives up the collection's reference, so an entry the program still holds
    // outlives its removal.
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* value) override {
    if (auto check = Engine::get().check_ui_thread("InsertValueAtIndex"); FAILED(check))
      return check;
    if (value == nullptr) return E_POINTER;
    // Here the index may equal the count, which appends: with three entries 0 to 3 are accepted,
    // while removal takes only 0 to 2.
    if (index > items_.size()) return E_INVALIDARG;
    items_.insert(items_.begin() + index, ComPtr(value));
    return S_OK;
  }

  // Fills the menu before a handler sees it, so it skips the thread check of InsertValueAtIndex.
  void append(ComPtr<ICoreWebView2ContextMenuItem> item) { items_.push_back(std::move(item)); }

 private:
  std::vector<ComPtr<ICoreWebView2ContextMenuItem>> items_;
};

// What the user clicked on, reduced to a page and an optional link. Questions about a selection, a
// source or link text are answered with no and an empty string.
class Target final
    : public DoubleObject<Kind::context_menu_target, ICoreWebView2ContextMenuTarget> {
 public:
  Target(int kind, std::string page, std::string link)
      : kind_(kind), page_(std::move(page)), link_(std::move(link)) {}

  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return copy_bool(false, value); }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override {
    return copy_bool(true, value);
  }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override { return copy_out(page_, value); }
  // The target is reported as being in the main frame, so the frame's address is the page's.
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override { return copy_out(page_, value); }
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override {
    return copy_bool(!link_.empty(), value);
  }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return copy_out(link_, value); }
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override {
    return copy_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override {
    return copy_out(std::string(), value);
  }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override {
    return copy_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override {
    return copy_out(std::string(), value);
  }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override {
    return copy_bool(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override {
    return copy_out(std::string(), value);
  }

 private:
  int kind_;
  std::string page_;
  std::string link_;
};

// The event object the handlers share. It keeps the menu and target alive and remembers handled_,
// which is read back when the event is answered.
class ContextMenuArgs final
    : public DoubleObject<Kind::context_menu_args, ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  ContextMenuArgs(ComPtr<Items> items, ComPtr<Target> target,
                  std::shared_ptr<DeferralState> deferral)
      : items_(std::move(items)), target_(std::move(target)), deferral_(std::move(deferral)) {}

  // Hands out the live collection and not a copy; removals made through it are what left_of()
  // later sees.
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    if (value == nullptr) return E_POINTER;
    *value = ComPtr<ICoreWebView2ContextMenuItemCollection>(items_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    if (value == nullptr) return E_POINTER;
    *value = ComPtr<ICoreWebView2ContextMenuTarget>(target_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override {
    if (value == nullptr) return E_POINTER;
    *value = {0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override {
    selected_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = selected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    if (auto check = Engine::get().check_ui_thread("put_Handled"); FAILED(check)) return check;
    handled_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return copy_bool(handled_, value); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return take_deferral(deferral_, deferral);
  }

  bool handled() const { return handled_; }

 private:
  ComPtr<Items> items_;
  ComPtr<Target> target_;
  std::shared_ptr<DeferralState> deferral_;
  // Stays -1 until a handler picks a command; build() numbers entries from 1, so it matches none
  // of them.
  INT32 selected_ = -1;
  bool handled_ = false;
};

COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_from(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kItemKinds)); ++i)
    if (name == kItemKinds[i]) return static_cast<COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND>(i);
  throw std::invalid_argument("unknown context menu item kind " + name);
}

// next_command is shared through the recursion so that ids stay unique across submenus. Children
// are built before their parent takes its number: ["a", {"name": "m", "children": ["b"]}] gives a
// 1, b 2 and m 3.
ComPtr<Items> build(const json& entries, INT32& next_command) {
  auto items = ComPtr<Items>::adopt(new Items);
  for (const auto& entry : entries) {
    const bool named_only = entry.is_string();
    const std::string name =
        named_only ? entry.get<std::string>() : entry.at("name").get<std::string>();
    const bool has_children = !named_only && entry.contains("children");
    // An explicit kind wins, then the presence of children means a submenu, and what remains is a
    // command.
    const auto kind = kind_from(named_only               ? "command"
                                : entry.contains("kind") ? entry["kind"].get<std::string>()
                                : has_children           ? "submenu"
                                                         : "command");
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    // Children given with another explicit kind are not built. A submenu without children gets an
    // empty collection, not a null one.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU)
      children = ComPtr<ICoreWebView2ContextMenuItemCollection>(
          build(has_children ? entry["children"] : json::array(), next_command).get());
    items->append(ComPtr<ICoreWebView2ContextMenuItem>::adopt(
        new Item(name, kind, ++next_command, children)));
  }
  return items;
}

// What is left of a menu, read through the interface: the program may have inserted entries of
// its own.
json left_of(ICoreWebView2ContextMenuItemCollection* items) {
  json left = json::array();
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    // An entry that cannot be read is left out and the rest are still reported.
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) continue;
    LPWSTR raw = nullptr;
    item->get_Name(&raw);
    const std::string name = narrow(raw);
    // get_Name hands over memory from the COM task allocator, which the caller has to free once
    // the text is copied.
    CoTaskMemFree(raw);
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    // A submenu whose children cannot be had is reported by its name alone, as are check box,
    // radio and separator entries.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU &&
        SUCCEEDED(item->get_Children(children.put())) && children)
      left.push_back({{"name", name}, {"children", left_of(children.get())}});
    else
      left.push_back(name);
  }
  return left;
}

}  // namespace

void raise_context_menu_requested(const std::shared_ptr<WebViewModel>& model, const json& items,
                                  int target, const std::string& link_uri,
                                  std::function<void(json items, bool handled)> done) {
  std::vector<ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  std::string page;
  {
    std::lock_guard lock(Engine::get().mutex);
    handlers = model->context_menu_requested.snapshot();
    sender = sender_of(*model);
    page = model->source;
  }
  INT32 next_command = 0;
  auto menu = build(items, next_command);
  auto deferral = std::make_shared<DeferralState>();
  auto args = ComPtr<ContextMenuArgs>::adopt(new ContextMenuArgs(
      menu, ComPtr<Target>::adopt(new Target(target, page, link_uri)), deferral));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  // The capture keeps the menu and arguments alive until a deferral taken by the program is
  // completed, which may be after this function has returned. The menu is read at that point, so
  // edits made during the deferral count.
  when_answered(deferral, [menu, args, done = std::move(done)] {
    if (done) done(left_of(menu.get()), args->handled());
  });
}

}  // namespace kelvo::webview2::fake
