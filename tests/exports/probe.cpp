// A library holding every kind of name an export list deals with: C functions and data, a
// family of C names one glob admits, a C++ class (members, typeinfo, vtable), a namespace
// function, and standard-library template code instantiated over the class. The template
// code has default visibility (its argument does), so only the version script keeps it in.
#include <vector>

#define PROBE_EXPORT __attribute__((visibility("default")))

extern "C" {
PROBE_EXPORT int probe_value = 7;
PROBE_EXPORT int probe_answer(void) { return 42; }
PROBE_EXPORT int probe_family_one(void) { return 1; }
PROBE_EXPORT int probe_family_two(void) { return 2; }
}

class PROBE_EXPORT ProbeShape {
 public:
  virtual ~ProbeShape();
  virtual int sides() const;
  static ProbeShape *make();
};

ProbeShape::~ProbeShape() = default;
int ProbeShape::sides() const { return 4; }
ProbeShape *ProbeShape::make() { return new ProbeShape(); }

namespace probe {
PROBE_EXPORT int doubled(const ProbeShape &s) { return 2 * s.sides(); }
}  // namespace probe

// Every member of std::vector<ProbeShape*>, with default visibility.
template class std::vector<ProbeShape *>;
