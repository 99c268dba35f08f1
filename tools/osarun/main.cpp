// osarun: compiles and runs scripts of the platform's script language from the command line.
//
//   osarun -e 'source'                 compile and run the text
//   osarun FILE                        run a script file (source text or a stored 'scpt' file)
//   osarun -c 'source' -o FILE.scpt    compile the text and store it
//   osarun -h HANDLER FILE [ARG...]    call a handler of the script with positional arguments
//                                      (integers as integers, anything else as text)
//
// The result is printed as displayed for people. Exit status: 0 success, 1 a script error (its
// message on standard error), 2 bad usage or a file that cannot be read or written.
#include <CoreServices/Processes.h>
#include <OpenScripting/OSA.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fputs("usage: osarun -e SOURCE | FILE | -c SOURCE -o FILE.scpt | -h HANDLER FILE [ARG...]\n", stderr);
  return 2;
}

std::string textOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

bool readFile(const char *path, std::string &out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return !f.bad();
}

class Runner {
public:
  Runner() : k(OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype)) {}
  ~Runner() {
    if (k) CloseComponent(k);
  }
  ComponentInstance k;

  // Reports an outcome: the result on standard output, or the error on standard error.
  int report(OSAError err, OSAID result) {
    if (err == noErr) {
      if (result != kOSANullScript) {
        AEDesc text;
        if (OSADisplay(k, result, typeUTF8Text, kOSAModeDisplayForHumans, &text) == noErr)
          std::printf("%s\n", textOf(text).c_str());
        AEDisposeDesc(&text);
      }
      return 0;
    }
    if (err == errOSAScriptError) {
      AEDesc text, num;
      SInt32 n = 0;
      OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, &text);
      OSAScriptError(k, kOSAErrorNumber, typeSInt32, &num);
      AEGetDescData(&num, &n, sizeof n);
      std::fprintf(stderr, "osarun: %s (%d)\n", textOf(text).c_str(), int(n));
      AEDisposeDesc(&text);
      AEDisposeDesc(&num);
      return 1;
    }
    std::fprintf(stderr, "osarun: error %d\n", int(err));
    return 1;
  }

  OSAError compile(const std::string &source, OSAID *id) {
    AEDesc d;
    AECreateDesc(typeUTF8Text, source.data(), Size(source.size()), &d);
    OSAError err = OSACompile(k, &d, kOSAModeNull, id);
    AEDisposeDesc(&d);
    return err;
  }

  // A script file: stored bytes when they carry the stored form's mark, else source text.
  OSAError load(const std::string &bytes, OSAID *id) {
    if (bytes.compare(0, 4, "PSOS") == 0) {
      AEDesc d;
      AECreateDesc(typeOSAGenericStorage, bytes.data(), Size(bytes.size()), &d);
      OSAError err = OSALoad(k, &d, kOSAModeNull, id);
      AEDisposeDesc(&d);
      return err;
    }
    return compile(bytes, id);
  }
};

}  // namespace

int main(int argc, char **argv) {
  Runner r;
  if (!r.k) return 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  OSAID script = kOSANullScript, result = kOSANullScript;
  if (args.size() == 2 && args[0] == "-e") {
    OSAError err = r.compile(args[1], &script);
    if (err == noErr) err = OSAExecute(r.k, script, kOSANullScript, kOSAModeNull, &result);
    return r.report(err, result);
  }
  if (args.size() == 4 && args[0] == "-c" && args[2] == "-o") {
    OSAError err = r.compile(args[1], &script);
    if (err) return r.report(err, kOSANullScript);
    AEDesc stored;
    if (OSAStore(r.k, script, typeOSAGenericStorage, kOSAModeNull, &stored) != noErr) return r.report(err, 0);
    std::string bytes = textOf(stored);
    AEDisposeDesc(&stored);
    std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
      std::fprintf(stderr, "osarun: cannot write %s\n", args[3].c_str());
      return 2;
    }
    return 0;
  }
  if (args.size() >= 3 && args[0] == "-h") {
    std::string bytes;
    if (!readFile(args[2].c_str(), bytes)) {
      std::fprintf(stderr, "osarun: cannot read %s\n", args[2].c_str());
      return 2;
    }
    OSAError err = r.load(bytes, &script);
    if (err) return r.report(err, kOSANullScript);
    AppleEvent event;
    ProcessSerialNumber self = {0, 2};  // kCurrentProcess: the event is only handed to the script
    AEAddressDesc target;
    AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target);
    AECreateAppleEvent(kASAppleScriptSuite, kASSubroutineEvent, &target, kAutoGenerateReturnID, kAnyTransactionID,
                       &event);
    AEDisposeDesc(&target);
    AEPutParamPtr(&event, keyASSubroutineName, typeUTF8Text, args[1].data(), Size(args[1].size()));
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    for (size_t i = 3; i < args.size(); ++i) {
      char *end = nullptr;
      errno = 0;
      long v = std::strtol(args[i].c_str(), &end, 10);
      if (!args[i].empty() && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
        SInt32 n = SInt32(v);
        AEPutPtr(&list, 0, typeSInt32, &n, sizeof n);
      } else {
        AEPutPtr(&list, 0, typeUTF8Text, args[i].data(), Size(args[i].size()));
      }
    }
    AEPutParamDesc(&event, keyDirectObject, &list);
    AEDisposeDesc(&list);
    err = OSAExecuteEvent(r.k, &event, script, kOSAModeNull, &result);
    AEDisposeDesc(&event);
    if (err == errAEEventNotHandled) {
      std::fprintf(stderr, "osarun: the script has no handler %s\n", args[1].c_str());
      return 1;
    }
    return r.report(err, result);
  }
  if (args.size() == 1 && args[0][0] != '-') {
    std::string bytes;
    if (!readFile(args[0].c_str(), bytes)) {
      std::fprintf(stderr, "osarun: cannot read %s\n", args[0].c_str());
      return 2;
    }
    OSAError err = r.load(bytes, &script);
    if (err == noErr) err = OSAExecute(r.k, script, kOSANullScript, kOSAModeNull, &result);
    return r.report(err, result);
  }
  return usage();
}
