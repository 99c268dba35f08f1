// FSSpec.hpp: FSSpec names (private to the library).
#pragma once

#include "FSNodes.hpp"

namespace cs {

// The FSSpec of an item. Names that MacRoman cannot spell, or longer than 31 bytes, are
// shortened the way the toolbox shortens them: a prefix, '#', the node ID in hexadecimal and
// a short extension ("A very long name th#1F.txt"); specFor and itemForSpec agree on this.
OSErr specFor(const Item &item, FSSpec *spec);
OSErr itemForSpec(const FSSpec &spec, Item *item);

}  // namespace cs
