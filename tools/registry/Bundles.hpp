// Bundles.hpp: the two bundles the registry tool loads from the folder that holds it, and the
// entry points it calls.
#pragma once

#include <ProductCheck/ProductCheck.h>
#include <ProductLedger/ProductLedger.h>

#include <string>

namespace mcareg {

// ProductCheck answers the installer's questions and keeps the product's own entry.
struct ProductCheck {
  decltype(&ChkVersionProduct) versionProduct = nullptr;
  decltype(&ChkVersionRelatedProduct) versionRelated = nullptr;
  decltype(&ChkVersionOtherProduct) versionOther = nullptr;
  decltype(&ChkLanguageRelatedProduct) languageRelated = nullptr;
  decltype(&ChkLanguageOtherProduct) languageOther = nullptr;
  decltype(&ReadProductInfo) read = nullptr;
  decltype(&WriteProductInfo) write = nullptr;
  decltype(&DeleteProductInfo) remove = nullptr;
  decltype(&WriteProductPath) writePath = nullptr;
};

// ProductLedger, for what an administrator sees beyond one product: the whole registry as it is
// stored, the rules reads apply, and removing a product key.
struct ProductLedger {
  decltype(&MCARootCopyFromFile) rootCopyFromFile = nullptr;
  decltype(&MCARootSaveToFile) rootSave = nullptr;
  decltype(&MCARecSetValueFromDictionary) recordFromDictionary = nullptr;
  decltype(&MCADictionaryIsValid) isValid = nullptr;
  decltype(&MCADictionaryIsValidAppInfo) isValidAppInfo = nullptr;
  decltype(&MCARecAllDelete) deleteKey = nullptr;
  decltype(&CFStringCopyHFSCreator) copyCreator = nullptr;
  decltype(&CFURLCreateFromFindFolder) findFolder = nullptr;
};

struct Bundles {
  std::string folder;  // where the tool and the bundles are
  ProductCheck check;
  ProductLedger ledger;
};

// Loads ProductCheck.bundle and ProductLedger.bundle from the folder of the running executable
// (dlopen of each bundle's executable, names looked up on its own handle). False with a message
// when a bundle or one of its entry points is missing.
bool loadBundles(Bundles &b, std::string &err);

}  // namespace mcareg
