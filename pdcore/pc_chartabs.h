// Character names: the HTML 4 character entities and the control-character
// names that character references ("&name;") and Unicode option values accept.
#ifndef PC_CHARTABS_H
#define PC_CHARTABS_H

struct pdc_charname {
    const char *name;
    int code;
};

// The 275 names, sorted byte-wise.
extern const pdc_charname pdc_html_entities[275];
extern const int pdc_html_entity_count;

// Code of an entity name of len bytes (len < 0: up to the zero byte), or -1.
int pdc_entity_to_unicode(const char *name, int len);

// A glyph name: a standard name, "uniXXXX" or "uXXXX".."uXXXXXX". -1 if unknown.
int pdc_glyphname_to_unicode(const char *glyphname);

// Standard glyph names of the predefined encodings (pc_enctabs).
int pdc_std_glyphname_to_unicode(const char *glyphname);
const char *pdc_unicode_to_std_glyphname(int code);

// A character name: an entity name, "#" and an unsigned 16-bit number, or "."
// and a glyph name. Returns the code point or -1.
int pdc_charname_to_unicode(const char *name);

#endif
