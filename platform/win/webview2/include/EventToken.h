// The SDK's MIDL output includes this header by the name Microsoft's headers
// use; mingw-w64 ships it in lower case.
#include <eventtoken.h>
