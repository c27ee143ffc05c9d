/* Linked against zlib's import library on purpose: the import check must
   refuse the zlib1.dll this program needs. */
#include <stdio.h>
#include <zlib.h>

int main(void) {
  puts(zlibVersion());
  return 0;
}
