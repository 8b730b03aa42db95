#include "platform/win32/win32_script_dialogs.h"

#include <utility>

#include "base/win32/wide_text.h"

namespace kelvo {
namespace {

using namespace webview2;

std::string message_of(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  CoTaskString message;
  if (FAILED(args->get_Message(message.put()))) return {};
  return to_utf8(message.view());
}

std::string default_text_of(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  CoTaskString text;
  if (FAILED(args->get_DefaultText(text.put()))) return {};
  return to_utf8(text.view());
}

// What the window's dialog shows for a dialog of this kind, in the core's words.
PageDialogContent content_for(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                              ICoreWebView2ScriptDialogOpeningEventArgs* args,
                              const WebFeatures& features) {
  const FeatureLabels& labels = features.labels();
  PageDialogContent content;
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
    const Question question = features.leave_question();
    content.title = question.title;
    content.message = question.text;
    content.accept_label = question.accept;
    content.reject_label = question.reject;
    content.enter_accepts = question.enter_accepts;
    return content;
  }
  content.title = labels.page_dialog_title;
  content.message = message_of(args);
  content.accept_label = labels.ok_button;
  if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) content.reject_label = labels.cancel_button;
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
    content.text_field = true;
    content.default_text = default_text_of(args);
  }
  return content;
}

}  // namespace

Win32ScriptDialogs::Win32ScriptDialogs(std::shared_ptr<WebFeatures> features, HWND owner,
                                       Win32DialogTitleBar::Window window)
    : features_(features),
      owner_(owner),
      title_bar_(owner, std::move(features), std::move(window)) {}

Win32ScriptDialogs::~Win32ScriptDialogs() {
  dismiss();
}

void Win32ScriptDialogs::take_dialogs(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (features_ && SUCCEEDED(web_view->get_Settings(settings.put())) && settings)
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
}

void Win32ScriptDialogs::on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  ComPtr<ICoreWebView2Deferral> deferral;
  // Not taken, it is refused: the page goes on.
  if (!features_ || dialog_ || FAILED(args->get_Kind(&kind)) ||
      FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    if (deferral) deferral->Complete();
    return;
  }
  dialog_ =
      Win32PageDialog::show(owner_, content_for(kind, args, *features_),
                            [this](bool accepted, std::string text) { answered(accepted, text); });
  if (!dialog_) {
    deferral->Complete();
    return;
  }
  args_ = ComPtr(args);
  deferral_ = std::move(deferral);
  wants_text_ = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
  title_bar_.show(true);
}

void Win32ScriptDialogs::answered(bool accepted, const std::string& text) {
  if (args_ && accepted) {
    if (wants_text_) args_->put_ResultText(to_wide(text).c_str());
    args_->Accept();
  }
  if (deferral_) deferral_->Complete();
  args_.reset();
  deferral_.reset();
  title_bar_.show(false);
  dialog_.reset();
}

void Win32ScriptDialogs::dismiss() {
  if (dialog_) answered(false, {});
}

void Win32ScriptDialogs::place(const RECT& client) {
  title_bar_.place(client);
}

}  // namespace kelvo
