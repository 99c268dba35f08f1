// NSStringLocalize.cpp: looking a key up in a bundle's strings tables, one table or a chain.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSStringAdditions.h>

// Passed as the fallback value so that a missing key can be told apart from a table entry whose
// text equals the caller's own fallback. A key whose real translation is exactly this text reads
// as missing.
const CFStringRef NO_SUCH_STRING_OF_KEY = CFSTR("-N-O- -S-U-C-H- -S-T-R-I-N-G- -O-F- -K-E-Y-!-");

namespace FoundationsAdditions {

NSString *localize_table_value_(const NSString *self, const NSBundle *bundle, const NSString *table,
                                const NSString *value) {
  // A nil bundle means the main bundle.
  if (!bundle) bundle = NSBundle::mainBundle();
  return ps::send<NSString *>(bundle, "localizedStringForKey:value:table:", self, value, table);
}

NSString *localize_value_table_tablesv_(const NSString *self, const NSBundle *bundle, const NSString *value,
                                        const NSString *table, va_list tables) {
  // A nil fallback becomes the empty string, so the chain returns nil only if the bundle lookup
  // itself answers nil.
  if (!value) value = CFSTR("");
  for (;;) {
    // The first table is tried before anything is read from the list. Each miss then takes the
    // next table argument.
    NSString *found = localize_table_value_(self, bundle, table, NO_SUCH_STRING_OF_KEY);
    if (found && !found->isEqualToString_(NO_SUCH_STRING_OF_KEY)) return found;
    table = va_arg(tables, const NSString *);
    // The variadic list must end with nil; reaching it returns the fallback. For example, tables
    // "A", "B", nil with the key in neither gives the fallback after two lookups.
    if (!table) return const_cast<NSString *>(value);
  }
}

NSString *localize_value_tables_(const NSString *self, const NSBundle *bundle, const NSString *value,
                                 const NSString *table, va_list tables) {
  // Same walk; only the name and selector differ.
  return localize_value_table_tablesv_(self, bundle, value, table, tables);
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "localize:table:value:", localize_table_value_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "localize:value:table:tablesv:", localize_value_table_tablesv_);
PS_CATEGORY_VARIADIC_METHOD(NSString, false, FoundationsAdditions, "localize:value:tables:", localize_value_tables_);
