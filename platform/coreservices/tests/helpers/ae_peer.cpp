// ae_peer.cpp: the other process of the Apple event tests. Installs its handlers, says
// "ready" on standard output and runs the event loop until it receives 'test'/'quit'.
//
//   ae_peer serve     handlers for class 'test': 'echo' puts the direct object (and the
//                     peer's process ID as 'kpid') into the reply; 'fail' returns -1234 with a
//                     message; 'slow' waits one second first; 'die' ends the process at once
//   ae_peer idle      installs the handlers but never runs the loop (its queue fills up)
//   ae_peer nolisten  installs nothing and waits
// Each event handled is one line "handled <id>" on standard output.
#include <CoreServices/CoreServices.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr OSType kTestClass = PS_FOURCC('t', 'e', 's', 't');
bool quit = false;

OSErr handle(const AppleEvent *event, AppleEvent *reply, SRefCon) {
  OSType id = 0;
  AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &id, sizeof id, nullptr);
  char name[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
  printf("handled %s\n", name);
  fflush(stdout);
  if (id == PS_FOURCC('q', 'u', 'i', 't')) quit = true;
  if (id == PS_FOURCC('d', 'i', 'e', ' ')) _exit(3);
  if (id == PS_FOURCC('s', 'l', 'o', 'w')) sleep(1);
  if (id == PS_FOURCC('f', 'a', 'i', 'l')) {
    AEPutParamPtr(reply, keyErrorString, typeUTF8Text, "it failed", 9);
    return -1234;
  }
  if (reply->descriptorType == typeAppleEvent) {
    AEDesc direct;
    if (AEGetParamDesc(event, keyDirectObject, typeWildCard, &direct) == noErr) {
      AEPutParamDesc(reply, keyDirectObject, &direct);
      AEDisposeDesc(&direct);
    }
    SInt32 pid = getpid();
    AEPutParamPtr(reply, typeKernelProcessID, typeSInt32, &pid, sizeof pid);
  }
  return noErr;
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "serve";
  if (strcmp(mode, "nolisten") != 0) AEInstallEventHandler(kTestClass, typeWildCard, handle, nullptr, false);
  printf("ready\n");
  fflush(stdout);
  if (strcmp(mode, "serve") != 0) {
    for (;;) pause();
  }
  while (!quit) RunCurrentEventLoop(0.2);
  return 0;
}
