#include "bridge/bridge_script.h"

#include "base/json_string.h"
#include "config/platform_table.h"

namespace kelvo {
namespace {

// Placeholders: @LABEL@, @FILE_SRC_FORM@, @KEY@, @SEP@, @DELIMITER@ (each a JSON string).
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  try {
    Object.defineProperty(window, 'isShell', { value: true });
  } catch (e) {}
  if (!window.__SHELL_INTERNALS__) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: {} });
  }
  const internals = window.__SHELL_INTERNALS__;
  Object.defineProperty(internals, 'metadata', {
    value: { currentWindow: { label: @LABEL@ }, currentWebview: { label: @LABEL@ } }
  });
})();
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(internals, '__SHELL_PATTERN__', { value: deepFreeze({ pattern: 'brownfield' }) });

  const pattern = internals.__SHELL_PATTERN__.pattern;
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(function (message) {
      if (pattern === 'brownfield') {
        internals.postMessage(message);
      } else {
        console.error('unknown bridge pattern ' + pattern + ': the call is not sent');
      }
    })
  });

  const callbacks = new Map();
  function transformCallback(callback, once) {
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('[Kelvo Hub] no callback with id ' + id +
          '; the page may have been reloaded while a call was running');
    }
  }
  function convertFileSrc(filePath, protocol = 'asset') {
    return @FILE_SRC_FORM@.replace('{}', protocol) + encodeURIComponent(filePath);
  }

  const queue = [];
  let polling = false;
  function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        resolve(result);
        callbacks.delete(error);
      }, true);
      const error = transformCallback(function (failure) {
        reject(failure);
        callbacks.delete(callback);
      }, true);
      const send = function () {
        internals.ipc({ cmd, callback, error, payload, options });
      };
      if (internals.ipc) {
        send();
        return;
      }
      queue.push(send);
      if (polling) return;
      polling = true;
      const timer = setInterval(function () {
        if (!internals.ipc) return;
        clearInterval(timer);
        for (const queued of queue.splice(0)) queued();
      }, 50);
    });
  }

  const members = { convertFileSrc, transformCallback, unregisterCallback, runCallback, callbacks, invoke, plugins: {} };
  for (const name of Object.keys(members)) {
    Object.defineProperty(internals, name, { value: members[name] });
  }

  Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
    value: {
      unregisterListener: function (event, eventId) {
        internals.unregisterCallback(eventId);
      }
    }
  });
})();
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const invokeKey = @KEY@;
  const channelFetch = 'plugin:__SHELL_CHANNEL__|fetch';
  let customProtocolFailed = false;

  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value && typeof value === 'object' && typeof value.__SHELL_TO_IPC_KEY__ === 'function') {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }
  function serialize(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    return { contentType: 'application/json', body: JSON.stringify(payload, replacer) };
  }

  function sendNative(message) {
    const envelope = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: message.payload,
      options: Object.assign({}, message.options, { customProtocolIpcBlocked: customProtocolFailed }),
      __SHELL_INVOKE_KEY__: invokeKey
    };
    window.ipc.postMessage(JSON.stringify(envelope, replacer));
  }

  function postMessage(message) {
    if (customProtocolFailed && message.cmd !== channelFetch) {
      sendNative(message);
      return;
    }
    const { contentType, body } = serialize(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Shell-Callback', String(message.callback));
    headers.set('Shell-Error', String(message.error));
    headers.set('Shell-Invoke-Key', invokeKey);
    fetch(internals.convertFileSrc(message.cmd, 'ipc'), { method: 'POST', body, headers }).then(
      function (response) {
        const target = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        const read = type === 'application/json' ? response.json()
            : type === 'text/plain' ? response.text() : response.arrayBuffer();
        return read.then(function (data) {
          internals.runCallback(target, data);
        }, function (failure) {
          internals.runCallback(message.error, String(failure));
        });
      },
      function () {
        console.warn('[Kelvo Hub] the ipc custom protocol failed; using the native channel instead');
        customProtocolFailed = true;
        sendNative(message);
      });
  }
  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  internals.plugins.path = { sep: @SEP@, delimiter: @DELIMITER@ };

  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);
  function isClickable(element) {
    if (clickableTags.has(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.has(role);
  }
  function isDragRegion(event) {
    for (const element of event.composedPath()) {
      if (!(element instanceof Element)) continue;
      const value = element.getAttribute('data-shell-drag-region');
      if (value === null) {
        if (isClickable(element)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return element === event.target;
    }
    return false;
  }
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    internals.invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                                        : 'plugin:window|start_dragging');
  });

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (text) {
        @NATIVE_CHANNEL@(text);
      }
    })
  });
})();
)JS";

// Puts value in verbatim, so the caller does any quoting. The placeholder must not be empty: find
// would match an empty one at every position and the loop would not end. Text without the
// placeholder stays as it is.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search resumes behind the inserted value, so a value that contains its own placeholder is
  // not expanded again. In x@SEP@y with the three-character value "/" the match is at 1 and the
  // next search starts at 4, on the y.
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view window_label) {
  std::string script(kTemplate);
  replace_all(script, "@LABEL@", encode_json_string(window_label));
  replace_all(script, "@FILE_SRC_FORM@",
              encode_json_string(platform_table().convert_file_src_form));
  replace_all(script, "@SEP@", encode_json_string(platform_table().path_separator));
  replace_all(script, "@DELIMITER@", encode_json_string(platform_table().path_delimiter));
  replace_all(script, "@NATIVE_CHANNEL@", std::string(platform_table().native_channel));
  // Last, so no placeholder can turn up inside the key's text.
  replace_all(script, "@KEY@", encode_json_string(invoke_key));
  return script;
}

}  // namespace kelvo
