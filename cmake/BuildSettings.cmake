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
# The version is project()'s; a release of another version (or a pre-release,
# which project() cannot hold) sets VELMORA_VERSION_OVERRIDE instead.
set(VELMORA_VERSION_OVERRIDE "" CACHE STRING
    "Version to build instead of project()'s (Semantic Versioning), for releases")
if(VELMORA_VERSION_OVERRIDE)
  set(VELMORA_VERSION "${VELMORA_VERSION_OVERRIDE}")
else()
  set(VELMORA_VERSION "${PROJECT_VERSION}")
endif()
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
