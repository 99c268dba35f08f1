/* fake_app.c: the program of the test application bundles (Fake.app) that the process tests
   start and end: it runs, doing nothing, until it is ended, at most two minutes so that a
   test that fails before it ends its instances leaves nothing behind for long. */
#include <unistd.h>

int main(void) {
  for (int i = 0; i < 1200; ++i) usleep(100 * 1000);
  return 0;
}
