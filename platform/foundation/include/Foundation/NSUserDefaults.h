// NSUserDefaults.h: the user's preferences, kept per application in property-list files.
//
// A value is looked up in a search list of domains; the first that has the key answers:
//   1. the argument domain: "-Key value" pairs on the process's command line (a value that
//      reads as a property list, old-style text or XML, is that object, any other the string);
//   2. the application's domain: ~/Library/Preferences/<identifier>.plist, the identifier
//      being the main bundle's identifier, else the executable's name;
//   3. the global domain: ~/Library/Preferences/.GlobalPreferences.plist;
//   4. the registration domain: what registerDefaults_ gave (kept in memory only).
// Changes go to the application's domain. They are visible at once and reach the file at
// synchronize (also sent by resetStandardUserDefaults and when the process exits normally).
//
// synchronize takes an exclusive lock (".<identifier>.plist.lock" beside the file), reads the
// file again, applies this process's own changes since the last synchronize on top, and
// replaces the file atomically (XML, mode 0600), so a change another process saved meanwhile
// is kept. A file that is not a property list with a dictionary at its root reads as empty;
// before it is first replaced it is kept as "<identifier>.plist.damaged" (one NSLog line).
//
// $HOME is read when the object is made. Every method accepts nil: getters answer nil, 0 or
// NO, setters with a nil key do nothing. Thread-safe.
#pragma once

#include <Foundation/NSObject.h>

class NSString;
class NSArray;
class NSData;
class NSDictionary;

class CF_CLASS_EXPORT NSUserDefaults : public NSObject {
 public:
  static const NSClass *class_();
  // The process's shared defaults (borrowed), made on first use.
  static NSUserDefaults *standardUserDefaults();
  // Synchronizes the shared defaults and drops them; the next standardUserDefaults makes a
  // new object (reading $HOME and the files again).
  static void resetStandardUserDefaults();

  // The value of the first domain of the search list that has the key, autoreleased.
  id objectForKey_(const NSString *key) const;
  // A string value, or the description of a number ("1" / "0" for Booleans); else nil.
  NSString *stringForKey_(const NSString *key) const;
  // The value when it has the type asked for; else nil.
  NSArray *arrayForKey_(const NSString *key) const;
  NSDictionary *dictionaryForKey_(const NSString *key) const;
  NSData *dataForKey_(const NSString *key) const;
  // A number's (or Boolean's) value, or a string's numeric value; else 0.
  NSInteger integerForKey_(const NSString *key) const;
  float floatForKey_(const NSString *key) const;
  double doubleForKey_(const NSString *key) const;
  // YES for true, a nonzero number, or a string whose boolValue is YES ("YES", "yes", "Y",
  // "true", "1", ...); else NO.
  BOOL boolForKey_(const NSString *key) const;

  // Sets a value in the application's domain (a copy of it is kept); nil removes the key. A
  // value that is not a property list (string, data, number, Boolean, date, array,
  // dictionary with string keys, nested; one the XML form can hold) raises
  // NSInvalidArgumentException and changes nothing.
  void setObject_forKey_(const NSObject *value, const NSString *key);
  void setBool_forKey_(BOOL v, const NSString *key);
  void setInteger_forKey_(NSInteger v, const NSString *key);
  void setFloat_forKey_(float v, const NSString *key);
  void setDouble_forKey_(double v, const NSString *key);
  void removeObjectForKey_(const NSString *key);
  // Adds the entries (string keys) to the registration domain, replacing equal keys.
  void registerDefaults_(const NSDictionary *registration);

  // The merged view of every domain of the search list, autoreleased.
  NSDictionary *dictionaryRepresentation() const;
  // The stored domain of that name, autoreleased: the application's identifier gives its
  // domain as this process sees it, "NSGlobalDomain" (or ".GlobalPreferences") the global
  // one, another name the file <name>.plist in the Preferences folder; nil when there is
  // none or the name is no file name.
  NSDictionary *persistentDomainForName_(const NSString *name) const;
  // Writes this process's changes (see above) and reads what other processes saved. NO when
  // the changes could not be written (no Preferences folder, the lock not taken within its
  // timeout, a file that exists but cannot be read); they are then kept for the next try.
  BOOL synchronize();

 protected:
  using NSObject::NSObject;
};
