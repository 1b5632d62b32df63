# The release configuration compiled into the program: the release server's
# base address, the release-signing public key and, optionally, the CA that
# alone validates the server. Checked here so a bad value never builds.

set(QUELLMAR_DEMO_DIR ${CMAKE_SOURCE_DIR}/demo)
file(READ ${QUELLMAR_DEMO_DIR}/release-key/demo.pub.b64 _demo_key)
string(STRIP "${_demo_key}" _demo_key)

# The demo CA and server certificate live in a cache outside the source tree,
# made once per machine by demo-tls.sh and shared with the demo server.
execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/demo-tls.sh
                OUTPUT_VARIABLE _demo_tls OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _tls_result)
if(NOT _tls_result EQUAL 0)
  message(FATAL_ERROR "could not make the demo TLS certificates (scripts/demo-tls.sh)")
endif()

set(QUELLMAR_RELEASE_BASE_URL "https://localhost:${QUELLMAR_DEMO_PORT}" CACHE STRING
    "Release server base address: https:// and a host (and port), no trailing slash")
set(QUELLMAR_RELEASE_PUBLIC_KEY "${_demo_key}" CACHE STRING
    "Release-signing public key: the Base64 (152 characters) of a minisign .pub file")
set(QUELLMAR_RELEASE_CA_FILE "${_demo_tls}/ca.pem" CACHE FILEPATH
    "PEM file whose certificates alone validate the release server; empty for the system trust store")

if(NOT QUELLMAR_RELEASE_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR
    "QUELLMAR_RELEASE_BASE_URL must be https:// followed by a host and an optional port, "
    "with no path and no trailing slash; got \"${QUELLMAR_RELEASE_BASE_URL}\"")
endif()

string(LENGTH "${QUELLMAR_RELEASE_PUBLIC_KEY}" _key_length)
if(NOT _key_length EQUAL 152 OR NOT QUELLMAR_RELEASE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR
    "QUELLMAR_RELEASE_PUBLIC_KEY must be the 152-character standard Base64 of a minisign "
    "public-key file (base64 -w0 key.pub); got ${_key_length} characters")
endif()
if(QUELLMAR_RELEASE_PUBLIC_KEY STREQUAL _demo_key)
  message(WARNING
    "The DEMO release key is built in. Such a build trusts releases signed with the demo "
    "secret key in ${QUELLMAR_DEMO_DIR}/release-key, which is public. Set "
    "QUELLMAR_RELEASE_PUBLIC_KEY for a real release.")
endif()

set(QUELLMAR_RELEASE_CA_PEM "")
if(QUELLMAR_RELEASE_CA_FILE)
  if(NOT EXISTS ${QUELLMAR_RELEASE_CA_FILE})
    message(FATAL_ERROR "QUELLMAR_RELEASE_CA_FILE names a missing file: ${QUELLMAR_RELEASE_CA_FILE}")
  endif()
  file(READ ${QUELLMAR_RELEASE_CA_FILE} QUELLMAR_RELEASE_CA_PEM)
  if(NOT QUELLMAR_RELEASE_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "QUELLMAR_RELEASE_CA_FILE holds no PEM certificate: ${QUELLMAR_RELEASE_CA_FILE}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLMAR_RELEASE_CA_FILE})
endif()

configure_file(${CMAKE_SOURCE_DIR}/config/build_config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_config.hpp @ONLY)
