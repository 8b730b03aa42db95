# Builds the MSI package with wixl from a folder of its files, then writes again the Upgrade row
# that removes earlier versions (wixl 0.101 drops IncludeMaximum, so a rebuilt package of the same
# version would not replace the installed one), and signs the finished package when asked to.
# Usage: cmake -DWIXL=… -DMSIBUILD=… -DSOURCE=<wxs> -DOUTPUT=<msi> -DFILES=<folder to fill>
#   -DPROGRAM_FILE=… -DACTIONS_DLL=… -DICON_FILE=… [-DWEBVIEW2_LOADER=<file>]
#   [-DWEBVIEW2_BOOTSTRAPPER=<file>]
#   -DPRODUCT_NAME=… -DPUBLISHER=… -DVERSION=<a.b.c> -DAPP_ID=… -DUPGRADE_CODE=<guid>
#   -DWAIT_MILLISECONDS=… -DINFO_URL=… [-DSIGN_SCRIPT=<script that signs a file in place>] -P build_msi.cmake

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${FILES}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

# wixl looks the sources up by the names the package gives them.
file(REMOVE_RECURSE "${FILES}")
file(MAKE_DIRECTORY "${FILES}")
file(COPY_FILE "${PROGRAM_FILE}" "${FILES}/kelvo-hub.exe")
file(COPY_FILE "${ACTIONS_DLL}" "${FILES}/kelvo-installer-actions.dll")
file(COPY_FILE "${ICON_FILE}" "${FILES}/icon.ico")
set(loader_name "")
if(WEBVIEW2_LOADER)
  file(COPY_FILE "${WEBVIEW2_LOADER}" "${FILES}/WebView2Loader.dll")
  set(loader_name WebView2Loader.dll)
endif()
set(bootstrapper_name "")
if(WEBVIEW2_BOOTSTRAPPER)
  file(COPY_FILE "${WEBVIEW2_BOOTSTRAPPER}" "${FILES}/MicrosoftEdgeWebview2Setup.exe")
  set(bootstrapper_name MicrosoftEdgeWebview2Setup.exe)
endif()

set(partial "${OUTPUT}.partial")
file(REMOVE "${partial}")
run("${WIXL}" --arch x64
  -D "ProductName=${PRODUCT_NAME}" -D "Publisher=${PUBLISHER}" -D "Version=${VERSION}"
  -D "AppId=${APP_ID}" -D "UpgradeCode=${UPGRADE_CODE}" -D "WaitMilliseconds=${WAIT_MILLISECONDS}"
  -D "InfoUrl=${INFO_URL}"
  -D "WebView2Loader=${loader_name}" -D "WebView2Bootstrapper=${bootstrapper_name}"
  -o "${partial}" "${SOURCE}")
# 768: minimum and maximum both inclusive.
run("${MSIBUILD}" "${partial}"
  -q "DELETE FROM Upgrade WHERE ActionProperty = 'KELVOEARLIER'"
  -q "INSERT INTO Upgrade (UpgradeCode, VersionMin, VersionMax, Attributes, ActionProperty) VALUES ('{${UPGRADE_CODE}}', '0.0.0', '${VERSION}', 768, 'KELVOEARLIER')")
if(SIGN_SCRIPT)
  run("${SIGN_SCRIPT}" "${partial}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
