// The document record and the document lifecycle.
#include "p_document.h"

#include <cstring>
#include <initializer_list>

pdf_document *pdf_init_get_document(PDF *p) {
    if (p->document)
        return p->document;
    auto *doc = static_cast<pdf_document *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_document), "pdf_init_get_document"));
    doc->compatibility = p->compatibility;
    doc->flush = p->flush;
    doc->pwencoding = -5;
    doc->errorpolicy = -1;
    p->document = doc;
    return doc;
}

void pdf_delete_dest(PDF *p, pdf_dest *dest) {
    if (!dest)
        return;
    if (dest->name)
        pdc_release(p->pdc, dest->name);
    pdc_release(p->pdc, dest);
}

void pdf_cleanup_document(PDF *p) {
    pdf_document *doc = p->document;
    if (!doc)
        return;
    p->document = nullptr;
    pdc_core *pdc = p->pdc;
    for (char *s : {doc->permissionstext, doc->tempdirname, doc->uri, doc->filename})
        if (s)
            pdc_release(pdc, s);
    pdf_delete_dest(p, doc->dest);
    // the passwords must not linger in released memory
    std::memset(doc, 0, sizeof(pdf_document));
    pdc_release(pdc, doc);
}
