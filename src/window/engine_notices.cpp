/*
 * Builds the German notices for a WebView2 part that is missing; the runtime's text breaks off
 * after "unter" because the download address follows as a separate field.
 */
#include "window/engine_notices.h"

namespace kelvo {

UserNotice runtime_missing_notice() {
  return {"Error",
          "Die WebView2-Runtime von Microsoft Edge fehlt auf diesem Computer. Ohne sie kann das "
          "Programm nicht starten.\n\nSie steht zum Herunterladen bereit unter",
          kRuntimeDownloadPage};
}

UserNotice loader_missing_notice() {
  return {"Error",
          "Die Datei WebView2Loader.dll fehlt im Programmordner. Ohne sie kann das Programm "
          "nicht starten.\n\nBitte das Programm neu installieren.",
          ""};
}

}  // namespace kelvo
