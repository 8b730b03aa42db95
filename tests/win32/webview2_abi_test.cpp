// Our WebView2 declarations against the interface table: the vtable slot and parameter count of
// every method the program calls, the slot of every handler's Invoke the program implements, every
// IID and base interface, the enumeration values and the loader's exports. The table's path comes
// in KELVO_WEBVIEW2_ABI_TABLE.
//
// A slot is measured, not computed: a probe object whose vtable entries each record their own
// index is called through the declared interface, so the test sees the slot the compiler really
// uses for a call.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win32/webview2/webview2_environment_options.h"
#include "platform/win32/webview2/webview2_handler.h"
#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo::webview2 {
namespace {

// The table, as far as the test reads it.

struct TableMethod {
  // No real slot is negative, so an entry left at its default cannot match a measured slot.
  int slot = -1;
  int parameters = 0;
  std::string returns;
};

// One interface block of the table. The methods are those listed under its own heading, keyed by
// name, so a name that came twice in a block would keep the later entry.
struct TableInterface {
  std::string base;
  std::string iid;  // upper case, without braces
  std::map<std::string, TableMethod> methods;
};

// Filled once by read_table() and then reached through table(). Struct members sit in a vector
// because their order is what the tests compare; the other parts are looked up by name, so maps
// serve them.
struct Table {
  std::map<std::string, TableInterface> interfaces;
  std::map<std::string, std::map<std::string, int>> enums;
  std::map<std::string, std::vector<std::string>> structs;
  std::map<std::string, int> exports;  // name -> parameter count
  std::string open_error;              // why the file could not be read, empty when it was
};

// Counts the commas and adds one, after treating a blank list as zero parameters. "HWND parent,
// BOOL flag" has one comma and gives 2. A comma inside a single parameter would be counted too, so
// the table must not contain one there.
int count_parameters(const std::string& list) {
  if (list.find_first_not_of(' ') == std::string::npos) return 0;
  int count = 1;
  for (char c : list) count += c == ',' ? 1 : 0;
  return count;
}

// Drops every space, not just those around the separator: "ALL = 0, FONT = 5" becomes "ALL=0" and
// "FONT=5". A separator at the very end adds no empty part, but two in a row leave an empty part
// between them.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else if (c != ' ') {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Reads the table line by line. Interface blocks are the one construct spanning several lines, so
// the only state carried between lines is `current`, the interface that following method lines
// belong to. Lines matching no pattern are passed over, which lets the table carry prose but also
// means a mistyped line is silently lost; the tests then fail on the missing entry when they look
// for it.
Table read_table(const std::string& path) {
  // The name must start in the first column, while method_line wants leading white space; this
  // keeps the two kinds of line apart. The captures are the name, the base and the IID without its
  // braces.
  static const std::regex interface_line(R"(^(\w+) : (\w+)\s+IID \{([0-9A-Fa-f-]+)\}\s*$)");
  // The captures are slot, name, parameter list and an optional return type after "->". An
  // indented "5 Navigate(LPCWSTR uri)" gives slot 5, the name Navigate, one parameter and no
  // fourth capture.
  static const std::regex method_line(R"(^\s+(\d+) (\w+)\((.*)\)(?: -> (\w+))?\s*$)");
  static const std::regex enum_line(R"(^enum (\w+) \{(.*)\}\s*$)");
  static const std::regex struct_line(R"(^struct (\w+) \{(.*)\}\s*$)");
  // The return type and calling convention are part of the pattern, so an export written with
  // others would not be read as one, and the count of exports in TableIsRead would show it.
  static const std::regex export_line(
      R"(^exported by the loader: HRESULT __stdcall (\w+)\((.*)\)\s*$)");
  Table table;
  std::ifstream in(path);
  // Taken straight after the failed open, before another library call can change errno. The loop
  // below then reads nothing and the table stays empty; TableIsRead prints this text.
  if (!in) table.open_error = std::strerror(errno);
  std::string line;
  // Points into table.interfaces. A std::map does not move its entries when others are added, so
  // the pointer holds while the table grows. Null means that no interface block is open.
  TableInterface* current = nullptr;
  while (std::getline(in, line)) {
    // A carriage return left over from a CRLF ending would keep a blank line from being empty(),
    // and that test at the end of the chain is what closes an interface block.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_match(line, match, interface_line)) {
      // Creates the entry on first sight, and the method lines that follow fill it. A second
      // heading with the same name would go on with the same entry, replacing its base and IID.
      current = &table.interfaces[match[1]];
      current->base = match[2];
      current->iid = match[3];
      // iid_text() writes upper case digits and the test compares the two as plain strings, so the
      // table's IID is brought to the same form. The hyphens pass through toupper unchanged.
      for (auto& c : current->iid)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (current != nullptr && std::regex_match(line, match, method_line)) {
      // A method line without "->" stands for one returning HRESULT, so just the exceptions have
      // to be spelled out in the table. EveryCalledMethodSitsInTheTablesSlot checks this text for
      // the methods it covers.
      current->methods[match[2]] = {std::stoi(match[1]), count_parameters(match[3]),
                                    match[4].matched ? match[4].str() : "HRESULT"};
    } else if (std::regex_match(line, match, enum_line)) {
      // An enum, struct or export line also ends an open interface block, so an indented line
      // after it is not taken for a method of the interface before.
      current = nullptr;
      for (const auto& value : split(match[2], ',')) {
        const auto equals = value.find('=');
        // Takes "FONT=5" apart into the key "FONT" and the number 5. Each value must be written
        // with its number: without an equals sign, find() gives npos, npos + 1 wraps to 0, and
        // stoi gets the name itself and throws.
        table.enums[match[1]][value.substr(0, equals)] = std::stoi(value.substr(equals + 1));
      }
    } else if (std::regex_match(line, match, struct_line)) {
      current = nullptr;
      for (const auto& member : split(match[2], ';')) {
        // "BYTEA" after the spaces went: the member's name follows its type.
        static const std::regex typed(R"(^(BYTE|UINT32|BOOL)(\w+)$)");
        std::smatch parts;
        // "UINT32ScanCode" gives the type UINT32 and the name ScanCode. A member of a type outside
        // the three in the pattern is left out here, so a table struct using one would fail the
        // order comparison in its test until the pattern is extended.
        if (std::regex_match(member, parts, typed)) table.structs[match[1]].push_back(parts[2]);
      }
    } else if (std::regex_match(line, match, export_line)) {
      current = nullptr;
      table.exports[match[1]] = count_parameters(match[2]);
    } else if (line.empty()) {
      // A blank line closes the block. Without this, an indented numbered line of later prose that
      // looks like a method could be added to the last interface.
      current = nullptr;
    }
  }
  return table;
}

// Loads the table on first use and shares that one copy among the tests, so the order in which
// they run does not matter. The reference stays valid until the program ends.
const Table& table() {
  static const Table loaded = [] {
    const char* path = std::getenv("KELVO_WEBVIEW2_ABI_TABLE");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // path. Opening that fails and leaves an empty table, and TableIsRead reports the variable
    // itself first.
    return read_table(path != nullptr ? path : "");
  }();
  return loaded;
}

// The probe: an object whose vtable entry i records i when called.

thread_local int called_slot = -1;

// The template makes a separate function for each slot number, with the number built into its
// code; that is how a call reveals which vtable entry it went through. Just the object pointer is
// declared and further arguments go unread. This relies on the caller removing its own arguments,
// as the 64-bit Windows calling convention has it.
template <int Slot>
HRESULT STDMETHODCALLTYPE record_slot(void*) {
  called_slot = Slot;
  return S_OK;
}

// The probe's slots run from 0 to 127. Derived interfaces continue the numbering of their bases,
// so the later ICoreWebView2 versions reach much higher slots than the first one. The slot test
// checks the table's number against this limit before it makes a call.
constexpr std::size_t kProbeSlots = 128;

// Expands the sequence 0, 1, 2 up to 127 into one initialiser per number, so entry 5 holds
// record_slot<5> and a call through slot 5 records 5. The array has to be in this order, since the
// whole measurement rests on position and number being equal.
template <std::size_t... Slot>
std::array<void*, kProbeSlots> make_probe_vtable(std::index_sequence<Slot...>) {
  return {reinterpret_cast<void*>(&record_slot<static_cast<int>(Slot)>)...};
}

// Has the memory layout of a COM object as its caller sees it: the first pointer in the object
// leads to the table of functions. No other data is needed, because record_slot does not look at
// the object.
struct Probe {
  void* const* vtable;
};

// Lives at namespace scope so that the pointer a Probe takes from it stays valid during the call.
// It is filled before main() runs and the tests begin.
const std::array<void*, kProbeSlots> probe_vtable =
    make_probe_vtable(std::make_index_sequence<kProbeSlots>());

// One expectation about a declared method. The parameter count is already known when the row is
// built, while `measure` makes the probing call when a test asks for it; building the list
// therefore calls nothing.
struct MethodRow {
  std::string interface_name;
  std::string method;
  int parameters;
  std::function<int()> measure;
};

// A call through `method` as declared, on the probe; arguments are zero values.
template <class Interface, class... Args>
MethodRow method_row(const char* interface_name, const char* method,
                     HRESULT (STDMETHODCALLTYPE Interface::*pointer)(Args...)) {
  // The arguments are deduced from the member pointer's type, so the count comes from our
  // declaration and not from a number typed in by hand. The implicit object is not part of Args,
  // which matches the table's lists. The parameter type of method_row also admits HRESULT methods
  // alone; one declared with another return type would not compile.
  return {interface_name, method, static_cast<int>(sizeof...(Args)), [pointer] {
            Probe probe{probe_vtable.data()};
            // Probe and Interface are unrelated types, so the address goes through void* before
            // the static_cast. The compiler then emits an ordinary virtual call: it loads the
            // vtable pointer from the object and jumps through the entry it has assigned to the
            // method.
            void* object = &probe;
            // Reset before the call, so that a call which reaches none of the recorders gives -1
            // and not the slot left by the row before.
            called_slot = -1;
            (static_cast<Interface*>(object)->*pointer)(std::remove_cv_t<Args>{}...);
            return called_slot;
          }};
}

// Makes the two strings and the member pointer from the same words, so a row cannot look up one
// method in the table and measure another. A name our headers do not declare fails at compile
// time, and one the table lacks fails in the test.
#define KELVO_METHOD(interface, name) method_row(#interface, #name, &interface::name)

// Every method the program (and the double standing in for the engine) calls.
std::vector<MethodRow> called_methods() {
  // The list is kept by hand: a method missing from it is simply not checked, so a new call in the
  // program needs a row here. Order is of no importance, and a row that appears twice is just
  // measured twice. The Invoke rows measure the declared handler interfaces; the handler objects
  // themselves are tested further down.
  return {
      KELVO_METHOD(ICoreWebView2Environment, CreateCoreWebView2Controller),
      KELVO_METHOD(ICoreWebView2Environment, CreateWebResourceResponse),
      KELVO_METHOD(ICoreWebView2Environment, get_BrowserVersionString),

      KELVO_METHOD(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, get_Language),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, put_Language),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount),
      KELVO_METHOD(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount),

      KELVO_METHOD(ICoreWebView2Controller, get_IsVisible),
      KELVO_METHOD(ICoreWebView2Controller, put_IsVisible),
      KELVO_METHOD(ICoreWebView2Controller, get_Bounds),
      KELVO_METHOD(ICoreWebView2Controller, put_Bounds),
      KELVO_METHOD(ICoreWebView2Controller, get_ZoomFactor),
      KELVO_METHOD(ICoreWebView2Controller, put_ZoomFactor),
      KELVO_METHOD(ICoreWebView2Controller, MoveFocus),
      KELVO_METHOD(ICoreWebView2Controller, get_ParentWindow),
      KELVO_METHOD(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
      KELVO_METHOD(ICoreWebView2Controller, Close),
      KELVO_METHOD(ICoreWebView2Controller, get_CoreWebView2),
      KELVO_METHOD(ICoreWebView2Controller2, get_DefaultBackgroundColor),
      KELVO_METHOD(ICoreWebView2Controller2, put_DefaultBackgroundColor),

      KELVO_METHOD(ICoreWebView2_4, add_DownloadStarting),
      KELVO_METHOD(ICoreWebView2_4, remove_DownloadStarting),
      KELVO_METHOD(ICoreWebView2_11, add_ContextMenuRequested),
      KELVO_METHOD(ICoreWebView2_11, remove_ContextMenuRequested),

      KELVO_METHOD(ICoreWebView2, get_Settings),
      KELVO_METHOD(ICoreWebView2, get_Source),
      KELVO_METHOD(ICoreWebView2, Navigate),
      KELVO_METHOD(ICoreWebView2, add_NavigationStarting),
      KELVO_METHOD(ICoreWebView2, remove_NavigationStarting),
      KELVO_METHOD(ICoreWebView2, add_NavigationCompleted),
      KELVO_METHOD(ICoreWebView2, remove_NavigationCompleted),
      KELVO_METHOD(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
      KELVO_METHOD(ICoreWebView2, ExecuteScript),
      KELVO_METHOD(ICoreWebView2, add_WebMessageReceived),
      KELVO_METHOD(ICoreWebView2, remove_WebMessageReceived),
      KELVO_METHOD(ICoreWebView2, add_NewWindowRequested),
      KELVO_METHOD(ICoreWebView2, remove_NewWindowRequested),
      KELVO_METHOD(ICoreWebView2, add_WebResourceRequested),
      KELVO_METHOD(ICoreWebView2, remove_WebResourceRequested),
      KELVO_METHOD(ICoreWebView2, AddWebResourceRequestedFilter),
      KELVO_METHOD(ICoreWebView2, RemoveWebResourceRequestedFilter),

      KELVO_METHOD(ICoreWebView2Settings, get_IsScriptEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_IsScriptEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_IsWebMessageEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_IsWebMessageEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_IsStatusBarEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_IsStatusBarEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_AreDevToolsEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_AreDevToolsEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_AreHostObjectsAllowed),
      KELVO_METHOD(ICoreWebView2Settings, put_AreHostObjectsAllowed),
      KELVO_METHOD(ICoreWebView2Settings, get_IsZoomControlEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_IsZoomControlEnabled),
      KELVO_METHOD(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled),
      KELVO_METHOD(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled),
      KELVO_METHOD(ICoreWebView2Settings2, get_UserAgent),
      KELVO_METHOD(ICoreWebView2Settings2, put_UserAgent),

      KELVO_METHOD(ICoreWebView2Deferral, Complete),

      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_Response),
      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext),
      KELVO_METHOD(ICoreWebView2WebResourceRequest, get_Uri),
      KELVO_METHOD(ICoreWebView2WebResourceRequest, get_Method),
      KELVO_METHOD(ICoreWebView2WebResourceRequest, get_Content),
      KELVO_METHOD(ICoreWebView2WebResourceRequest, get_Headers),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, get_Content),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, put_Content),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, get_Headers),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, get_StatusCode),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, put_StatusCode),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, get_ReasonPhrase),
      KELVO_METHOD(ICoreWebView2WebResourceResponse, put_ReasonPhrase),
      KELVO_METHOD(ICoreWebView2HttpRequestHeaders, GetHeader),
      KELVO_METHOD(ICoreWebView2HttpRequestHeaders, Contains),
      KELVO_METHOD(ICoreWebView2HttpRequestHeaders, GetIterator),
      KELVO_METHOD(ICoreWebView2HttpResponseHeaders, AppendHeader),
      KELVO_METHOD(ICoreWebView2HttpResponseHeaders, Contains),
      KELVO_METHOD(ICoreWebView2HttpResponseHeaders, GetHeader),
      KELVO_METHOD(ICoreWebView2HttpResponseHeaders, GetIterator),
      KELVO_METHOD(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader),
      KELVO_METHOD(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader),
      KELVO_METHOD(ICoreWebView2HttpHeadersCollectionIterator, MoveNext),

      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, get_Uri),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, get_Cancel),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventArgs, get_NavigationId),
      KELVO_METHOD(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess),
      KELVO_METHOD(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus),
      KELVO_METHOD(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId),
      KELVO_METHOD(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode),
      KELVO_METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_Source),
      KELVO_METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson),
      KELVO_METHOD(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_Handled),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, Accept),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, get_ResultText),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventArgs2, get_Reason),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventArgs2, get_ExitCode),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventArgs2, get_ProcessDescription),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventArgs2, get_FrameInfosForFailedProcess),
      // Downloads.
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, get_Cancel),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, put_Cancel),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, get_Handled),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, put_Handled),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2DownloadOperation, add_StateChanged),
      KELVO_METHOD(ICoreWebView2DownloadOperation, remove_StateChanged),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_Uri),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_ContentDisposition),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_MimeType),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_ResultFilePath),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_State),
      KELVO_METHOD(ICoreWebView2DownloadOperation, get_InterruptReason),
      KELVO_METHOD(ICoreWebView2DownloadOperation, Cancel),

      // The context menu.
      KELVO_METHOD(ICoreWebView2_11, add_ContextMenuRequested),
      KELVO_METHOD(ICoreWebView2_11, remove_ContextMenuRequested),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventArgs, get_ContextMenuTarget),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventArgs, put_Handled),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventArgs, get_Handled),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2ContextMenuItemCollection, get_Count),
      KELVO_METHOD(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex),
      KELVO_METHOD(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex),
      KELVO_METHOD(ICoreWebView2ContextMenuItemCollection, InsertValueAtIndex),
      KELVO_METHOD(ICoreWebView2ContextMenuItem, get_Name),
      KELVO_METHOD(ICoreWebView2ContextMenuItem, get_Kind),
      KELVO_METHOD(ICoreWebView2ContextMenuItem, get_Children),
      KELVO_METHOD(ICoreWebView2ContextMenuTarget, get_Kind),
      KELVO_METHOD(ICoreWebView2ContextMenuTarget, get_LinkUri),
      KELVO_METHOD(ICoreWebView2ContextMenuRequestedEventHandler, Invoke),

      // The browser keys.
      KELVO_METHOD(ICoreWebView2Controller, add_AcceleratorKeyPressed),
      KELVO_METHOD(ICoreWebView2Controller, remove_AcceleratorKeyPressed),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled),
      KELVO_METHOD(ICoreWebView2, get_CanGoBack),
      KELVO_METHOD(ICoreWebView2, get_CanGoForward),
      KELVO_METHOD(ICoreWebView2, GoBack),
      KELVO_METHOD(ICoreWebView2, GoForward),
      KELVO_METHOD(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke),
      // Permission requests.
      KELVO_METHOD(ICoreWebView2, add_PermissionRequested),
      KELVO_METHOD(ICoreWebView2, remove_PermissionRequested),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, get_Uri),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, get_State),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, put_State),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs, GetDeferral),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs2, get_Handled),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventArgs2, put_Handled),
      KELVO_METHOD(ICoreWebView2PermissionRequestedEventHandler, Invoke),

      // The DevTools protocol.
      KELVO_METHOD(ICoreWebView2, CallDevToolsProtocolMethod),
      KELVO_METHOD(ICoreWebView2, GetDevToolsProtocolEventReceiver),
      KELVO_METHOD(ICoreWebView2DevToolsProtocolEventReceiver, add_DevToolsProtocolEventReceived),
      KELVO_METHOD(ICoreWebView2DevToolsProtocolEventReceiver,
                   remove_DevToolsProtocolEventReceived),
      KELVO_METHOD(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, get_ParameterObjectAsJson),
      KELVO_METHOD(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, Invoke),
      KELVO_METHOD(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, Invoke),

      KELVO_METHOD(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke),
      KELVO_METHOD(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke),
      KELVO_METHOD(ICoreWebView2NavigationStartingEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2NavigationCompletedEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2WebMessageReceivedEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2WebResourceRequestedEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2NewWindowRequestedEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2ProcessFailedEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2ScriptDialogOpeningEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke),
      KELVO_METHOD(ICoreWebView2ExecuteScriptCompletedHandler, Invoke),
      KELVO_METHOD(ICoreWebView2DownloadStartingEventHandler, Invoke),
      KELVO_METHOD(ICoreWebView2StateChangedEventHandler, Invoke),
  };
}

// The checks that end the test with ASSERT come first because the later lines depend on them:
// streaming a null path or calling at() on an absent interface would break the test instead of
// explaining the failure.
TEST(WebView2Abi, TableIsRead) {
  // Guards every test below against an empty or misread table passing by default.
  ASSERT_NE(std::getenv("KELVO_WEBVIEW2_ABI_TABLE"), nullptr);
  // The message carries both the path and the open error, which tells a wrong path from a file
  // that opened but held no line in the expected form. In the second case the error text is empty.
  ASSERT_TRUE(table().interfaces.count("ICoreWebView2"))
      << "no interfaces read from " << std::getenv("KELVO_WEBVIEW2_ABI_TABLE") << " "
      << table().open_error;
  // IUnknown takes slots 0 to 2, get_Settings and get_Source follow in 3 and 4, so Navigate must
  // be in 5. The number is written out here to show that the slot column was read and not some
  // other number.
  EXPECT_EQ(table().interfaces.at("ICoreWebView2").methods.at("Navigate").slot, 5);
  // The two are those that LoaderExportsHaveTheTablesNamesAndParameters looks up by name. An
  // export added to the table makes this fail until it is dealt with here.
  EXPECT_EQ(table().exports.size(), 2u);
}

// Goes from the row to the table's interface, then to its method, and compares slot and parameter
// count. A slot that is off by one would make the program call a neighbouring method of the engine
// with the wrong arguments, which the compiler cannot notice. An ASSERT ends the test at the first
// row the table does not know; a failed EXPECT lets the remaining rows be checked too.
TEST(WebView2Abi, EveryCalledMethodSitsInTheTablesSlot) {
  for (const auto& row : called_methods()) {
    // The rows share the same source lines, so without the trace a failure would not say which
    // method it belongs to.
    SCOPED_TRACE(row.interface_name + "::" + row.method);
    const auto found = table().interfaces.find(row.interface_name);
    ASSERT_NE(found, table().interfaces.end());
    const auto method = found->second.methods.find(row.method);
    ASSERT_NE(method, found->second.methods.end());
    // A slot beyond the probe's vtable would jump into nothing.
    ASSERT_LT(method->second.slot, static_cast<int>(kProbeSlots)) << "the probe needs more slots";
    // The left side is what the compiler uses for our declaration, the right side what the table
    // says. Since the left side makes a real call, it has to come after the limit check above.
    EXPECT_EQ(row.measure(), method->second.slot);
    // A differing count would leave the slot right but shift or drop arguments in the call. Their
    // types are not compared, so swapping two parameters of a declaration would not show here.
    EXPECT_EQ(row.parameters, method->second.parameters);
    // This concerns the table's side; that our declarations return HRESULT is already required by
    // method_row.
    EXPECT_EQ(method->second.returns, "HRESULT");
  }
}

// The probe itself: a wrong slot must show.
TEST(WebView2Abi, ProbeTellsSlotsApart) {
  // The expected numbers are written out instead of read from the table, so the probe is tested on
  // its own: a mistake shared by the table and the headers could not hide behind it.
  EXPECT_EQ(KELVO_METHOD(ICoreWebView2, Navigate).measure(), 5);
  EXPECT_EQ(KELVO_METHOD(ICoreWebView2, AddWebResourceRequestedFilter).measure(), 57);
  // A derived interface goes on counting after its base. IUnknown takes 0 to 2 and the nine get
  // and put pairs of ICoreWebView2Settings take 3 to 20, so in ICoreWebView2Settings2
  // get_UserAgent has 21 and put_UserAgent 22.
  EXPECT_EQ(KELVO_METHOD(ICoreWebView2Settings2, put_UserAgent).measure(), 22);
}

// Our handler objects: the engine calls slot 3 with the table's arguments; the function given
// to make_handler must be what runs.
template <class Handler, class... Args>
void expect_invoke_in_slot_three(Args... args) {
  // Set by the lambda through a reference. This is in order because the call below happens
  // directly, while this function is still running.
  bool called = false;
  // The generic parameter pack lets one lambda serve handlers with quite different arguments. It
  // ignores them, so what is shown is that the function runs and its result comes back, not which
  // values it received.
  auto handler = make_handler<Handler>([&](auto...) {
    called = true;
    // S_FALSE and not S_OK, because a handler that dropped the function's result and returned a
    // plain zero would otherwise pass.
    return S_FALSE;
  });
  using Slot = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  // Reads the object as the engine does: its first pointer is the address of the vtable. Calling
  // through handler->Invoke would use the compiler's own idea of the slot and so prove less.
  void* const* vtable = *reinterpret_cast<void* const* const*>(handler.get());
  // Slots 0 to 2 belong to QueryInterface, AddRef and Release, so a handler's one own method is in
  // slot 3. The object is passed explicitly as the first argument, in the place where a COM method
  // expects it.
  const HRESULT result = reinterpret_cast<Slot>(vtable[3])(handler.get(), args...);
  EXPECT_TRUE(called);
  EXPECT_EQ(result, S_FALSE);
}

// Covers the handler interfaces one by one. The argument types are given here by hand and shape
// the call, so a null pointer has to be cast to the right type; a bare nullptr would make Args
// deduce std::nullptr_t. The pointers may be null because the test's function does not look at
// them.
TEST(WebView2Abi, HandlerObjectsRunTheirFunctionFromSlotThree) {
  // Handlers that report the end of an asynchronous call receive a result code and then the object
  // created.
  expect_invoke_in_slot_three<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      S_OK, static_cast<ICoreWebView2Environment*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      S_OK, static_cast<ICoreWebView2Controller*>(nullptr));
  // Event handlers receive the sender and then the event's arguments, with no result code in
  // front.
  expect_invoke_in_slot_three<ICoreWebView2NavigationStartingEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2NavigationStartingEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2NavigationCompletedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2WebMessageReceivedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2WebResourceRequestedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2NewWindowRequestedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2ScriptDialogOpeningEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2ProcessFailedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2ProcessFailedEventArgs*>(nullptr));
  // The sender of this event is the controller and not the web view, since
  // add_AcceleratorKeyPressed belongs to ICoreWebView2Controller.
  expect_invoke_in_slot_three<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      static_cast<ICoreWebView2Controller*>(nullptr),
      static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2ContextMenuRequestedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2PermissionRequestedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2PermissionRequestedEventArgs*>(nullptr));
  // The literal is passed by value and so decays to const wchar_t*, the type of an LPCWSTR
  // parameter; no cast is needed. The text itself has no influence on the test.
  expect_invoke_in_slot_three<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      S_OK, L"1");
  expect_invoke_in_slot_three<ICoreWebView2ExecuteScriptCompletedHandler>(S_OK, L"null");
  expect_invoke_in_slot_three<ICoreWebView2DownloadStartingEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2DownloadStartingEventArgs*>(nullptr));
  // Here the sender is the download operation, and the event has no argument type of its own, so a
  // plain IUnknown takes its place.
  expect_invoke_in_slot_three<ICoreWebView2StateChangedEventHandler>(
      static_cast<ICoreWebView2DownloadOperation*>(nullptr), static_cast<IUnknown*>(nullptr));
  expect_invoke_in_slot_three<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(S_OK, L"{}");
  expect_invoke_in_slot_three<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
      static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>(nullptr));
}

// The engine may ask a handler for its interfaces and keep it beyond the call it was passed to, so
// QueryInterface and the reference count have to be right as well as Invoke.
TEST(WebView2Abi, HandlerObjectsAnswerTheirIidAndCountReferences) {
  // The handler is not invoked in this test, so it can do without a function.
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(nullptr);
  EXPECT_TRUE(handler.query<ICoreWebView2ExecuteScriptCompletedHandler>());
  EXPECT_TRUE(handler.query<IUnknown>());
  // Both handlers take a result code and a text, so they have the same shape and differ by IID
  // alone. An object that answered yes to whatever it was asked would be caught here.
  EXPECT_FALSE(handler.query<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>());
  handler->AddRef();
  // The remaining 1 is the reference that `handler` itself holds. The count also covers the
  // queries above: if one of them had kept its reference, the result would be higher.
  EXPECT_EQ(handler->Release(), 1u);
}

// The options object is ours too; the engine reads it through the table's slots.
TEST(WebView2Abi, EnvironmentOptionsAnswerThroughTheTablesSlots) {
  // Four settings that differ from one another, so a getter placed in a neighbour's slot returns a
  // visibly wrong text. The last one is true because the test starts `allow` at FALSE.
  auto options = make_environment_options({L"--flag", L"de-DE", L"120.0", true});
  // The getters are reached by position, as an engine built from other headers would reach them;
  // calls through our own declaration could agree with a wrong order in it.
  void* const* vtable = *reinterpret_cast<void* const* const*>(options.get());
  using Get = HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*);
  using GetBool = HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*);
  const auto& slots = table().interfaces.at("ICoreWebView2EnvironmentOptions").methods;
  // Serves the three text getters, which share one signature. The slot number comes from the
  // table, and at() throws for a name the table lacks, which fails the test.
  const auto read = [&](const char* method) {
    // Starts as null so that a getter which reports success without writing a value gives "(null)"
    // in the comparison, not an undefined pointer.
    LPWSTR value = nullptr;
    EXPECT_EQ(reinterpret_cast<Get>(vtable[slots.at(method).slot])(options.get(), &value), S_OK);
    std::wstring text = value != nullptr ? value : L"(null)";
    // By COM convention the caller frees a returned string, so it is copied into `text` first.
    // CoTaskMemFree accepts null, so no check is needed when nothing was returned.
    CoTaskMemFree(value);
    return text;
  };
  EXPECT_EQ(read("get_AdditionalBrowserArguments"), L"--flag");
  EXPECT_EQ(read("get_Language"), L"de-DE");
  EXPECT_EQ(read("get_TargetCompatibleBrowserVersion"), L"120.0");
  // Starts opposite to the expected value, so a getter that leaves the variable alone fails the
  // last check.
  BOOL allow = FALSE;
  EXPECT_EQ(reinterpret_cast<GetBool>(
                vtable[slots.at("get_AllowSingleSignOnUsingOSPrimaryAccount").slot])(options.get(),
                                                                                     &allow),
            S_OK);
  EXPECT_TRUE(allow);
}

// What our headers declare about one interface, ready to be compared with the table's entry of the
// same name.
struct InterfaceRow {
  std::string name;
  std::string base;
  GUID iid;
};

template <class Interface, class Base>
InterfaceRow interface_row(const char* name, const char* base) {
  // Checks at compile time that the base named in the row is a base in our headers. Indirect bases
  // pass too: ICoreWebView2_4 with ICoreWebView2 would compile. It is the later comparison with
  // the table's base that demands the nearest one, here ICoreWebView2_3.
  static_assert(std::is_base_of_v<Base, Interface>);
  // An interface without a kIid of its own would silently take its base's through inheritance; the
  // comparison with the table then fails, because the two have different IIDs.
  return {name, base, Interface::kIid};
}

// Uses each name both as a type and as text, so the row's strings cannot disagree with the types
// that were checked.
#define KELVO_INTERFACE(interface, base) interface_row<interface, base>(#interface, #base)

// Writes the IID as read_table() stores it, in upper case and without braces. The first two bytes
// of Data4 form the fourth group and the other six the last. For IUnknown that gives
// 00000000-0000-0000-C000-000000000046. The text has 32 digits and 4 hyphens, so with its
// terminator it needs 37 of the 40 characters.
std::string iid_text(const GUID& iid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return text;
}

TEST(WebView2Abi, EveryDeclaredInterfaceHasTheTablesIidAndBase) {
  // The chain from ICoreWebView2 to ICoreWebView2_11 is listed without a gap, also for versions
  // whose own methods are not called. Each link adds its methods to the vtable, so one missing or
  // wrongly based link would move the slots of the versions after it.
  const std::vector<InterfaceRow> rows = {
      KELVO_INTERFACE(ICoreWebView2Environment, IUnknown),
      KELVO_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown),
      KELVO_INTERFACE(ICoreWebView2Controller, IUnknown),
      KELVO_INTERFACE(ICoreWebView2Controller2, ICoreWebView2Controller),
      KELVO_INTERFACE(ICoreWebView2, IUnknown),
      KELVO_INTERFACE(ICoreWebView2_2, ICoreWebView2),
      KELVO_INTERFACE(ICoreWebView2_3, ICoreWebView2_2),
      KELVO_INTERFACE(ICoreWebView2_4, ICoreWebView2_3),
      KELVO_INTERFACE(ICoreWebView2_5, ICoreWebView2_4),
      KELVO_INTERFACE(ICoreWebView2_6, ICoreWebView2_5),
      KELVO_INTERFACE(ICoreWebView2_7, ICoreWebView2_6),
      KELVO_INTERFACE(ICoreWebView2_8, ICoreWebView2_7),
      KELVO_INTERFACE(ICoreWebView2_9, ICoreWebView2_8),
      KELVO_INTERFACE(ICoreWebView2_10, ICoreWebView2_9),
      KELVO_INTERFACE(ICoreWebView2_11, ICoreWebView2_10),
      KELVO_INTERFACE(ICoreWebView2Settings, IUnknown),
      KELVO_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings),
      KELVO_INTERFACE(ICoreWebView2Deferral, IUnknown),
      KELVO_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator, IUnknown),
      KELVO_INTERFACE(ICoreWebView2HttpRequestHeaders, IUnknown),
      KELVO_INTERFACE(ICoreWebView2HttpResponseHeaders, IUnknown),
      KELVO_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown),
      KELVO_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown),
      KELVO_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NavigationCompletedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NavigationCompletedEventArgs2,
                      ICoreWebView2NavigationCompletedEventArgs),
      KELVO_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ScriptDialogOpeningEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ScriptDialogOpeningEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs),
      KELVO_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown),
      // The context menu.
      KELVO_INTERFACE(ICoreWebView2ContextMenuRequestedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ContextMenuRequestedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ContextMenuItemCollection, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ContextMenuItem, IUnknown),
      KELVO_INTERFACE(ICoreWebView2ContextMenuTarget, IUnknown),
      // The browser keys.
      KELVO_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2PermissionRequestedEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2PermissionRequestedEventArgs2,
                      ICoreWebView2PermissionRequestedEventArgs),
      KELVO_INTERFACE(ICoreWebView2PermissionRequestedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DownloadStartingEventArgs, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DownloadOperation, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DownloadStartingEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2StateChangedEventHandler, IUnknown),
      // The DevTools protocol.
      KELVO_INTERFACE(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DevToolsProtocolEventReceiver, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, IUnknown),
      KELVO_INTERFACE(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, IUnknown),
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = table().interfaces.find(row.name);
    ASSERT_NE(found, table().interfaces.end());
    // A wrong IID would make QueryInterface refuse the interface or return another one, and the
    // calls after it would then go to the wrong methods.
    EXPECT_EQ(iid_text(row.iid), found->second.iid);
    // The base decides at which slot an interface's own methods begin, so it is compared as well
    // as the IID.
    EXPECT_EQ(row.base, found->second.base);
  }
}

// `type` and `value` are the keys for the table's two nested maps; `declared` is the number our
// header gives the enumerator.
struct EnumRow {
  std::string type;
  std::string value;
  int declared;
};

// Joins the two words with an underscore to reach the enumerator: COREWEBVIEW2_KEY_EVENT_KIND and
// KEY_UP give COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP. The table lists the value without the type's
// prefix, which is why the two are also kept as separate strings. Operands of # and ## are not
// macro-expanded, so a value name that happens to be a macro is still used as written.
#define KELVO_ENUM(type, value)   \
  EnumRow {                       \
#type, #value, type##_##value \
  }

// Checks in two directions: the loop shows that each listed enumerator has the table's number, and
// the counts after it show that the table has no value beyond the listed ones.
TEST(WebView2Abi, EnumerationsHaveTheTablesValues) {
  const std::vector<EnumRow> rows = {
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, ALL),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, DOCUMENT),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, STYLESHEET),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, IMAGE),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, MEDIA),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, FONT),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, SCRIPT),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, XML_HTTP_REQUEST),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, FETCH),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, TEXT_TRACK),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, EVENT_SOURCE),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, WEBSOCKET),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, MANIFEST),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, SIGNED_EXCHANGE),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, PING),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, CSP_VIOLATION_REPORT),
      KELVO_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, OTHER),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, UNKNOWN),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CERTIFICATE_COMMON_NAME_IS_INCORRECT),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CERTIFICATE_EXPIRED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CLIENT_CERTIFICATE_CONTAINS_ERRORS),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CERTIFICATE_REVOKED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CERTIFICATE_IS_INVALID),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, SERVER_UNREACHABLE),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, TIMEOUT),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, ERROR_HTTP_INVALID_SERVER_RESPONSE),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CONNECTION_ABORTED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CONNECTION_RESET),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, DISCONNECTED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, CANNOT_CONNECT),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, HOST_NAME_NOT_RESOLVED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, OPERATION_CANCELED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, REDIRECT_FAILED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, UNEXPECTED_ERROR),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, VALID_AUTHENTICATION_CREDENTIALS_REQUIRED),
      KELVO_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, VALID_PROXY_AUTHENTICATION_REQUIRED),
      KELVO_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON, PROGRAMMATIC),
      KELVO_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON, NEXT),
      KELVO_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON, PREVIOUS),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, BROWSER_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, RENDER_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, RENDER_PROCESS_UNRESPONSIVE),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, FRAME_RENDER_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, UTILITY_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, SANDBOX_HELPER_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, GPU_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, PPAPI_PLUGIN_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, PPAPI_BROKER_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, UNKNOWN_PROCESS_EXITED),
      KELVO_ENUM(COREWEBVIEW2_SCRIPT_DIALOG_KIND, ALERT),
      KELVO_ENUM(COREWEBVIEW2_SCRIPT_DIALOG_KIND, CONFIRM),
      KELVO_ENUM(COREWEBVIEW2_SCRIPT_DIALOG_KIND, PROMPT),
      KELVO_ENUM(COREWEBVIEW2_SCRIPT_DIALOG_KIND, BEFOREUNLOAD),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, UNEXPECTED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, UNRESPONSIVE),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, TERMINATED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, CRASHED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, LAUNCH_FAILED),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, OUT_OF_MEMORY),
      KELVO_ENUM(COREWEBVIEW2_PROCESS_FAILED_REASON, PROFILE_DELETED),
      // The context menu.
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, COMMAND),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, CHECK_BOX),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, RADIO),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, SEPARATOR),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, SUBMENU),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, PAGE),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, IMAGE),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, SELECTED_TEXT),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, AUDIO),
      KELVO_ENUM(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, VIDEO),
      // The browser keys.
      KELVO_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, KEY_DOWN),
      KELVO_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, KEY_UP),
      KELVO_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, SYSTEM_KEY_DOWN),
      KELVO_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, SYSTEM_KEY_UP),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, UNKNOWN_PERMISSION),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, MICROPHONE),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, CAMERA),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, GEOLOCATION),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, NOTIFICATIONS),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, OTHER_SENSORS),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, CLIPBOARD_READ),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, MULTIPLE_AUTOMATIC_DOWNLOADS),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, FILE_READ_WRITE),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, AUTOPLAY),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, LOCAL_FONTS),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, MIDI_SYSTEM_EXCLUSIVE_MESSAGES),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_KIND, WINDOW_MANAGEMENT),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_STATE, DEFAULT),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_STATE, ALLOW),
      KELVO_ENUM(COREWEBVIEW2_PERMISSION_STATE, DENY),
      KELVO_ENUM(COREWEBVIEW2_DOWNLOAD_STATE, IN_PROGRESS),
      KELVO_ENUM(COREWEBVIEW2_DOWNLOAD_STATE, INTERRUPTED),
      KELVO_ENUM(COREWEBVIEW2_DOWNLOAD_STATE, COMPLETED),
  };
  // Counts rows and not distinct values, so a value must be listed once. Listed twice, it would
  // make the total too high, or hide another value that is missing.
  std::map<std::string, std::size_t> declared_per_type;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type + "_" + row.value);
    ++declared_per_type[row.type];
    // The table is const, so the lookups use find() and not operator[], which would add missing
    // entries.
    const auto type = table().enums.find(row.type);
    ASSERT_NE(type, table().enums.end());
    const auto value = type->second.find(row.value);
    ASSERT_NE(value, type->second.end());
    EXPECT_EQ(row.declared, value->second);
  }
  // These enumerations are declared whole: no value of the table is missing.
  for (const auto& [type, count] : declared_per_type)
    EXPECT_EQ(count, table().enums.at(type).size()) << type;
  // An enumeration crosses the interface as a plain integer, also through pointers in getters, so
  // its size has to equal that of an int or the engine would write more or less than our variable
  // holds.
  EXPECT_EQ(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT), sizeof(int));
}

// The structure crosses the interface as raw memory, so the order of its members matters as much
// as their names. The names and their order in the table are checked first, then the offsets in
// our declaration against that same order.
TEST(WebView2Abi, ColourMembersFollowTheTablesOrder) {
  const std::vector<std::string> order = {"A", "R", "G", "B"};
  EXPECT_EQ(table().structs.at("COREWEBVIEW2_COLOR"), order);
  // Four members of one byte each lie side by side without padding, at 0, 1, 2 and 3, which makes
  // a size of 4. Two exchanged members would compile and run but mix up the colour channels.
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, R), 1u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, G), 2u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
}

// The same two steps as for the colour: first the order in the table, then the layout our header
// produces.
TEST(WebView2Abi, PhysicalKeyStatusMembersFollowTheTablesOrder) {
  const std::vector<std::string> order = {"RepeatCount",   "ScanCode",   "IsExtendedKey",
                                          "IsMenuKeyDown", "WasKeyDown", "IsKeyReleased"};
  EXPECT_EQ(table().structs.at("COREWEBVIEW2_PHYSICAL_KEY_STATUS"), order);
  // UINT32 and BOOL both take four bytes, so the six members lie at multiples of 4 and end at 24.
  // Declaring a flag as the one-byte C++ bool would move the members after it, and these offsets
  // would show that.
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, RepeatCount), 0u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, ScanCode), 4u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, IsExtendedKey), 8u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, IsMenuKeyDown), 12u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, WasKeyDown), 16u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_PHYSICAL_KEY_STATUS, IsKeyReleased), 20u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS), 24u);
}

// Uses the pointer's type alone: the parameter list is deduced and counted, and the function is
// not called. A null pointer is therefore enough as an argument.
template <class... Args>
int parameter_count(HRESULT(STDAPICALLTYPE*)(Args...)) {
  return static_cast<int>(sizeof...(Args));
}

TEST(WebView2Abi, LoaderExportsHaveTheTablesNamesAndParameters) {
  // The lookup uses the same name constants the headers provide, so a spelling that differs from
  // the table's is caught here and not when the loader is searched for it. These two checks end
  // the test if they fail, which keeps the at() calls below from throwing.
  ASSERT_TRUE(table().exports.count(kCreateEnvironmentExport));
  ASSERT_TRUE(table().exports.count(kBrowserVersionExport));
  // The empty braces create a null pointer of the declared function type, which is all
  // parameter_count() needs; the loader does not have to be present for this test.
  EXPECT_EQ(parameter_count(CreateCoreWebView2EnvironmentWithOptionsFunction{}),
            table().exports.at(kCreateEnvironmentExport));
  EXPECT_EQ(parameter_count(GetAvailableCoreWebView2BrowserVersionStringFunction{}),
            table().exports.at(kBrowserVersionExport));
}

}  // namespace
}  // namespace kelvo::webview2
