# Warnings are always on; turning them into errors is CI's choice (.ci/run),
# so a newer or older compiler's new warning never stops a user's build.
option(VELMORA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2)
if(VELMORA_WARNINGS_AS_ERRORS)
  target_compile_options(velmora_warnings INTERFACE -Werror)
endif()

option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
