// Times one opening of a shared module, as the program's launcher opens its
// window shell: with every symbol bound at once, or with function symbols
// bound on their first call. One opening per process, since a second
// opening in the same process finds everything already loaded.
//   module_open MODULE now|lazy
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "now") != 0 && strcmp(argv[2], "lazy") != 0)) {
    fprintf(stderr, "usage: module_open MODULE now|lazy\n");
    return 2;
  }
  const int binding = strcmp(argv[2], "now") == 0 ? RTLD_NOW : RTLD_LAZY;
  struct timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  void* module = dlopen(argv[1], binding | RTLD_LOCAL);
  clock_gettime(CLOCK_MONOTONIC, &after);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  printf("%.1f\n", (double)(after.tv_sec - before.tv_sec) * 1e3 +
                       (double)(after.tv_nsec - before.tv_nsec) / 1e6);
  return 0;
}
