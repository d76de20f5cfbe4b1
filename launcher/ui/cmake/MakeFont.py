"""Makes one of the Launcher's compiled-in fonts at build time from a face of the system's font
packages: the face cut down to the characters the Launcher shows, named with the family names
the products' style sheets ask for.

  MakeFont.py --source FILE [--index N] --family NAME [--family NAME ...]
              [--catalogue FILE.ts ...] [--text TEXT] [--latin] --output FILE

The characters kept are printable ASCII, the texts of the given catalogues (their translations)
and --text; --latin adds Latin-1, Latin Extended-A, the general punctuation and Cyrillic, for a
face that serves every European catalogue. The first family name is the font's own; the others
are further names of the same family (name records in other languages), which the toolkit's font
database resolves to it.
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

# Windows language ids under which the further family names are recorded: each name needs its
# own record, and each record a language.
LANGUAGE_IDS = [0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x2009, 0x2409]


def catalogue_text(path):
    texts = []
    for message in ElementTree.parse(path).getroot().iter('message'):
        translation = message.find('translation')
        if translation is not None and translation.text:
            texts.append(translation.text)
    return ''.join(texts)


def characters(arguments):
    text = ''.join(chr(c) for c in range(0x20, 0x7F))
    for path in arguments.catalogue:
        text += catalogue_text(path)
    text += arguments.text or ''
    if arguments.latin:
        ranges = [(0xA0, 0x17F), (0x2010, 0x2027), (0x2030, 0x203A), (0x20AC, 0x20AC),
                  (0x400, 0x45F)]
        text += ''.join(chr(c) for first, last in ranges for c in range(first, last + 1))
    return text


def rename(font, families):
    name = font['name']
    style = name.getDebugName(2) or 'Regular'
    name.names = [record for record in name.names if record.nameID not in (1, 3, 4, 6, 16, 17)]
    for language, family in zip(LANGUAGE_IDS, families):
        full = family if style == 'Regular' else family + ' ' + style
        name.setName(family, 1, 3, 1, language)
        name.setName(full, 4, 3, 1, language)
    name.setName(style, 2, 3, 1, 0x409)
    name.setName(families[0] + ';' + style, 3, 3, 1, 0x409)
    name.setName(re.sub(r'[^A-Za-z0-9-]', '', families[0]) + '-' + style, 6, 3, 1, 0x409)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--index', type=int, default=0)
    parser.add_argument('--family', action='append', required=True)
    parser.add_argument('--catalogue', action='append', default=[])
    parser.add_argument('--text')
    parser.add_argument('--latin', action='store_true')
    parser.add_argument('--output', required=True)
    arguments = parser.parse_args()
    if len(arguments.family) > len(LANGUAGE_IDS):
        sys.exit('MakeFont.py: at most %d family names' % len(LANGUAGE_IDS))
    if arguments.source.lower().endswith('.ttc'):
        font = TTCollection(arguments.source).fonts[arguments.index]
    else:
        font = TTFont(arguments.source)
    options = subset.Options()
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.notdef_outline = True
    options.hinting = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=characters(arguments))
    subsetter.subset(font)
    rename(font, arguments.family)
    font.save(arguments.output)


if __name__ == '__main__':
    main()
