# Development signing key pair (minisign files) and a TLS certificate for the dev hub, made once
# per build tree. The private halves stay in the build tree.

find_program(KELVO_MINISIGN minisign REQUIRED DOC "minisign, for the development signing key")
find_program(KELVO_OPENSSL openssl REQUIRED DOC "openssl, for the development TLS certificate")

# Standard base64 of a file's bytes, on one line.
function(kelvo_base64_file out_var path)
  execute_process(COMMAND ${KELVO_OPENSSL} base64 -A -in ${path}
                  OUTPUT_VARIABLE encoded RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot base64-encode ${path}")
  endif()
  set(${out_var} "${encoded}" PARENT_SCOPE)
endfunction()

function(kelvo_make_dev_keys dir)
  file(MAKE_DIRECTORY ${dir})
  set(pub ${dir}/kelvo-dev.pub)
  set(key ${dir}/kelvo-dev.key)
  if(NOT EXISTS ${pub} OR NOT EXISTS ${key})
    file(REMOVE ${pub} ${key})
    execute_process(COMMAND ${KELVO_MINISIGN} -G -W -p ${pub} -s ${key}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the development key pair: ${err}")
    endif()
    # minisign writes the key id in its comment without leading zeros ("minisign public key
    # <ID>"); the program's key file form names it as 16 upper-case hex digits after
    # "minisign public key: ", two lines of 56 characters, 114 bytes. The id is taken from the
    # key line itself: bytes 2..9, shown as a little-endian number.
    file(STRINGS ${pub} lines)
    list(GET lines 1 key_line)
    file(WRITE ${dir}/key_line.b64 "${key_line}")
    execute_process(COMMAND ${KELVO_OPENSSL} base64 -d -A -in ${dir}/key_line.b64
                    -out ${dir}/key_line.bin RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot decode the development public key ${pub}")
    endif()
    file(READ ${dir}/key_line.bin key_hex HEX)
    file(REMOVE ${dir}/key_line.b64 ${dir}/key_line.bin)
    set(key_id "")
    foreach(byte RANGE 9 2 -1)
      math(EXPR offset "${byte} * 2")
      string(SUBSTRING "${key_hex}" ${offset} 2 pair)
      string(APPEND key_id "${pair}")
    endforeach()
    string(TOUPPER "${key_id}" key_id)
    file(WRITE ${pub} "untrusted comment: minisign public key: ${key_id}\n${key_line}\n")
    message(STATUS "Made the development signing key ${pub}")
  endif()
  file(SIZE ${pub} pub_size)
  if(NOT pub_size EQUAL 114)
    message(FATAL_ERROR "${pub} is ${pub_size} bytes, expected a 114-byte minisign public key "
      "file; remove ${pub} and ${key} and configure again")
  endif()

  set(crt ${dir}/localhost.crt)
  set(crt_key ${dir}/localhost.key)
  if(NOT EXISTS ${crt} OR NOT EXISTS ${crt_key})
    file(REMOVE ${crt} ${crt_key})
    execute_process(
      COMMAND ${KELVO_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
              -keyout ${crt_key} -out ${crt} -days 3650 -subj /CN=localhost
              -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
              -addext "basicConstraints=critical,CA:FALSE"
              -addext "keyUsage=critical,digitalSignature"
              -addext "extendedKeyUsage=serverAuth"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "openssl could not make the development certificate: ${err}")
    endif()
    file(CHMOD ${crt_key} PERMISSIONS OWNER_READ OWNER_WRITE)
    message(STATUS "Made the development TLS certificate ${crt}")
  endif()
endfunction()
