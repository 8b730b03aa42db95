# Runs with `cmake -DSOURCE_DIR=<source> -P`: the checks of the build's values, for values a
# maker might pass.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/src/config/build_values.cmake)

string(REPEAT "A" 150 key_body)
set(key "${key_body}==")  # 152 characters of base64

set(failures "")
# kelvo_expect(<expected problem, a regular expression, or "" for none> <values...>)
function(kelvo_expect expected hub_url app_id version bundle_type pubkey)
  kelvo_build_value_problem(problem "${hub_url}" "${app_id}" "${version}" "${bundle_type}"
                            "${pubkey}")
  set(met FALSE)
  if(expected STREQUAL "" AND problem STREQUAL "")
    set(met TRUE)
  elseif(NOT expected STREQUAL "" AND problem MATCHES "${expected}")
    set(met TRUE)
  endif()
  if(NOT met)
    set(failures "${failures}\n  ${hub_url} ${app_id} ${version} '${bundle_type}': got '${problem}'"
        PARENT_SCOPE)
  endif()
endfunction()

# Values that are good.
kelvo_expect("" https://localhost:47443 de.kelvo.hub 0.2.11 "" "${key}")
kelvo_expect("" https://hub.example.de de.kelvo.hub 0.2.12 deb "${key}")
kelvo_expect("" "https://[::1]:8443" de.kelvo-test.hub 1.0.0-beta.1+build.5 nsis "${key}")
kelvo_expect("" https://hub.example.de com.example.hub 10.20.30-rc.0 msi "${key}")

# The hub address must be an https origin, nothing more.
kelvo_expect("^KELVO_HUB_URL 'http://hub.example.de' must be an https origin without a path"
             http://hub.example.de de.kelvo.hub 0.2.11 "" "${key}")
kelvo_expect("^KELVO_HUB_URL" https://hub.example.de/ de.kelvo.hub 0.2.11 "" "${key}")
kelvo_expect("^KELVO_HUB_URL" https://hub.example.de/hub de.kelvo.hub 0.2.11 "" "${key}")
kelvo_expect("^KELVO_HUB_URL" https://hub.example.de:port de.kelvo.hub 0.2.11 "" "${key}")
kelvo_expect("^KELVO_HUB_URL" "https://user@hub.example.de" de.kelvo.hub 0.2.11 "" "${key}")

# SemVer 2.0.
kelvo_expect("^KELVO_VERSION '0.02.11' is not a semantic version"
             https://hub.example.de de.kelvo.hub 0.02.11 "" "${key}")
kelvo_expect("^KELVO_VERSION" https://hub.example.de de.kelvo.hub 0.2 "" "${key}")
kelvo_expect("^KELVO_VERSION" https://hub.example.de de.kelvo.hub 1.2.3-01 "" "${key}")
kelvo_expect("^KELVO_VERSION" https://hub.example.de de.kelvo.hub v1.2.3 "" "${key}")

# The identifier names folders and the single-instance lock.
kelvo_expect("^KELVO_APP_ID 'kelvo' must be a reverse-domain name"
             https://hub.example.de kelvo 0.2.11 "" "${key}")
kelvo_expect("^KELVO_APP_ID" https://hub.example.de de.kelvo/hub 0.2.11 "" "${key}")
kelvo_expect("^KELVO_APP_ID" https://hub.example.de ../hub 0.2.11 "" "${key}")

kelvo_expect("^KELVO_BUNDLE_TYPE 'zip' must be empty or one of: deb;rpm;appimage;msi;nsis$"
             https://hub.example.de de.kelvo.hub 0.2.11 zip "${key}")

# The whole minisign public key file, in base64.
kelvo_expect("got 151 characters" https://hub.example.de de.kelvo.hub 0.2.11 "" "${key_body}=")
kelvo_expect("got 152 characters"
             https://hub.example.de de.kelvo.hub 0.2.11 "" "${key_body}-=")

if(failures)
  message(FATAL_ERROR "build value checks that did not hold:${failures}")
endif()
message(STATUS "every build value check held")
