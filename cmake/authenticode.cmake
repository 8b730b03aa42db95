# Authenticode signatures for the Windows files a user installs (the program, the installers'
# action DLL, the NSIS installer and its uninstaller, the MSI package), made with osslsigncode
# and timestamped, so that Windows shows the publisher and the signature outlives the
# certificate.
#
# A maker configures one key: a PKCS#12 file (KELVO_AUTHENTICODE_PKCS12), or a key kept in
# hardware through its PKCS#11 module (KELVO_AUTHENTICODE_PKCS11_MODULE, the key's id or URI in
# KELVO_AUTHENTICODE_PKCS11_KEY and the certificate chain in KELVO_AUTHENTICODE_CERTS); the
# password or PIN is read from KELVO_AUTHENTICODE_PASSWORD_FILE, never from a command line; the
# timestamp comes from the RFC 3161 server KELVO_TIMESTAMP_URL. A dev build without a key makes
# its own test CA with a code-signing and a timestamping certificate (its timestamps are made
# by osslsigncode itself), like its other development keys. Without either, nothing is signed.
#
# Sets KELVO_AUTHENTICODE_SIGN, a script that signs one file in place (empty when nothing is
# signed), and KELVO_AUTHENTICODE_TEST_CA, the dev build's test CA (empty otherwise).

set(KELVO_AUTHENTICODE_PKCS12 "" CACHE FILEPATH
  "PKCS#12 file with the Authenticode code-signing key and its certificate chain")
set(KELVO_AUTHENTICODE_PKCS11_MODULE "" CACHE FILEPATH
  "PKCS#11 module of the token that keeps the Authenticode key")
set(KELVO_AUTHENTICODE_PKCS11_KEY "" CACHE STRING "The Authenticode key's id or URI on the token")
set(KELVO_AUTHENTICODE_CERTS "" CACHE FILEPATH
  "PEM certificate chain of the token's Authenticode key, the code-signing certificate first")
set(KELVO_AUTHENTICODE_PASSWORD_FILE "" CACHE FILEPATH
  "File whose first line is the PKCS#12 password or the token's PIN")
set(KELVO_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the Authenticode signatures")

find_program(KELVO_OSSLSIGNCODE osslsigncode DOC "osslsigncode, for Authenticode signatures")

function(kelvo_authenticode_fail text)
  message(FATAL_ERROR "Authenticode: ${text}")
endfunction()

# The dev build's test CA, code-signing and timestamping certificates, made once per build tree.
function(kelvo_make_authenticode_test_keys dir)
  set(ca ${dir}/test-ca.crt)
  if(EXISTS ${ca} AND EXISTS ${dir}/code-signing-chain.pem AND EXISTS ${dir}/timestamping-chain.pem)
    return()
  endif()
  find_program(KELVO_OPENSSL openssl REQUIRED)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(extensions ${dir}/extensions.cnf)
  file(WRITE ${extensions} "\
[kelvo_code_signing]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[kelvo_timestamping]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
")
  function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      kelvo_authenticode_fail("openssl could not make the test certificates: ${err}")
    endif()
  endfunction()
  run(${KELVO_OPENSSL} req -x509 -newkey rsa:3072 -nodes -days 3650 -keyout ${dir}/test-ca.key
    -out ${ca} -subj "/CN=Kelvo Hub Test CA (development only)"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
  set(serial 1)
  foreach(kind code-signing timestamping)
    string(REPLACE "-" "_" section ${kind})
    math(EXPR serial "${serial} + 1")
    run(${KELVO_OPENSSL} req -new -newkey rsa:3072 -nodes -keyout ${dir}/${kind}.key
      -subj "/CN=Kelvo Hub Test ${kind} (development only)" -out ${dir}/${kind}.csr)
    run(${KELVO_OPENSSL} x509 -req -in ${dir}/${kind}.csr -CA ${ca} -CAkey ${dir}/test-ca.key
      -set_serial ${serial} -days 3650 -extfile ${extensions} -extensions kelvo_${section}
      -out ${dir}/${kind}.crt)
    file(READ ${dir}/${kind}.crt leaf)
    file(READ ${ca} root)
    file(WRITE ${dir}/${kind}-chain.pem "${leaf}${root}")
    file(CHMOD ${dir}/${kind}.key PERMISSIONS OWNER_READ OWNER_WRITE)
  endforeach()
  file(CHMOD ${dir}/test-ca.key PERMISSIONS OWNER_READ OWNER_WRITE)
  message(STATUS "Made the Authenticode test CA and certificates in ${dir}")
endfunction()

# Single-quoted for the shell; a quote inside would end it.
function(kelvo_shell_quote out_var text)
  if(text MATCHES "'")
    kelvo_authenticode_fail("a path or value with a single quote cannot be used: ${text}")
  endif()
  set(${out_var} "'${text}'" PARENT_SCOPE)
endfunction()

function(kelvo_authenticode_setup product_name)
  set(key_options)
  set(test_ca "")
  set(configured_kinds 0)
  if(KELVO_AUTHENTICODE_PKCS12)
    math(EXPR configured_kinds "${configured_kinds} + 1")
    set(key_options -pkcs12 ${KELVO_AUTHENTICODE_PKCS12})
  endif()
  if(KELVO_AUTHENTICODE_PKCS11_MODULE)
    math(EXPR configured_kinds "${configured_kinds} + 1")
    if(NOT KELVO_AUTHENTICODE_PKCS11_KEY OR NOT KELVO_AUTHENTICODE_CERTS)
      kelvo_authenticode_fail("a PKCS#11 module needs KELVO_AUTHENTICODE_PKCS11_KEY and "
        "KELVO_AUTHENTICODE_CERTS")
    endif()
    set(key_options -pkcs11module ${KELVO_AUTHENTICODE_PKCS11_MODULE}
      -key ${KELVO_AUTHENTICODE_PKCS11_KEY} -certs ${KELVO_AUTHENTICODE_CERTS})
  endif()
  if(configured_kinds GREATER 1)
    kelvo_authenticode_fail("configure either KELVO_AUTHENTICODE_PKCS12 or "
      "KELVO_AUTHENTICODE_PKCS11_MODULE, not both")
  endif()
  set(timestamp_options)
  if(configured_kinds EQUAL 1)
    foreach(file ${KELVO_AUTHENTICODE_PKCS12} ${KELVO_AUTHENTICODE_CERTS}
                 ${KELVO_AUTHENTICODE_PASSWORD_FILE})
      if(NOT EXISTS ${file})
        kelvo_authenticode_fail("${file} does not exist")
      endif()
    endforeach()
    if(KELVO_AUTHENTICODE_PASSWORD_FILE)
      list(APPEND key_options -readpass ${KELVO_AUTHENTICODE_PASSWORD_FILE})
    endif()
    # Without a timestamp the signature ends with the certificate.
    if(NOT KELVO_TIMESTAMP_URL)
      kelvo_authenticode_fail("a configured key needs KELVO_TIMESTAMP_URL, the RFC 3161 server "
        "that timestamps its signatures")
    endif()
    set(timestamp_options -ts ${KELVO_TIMESTAMP_URL})
  elseif(KELVO_DEV_TRUST)
    set(dir ${KELVO_DEVKEYS_DIR}/authenticode)
    kelvo_make_authenticode_test_keys(${dir})
    set(key_options -certs ${dir}/code-signing-chain.pem -key ${dir}/code-signing.key)
    set(timestamp_options -TSA-certs ${dir}/timestamping-chain.pem -TSA-key ${dir}/timestamping.key)
    set(test_ca ${dir}/test-ca.crt)
  else()
    message(STATUS "Authenticode: no key configured, the Windows files stay unsigned")
    set(KELVO_AUTHENTICODE_SIGN "" CACHE INTERNAL "")
    set(KELVO_AUTHENTICODE_TEST_CA "" CACHE INTERNAL "")
    return()
  endif()
  if(NOT KELVO_OSSLSIGNCODE)
    kelvo_authenticode_fail("signing needs osslsigncode (Debian's osslsigncode); "
      "scripts/install-deps.sh test installs it")
  endif()
  if(test_ca)
    execute_process(COMMAND ${KELVO_OSSLSIGNCODE} sign --help OUTPUT_VARIABLE help
      ERROR_VARIABLE help)
    # Debian 12's own osslsigncode (2.5) cannot timestamp without a server: the dev build then
    # signs without a timestamp and its test checks the signatures alone, saying so.
    if(NOT help MATCHES "-TSA-certs")
      message(WARNING "${KELVO_OSSLSIGNCODE} cannot make its own timestamps (-TSA-certs, "
        "osslsigncode 2.6 or later): the dev build's Authenticode signatures carry none")
      set(timestamp_options)
    endif()
  endif()

  if(timestamp_options)
    set(KELVO_AUTHENTICODE_TIMESTAMPED ON CACHE INTERNAL "")
  else()
    set(KELVO_AUTHENTICODE_TIMESTAMPED OFF CACHE INTERNAL "")
  endif()
  set(command)
  foreach(word ${KELVO_OSSLSIGNCODE} sign ${key_options} -h sha256 -n ${product_name}
               ${timestamp_options})
    kelvo_shell_quote(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/authenticode-sign.sh)
  file(WRITE ${script}.partial "#!/bin/sh
# Made by the build (cmake/authenticode.cmake): signs one Windows file in place with Authenticode
# and timestamps it. Usage: authenticode-sign.sh <file>
set -eu
rm -f \"$1.signed\"
${command} -in \"$1\" -out \"$1.signed\" >/dev/null
mv -f \"$1.signed\" \"$1\"
")
  # Rewritten only when it changes: the signed files depend on it.
  file(COPY_FILE ${script}.partial ${script} ONLY_IF_DIFFERENT)
  file(REMOVE ${script}.partial)
  file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(KELVO_AUTHENTICODE_SIGN ${script} CACHE INTERNAL "")
  set(KELVO_AUTHENTICODE_TEST_CA "${test_ca}" CACHE INTERNAL "")
endfunction()
