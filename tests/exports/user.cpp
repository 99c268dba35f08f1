// Links against the probe library through its version script: every name used here must
// have stayed exported, and the class's typeinfo must be the library's one object (not a
// copy per library), or typeid comparison across the two would not hold.
#include <cstdio>
#include <typeinfo>

extern "C" int probe_value;
extern "C" int probe_answer(void);
extern "C" int probe_family_two(void);

class __attribute__((visibility("default"))) ProbeShape {
 public:
  virtual ~ProbeShape();
  virtual int sides() const;
  static ProbeShape *make();
};
namespace probe {
int doubled(const ProbeShape &s);
}

int main() {
  ProbeShape *s = ProbeShape::make();
  const bool ok = probe_value == 7 && probe_answer() == 42 && probe_family_two() == 2 &&
                  probe::doubled(*s) == 8 && typeid(*s) == typeid(ProbeShape) &&
                  &typeid(*s) == &typeid(ProbeShape);
  delete s;
  std::puts(ok ? "exports usable" : "exports broken");
  return ok ? 0 : 1;
}
