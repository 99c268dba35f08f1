// categories_test.cpp: the operations AppToolbox adds to platform classes when it is loaded
// are exactly those of toolbox/categories.txt.
#include <fstream>
#include <set>
#include <sstream>

#include "ToolboxTest.hpp"

namespace {

// Passes only if the set of operations the loaded toolbox image adds to platform classes equals
// the set listed in categories.txt; a missing operation or an extra one fails it.
TEST(Categories, LoadedBundleAddsExactlyItsListedOperations) {
  // The path is resolved before it is compared, so a method whose image path is spelled another
  // way still matches.
  std::string image = testsupport::realPath(testsupport::bundleExecutable("AppToolbox"));
  (void)tbtest::bundle();  // loads it

  std::set<std::string> listed;
  std::ifstream list(testsupport::sourcePath("toolbox/categories.txt"));
  ASSERT_TRUE(list.good());
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cls, side, sel, category;
    fields >> cls >> side >> sel >> category;
    // Each listed line holds class, side, selector and category in that order, and is rebuilt into
    // the runtime's full-name form: "Foo - bar Cat" becomes "-[Foo(Cat) bar]".
    listed.insert(side + "[" + cls + "(" + category + ") " + sel + "]");
  }

  struct Found {
    std::string image;
    std::set<std::string> names;
  } found{image, {}};
  ps::copyCategoryMethods(
      [](const ps::CategoryMethod &m, void *ctx) {
        auto *f = static_cast<Found *>(ctx);
        // Other loaded images add categories too, so only methods whose resolved image path equals
        // the toolbox executable's are kept.
        if (testsupport::realPath(m.image) == f->image) f->names.insert(m.fullName);
      },
      &found);
  EXPECT_EQ(found.names, listed);
}

}  // namespace
