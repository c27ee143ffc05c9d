# Every value the program compiles in that is ours to choose, with its default.
# A release build overrides them on the cmake command line (-DNAME=value).

set(VELMORA_APP_ID "com.solvaren.velmoraia" CACHE STRING
    "Application identifier: names the single-instance objects and the config and data folders")
set(VELMORA_WORKSPACE_HOST "workspace.velmora-ia.com.br" CACHE STRING
    "Host name of the Workspace server")
set(VELMORA_GITHUB_HOST "github.com" CACHE STRING "GitHub's web host (sign-in)")
set(VELMORA_GOOGLE_HOST "accounts.google.com" CACHE STRING "Google's account sign-in host")
set(VELMORA_DISCORD_HOST "discord.com" CACHE STRING "Discord's web host (sign-in)")
set(VELMORA_AUTH_SERVICE_DOMAIN "supabase.co" CACHE STRING
    "Domain of the hosted authentication service; every subdomain of it stays in the window")
set(VELMORA_LOCAL_HOST "velmora-ia.localhost" CACHE STRING
    "Host of the local origin that serves the start page; must name no real server")
# The default is the development key of tests/fixtures/update-dev-key: minisign's
# two-line public key text, Base64-encoded as one string.
set(VELMORA_DEV_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDAxMkFFQTRCRTNCMTM0RgpSV1JQRXp1K3BLNFMwR1dqMkNaK3dpWlF1NFV4VnhSK0ltVDJ4UXVReldmbUdoUW8zK0ZFODROQQo=")
set(VELMORA_UPDATE_PUBKEY "${VELMORA_DEV_UPDATE_PUBKEY}"
    CACHE STRING "Update signing public key (Base64 of the minisign .pub file)")

# Fixed by the product, not settings; kept here so every generated file uses one value.
set(VELMORA_PRODUCT_NAME "VELMORA IA")
# The start page's background, as red, green and blue in hexadecimal. The page
# paints it, and both windows show it behind their web view while the start
# page is being painted, so that the window never flashes white.
set(VELMORA_START_PAGE_BACKGROUND "0a0a0a")
if(NOT VELMORA_START_PAGE_BACKGROUND MATCHES "^([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])$")
  message(FATAL_ERROR "The start page's background \"${VELMORA_START_PAGE_BACKGROUND}\" is not "
                      "six lower-case hexadecimal digits")
endif()
set(VELMORA_START_PAGE_BACKGROUND_RED "0x${CMAKE_MATCH_1}")
set(VELMORA_START_PAGE_BACKGROUND_GREEN "0x${CMAKE_MATCH_2}")
set(VELMORA_START_PAGE_BACKGROUND_BLUE "0x${CMAKE_MATCH_3}")
# The version is project()'s; a release of another version (or a pre-release,
# which project() cannot hold) sets VELMORA_VERSION_OVERRIDE instead.
set(VELMORA_VERSION_OVERRIDE "" CACHE STRING
    "Version to build instead of project()'s (Semantic Versioning), for releases")
if(VELMORA_VERSION_OVERRIDE)
  set(VELMORA_VERSION "${VELMORA_VERSION_OVERRIDE}")
else()
  set(VELMORA_VERSION "${PROJECT_VERSION}")
endif()
# Windows shows a program's version from the numbers of its version resource,
# not from its text, so they follow the version that is built: its major,
# minor and patch numbers (a pre-release or build part has no place there,
# and the fourth number stays 0). The version is checked here as the release
# command checks it, so that a bad one stops the build instead of the
# program's start; each number is a 16-bit field, so a larger one stops it
# too instead of showing a wrapped number.
set(_velmora_number "(0|[1-9][0-9]*)")
if(NOT VELMORA_VERSION MATCHES "^${_velmora_number}\\.${_velmora_number}\\.${_velmora_number}(.*)$")
  message(FATAL_ERROR "The version \"${VELMORA_VERSION}\" is not a Semantic Versioning version "
                      "(MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD])")
endif()
set(VELMORA_VERSION_MAJOR "${CMAKE_MATCH_1}")
set(VELMORA_VERSION_MINOR "${CMAKE_MATCH_2}")
set(VELMORA_VERSION_PATCH "${CMAKE_MATCH_3}")
set(_velmora_version_rest "${CMAKE_MATCH_4}")
set(_velmora_identifier "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
if(NOT "${_velmora_version_rest}" MATCHES
   "^(-${_velmora_identifier}(\\.${_velmora_identifier})*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?$")
  message(FATAL_ERROR "The version \"${VELMORA_VERSION}\" is not a Semantic Versioning version "
                      "(MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD])")
endif()
foreach(_velmora_part MAJOR MINOR PATCH)
  string(LENGTH "${VELMORA_VERSION_${_velmora_part}}" _velmora_digits)
  if(_velmora_digits GREATER 5 OR VELMORA_VERSION_${_velmora_part} GREATER 65535)
    message(FATAL_ERROR "The version \"${VELMORA_VERSION}\" has a number above 65535, which "
                        "Windows's version resource cannot hold")
  endif()
endforeach()
set(VELMORA_LOCAL_SCHEME "velmora-ia")
# What differs between the web engines: the scheme the local origin is served
# under (WebView2 answers plain http for the local host itself; WebKitGTK
# serves the custom scheme) and the location protocol of the engine's own
# error page (WebView2's chrome-error:, WebKitGTK's about: document).
if(WIN32)
  set(VELMORA_LOCAL_ORIGIN_SCHEME "http")
  set(VELMORA_ERROR_PAGE_PROTOCOL "chrome-error:")
else()
  set(VELMORA_LOCAL_ORIGIN_SCHEME "${VELMORA_LOCAL_SCHEME}")
  set(VELMORA_ERROR_PAGE_PROTOCOL "about:")
endif()
