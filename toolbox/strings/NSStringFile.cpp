// NSStringFile.cpp: strings read whole from text files.
#include <AppToolbox/NSStringAdditions.h>

namespace FoundationsAdditions {

NSString *initWithTextFile_encoding_(NSString *self, const NSString *path, NSStringEncoding encoding) {
  if (!self) return nil;
  if (!path) {
    self->release();
    return nil;
  }
  ps::CFRef<NSData *> data(NSData::alloc()->initWithContentsOfFile_(path));
  if (!data) {
    self->release();
    return nil;
  }
  // By message, so that a subclass's initialiser is the one that runs; it releases the
  // receiver itself when the bytes are not valid in the encoding.
  return ps::send<NSString *>(self, "initWithData:encoding:", data.get(), encoding);
}

NSString *stringWithTextFile_encoding_(const NSClass *cls, const NSString *path, NSStringEncoding encoding) {
  return ps::allocInitPooled<NSString>(cls, "initWithTextFile:encoding:", path, encoding);
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithTextFile:encoding:", initWithTextFile_encoding_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithTextFile:encoding:", stringWithTextFile_encoding_);
