# Lists the public methods declared in Foundation's headers and Core Foundation's bridged
# classes, "<Class> <+|-> <selector>", for platform/foundation/tests/data/public_methods.txt:
#   python3 scripts/list_public_methods.py > platform/foundation/tests/data/public_methods.txt
import os, re, glob
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = []
skip = {'class_', 'alloc', 'begin', 'end', 'operator', 'isa', 'typeID'}
for h in sorted(glob.glob(root + '/platform/foundation/include/Foundation/NS*.h') + glob.glob(root + '/platform/corefoundation/include/CoreFoundation/bridge/NS*.h')):
    cls = None; public = False
    for line in open(h):
        m = re.match(r'class\s+(?:CF_CLASS_EXPORT\s+)?(\w+)\s*(?::|\{)', line)
        if m: cls = m.group(1); public = False; continue
        if cls is None: continue
        if re.match(r'\s*public:', line): public = True; continue
        if re.match(r'\s*(protected|private):', line): public = False; continue
        if re.match(r'\};', line): cls = None; continue
        if not public or re.match(r'\s*//', line): continue
        m = re.match(r'\s+(static\s+)?(?:virtual\s+)?(?:const\s+)?(?:(?:unsigned|signed|long|short)\s+)*[\w:<>]+(?:\s*[*&]\s*|\s+)(\w+)\(', line)
        if not m: continue
        name = m.group(2)
        if name in skip or name == cls or name.startswith('~'): continue
        sel = name.replace('_', ':')
        out.append('%s %s %s' % (cls, '+' if m.group(1) else '-', sel))
print('# The public methods of the platform\'s Foundation classes, one "Class side selector" a line;')
print("# every one must be answered by message. Regenerate with scripts/list_public_methods.py when a")
print("# header of Foundation or of Core Foundation's bridged classes (CoreFoundation/bridge) changes.")
print('\n'.join(o for o in out if not o.startswith('NSArrayIterator ')))
