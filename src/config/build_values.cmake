# Checks of the values compiled into the configuration record, so that building the record at
# run time cannot fail on them.
#
# kelvo_build_value_problem(<out> <hub url> <app id> <version> <bundle type> <updater pubkey>)
# sets <out> to the first problem found, or to an empty string when every value is good.
function(kelvo_build_value_problem out hub_url app_id version bundle_type pubkey)
  set(problem "")
  string(LENGTH "${pubkey}" pubkey_length)
  # SemVer 2.0: numbers without leading zeros, optional pre-release and build identifiers.
  set(number "(0|[1-9][0-9]*)")
  set(pre_id "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
  set(bundle_types deb rpm appimage msi nsis)
  if(NOT pubkey_length EQUAL 152 OR NOT pubkey MATCHES "^[A-Za-z0-9+/]+=?=?$")
    string(CONCAT problem "The updater public key must be 152 characters of standard base64 (the "
           "whole minisign .pub file); got ${pubkey_length} characters: '${pubkey}'")
  elseif(NOT version MATCHES
         "^${number}\\.${number}\\.${number}(-${pre_id}(\\.${pre_id})*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?$")
    set(problem "KELVO_VERSION '${version}' is not a semantic version (for example 0.2.11)")
  elseif(NOT hub_url MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$" AND
         NOT hub_url MATCHES "^https://\\[[0-9A-Fa-f:.]+\\](:[0-9]+)?$")
    string(CONCAT problem "KELVO_HUB_URL '${hub_url}' must be an https origin without a path, "
           "for example https://hub.example.de")
  elseif(NOT app_id MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    set(problem "KELVO_APP_ID '${app_id}' must be a reverse-domain name such as de.kelvo.hub")
  elseif(NOT bundle_type STREQUAL "" AND NOT bundle_type IN_LIST bundle_types)
    set(problem "KELVO_BUNDLE_TYPE '${bundle_type}' must be empty or one of: ${bundle_types}")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
