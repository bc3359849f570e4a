// Pages: the page list, page begin and end with their options and boxes,
// content sections, page resources, suspend and resume, and the page tree.
#include "p_page.h"
#include "p_document.h"
#include "p_intern.h"

#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Initial number of page slots. Pages are kept at indices 1 to last_page, so slot 0 is never a
// page, and the array doubles in grow_pages when it runs short.
constexpr int PAGES_CHUNK = 512;
constexpr int PNODES_CHUNK = 64;
constexpr int CONTENTS_CHUNK = 64;
constexpr int RESLIST_CHUNK = 16;
// Fan-out of the page tree. get_pnode_id and write_pagenode both group pages by this number, and
// the tree stays consistent only while they use the same value.
constexpr int MAX_KIDS = 10;

// Indexed by box number: write_page pairs entry i with pg->boxes[i], so the order here must follow
// the numbering of the box constants.
constexpr const char *box_names[PDF_N_PAGEBOXES] = {"ArtBox", "BleedBox", "CropBox", "MediaBox",
                                                    "TrimBox"};
// Indexed by the value of the transition keyword, so "replace" (7) is written as R. Entry 0 stays
// empty because write_page writes /Trans only for values above 0.
constexpr const char *transition_names[] = {"",         "Split",   "Blinds", "Box", "Wipe",
                                            "Dissolve", "Glitter", "R",      "Fly", "Push",
                                            "Cover",    "Uncover", "Fade"};
static_assert(std::size(transition_names) == 13);
// Indexed by the taborder keyword value. 0 ("none") is never written, since write_page needs
// taborder > 0.
constexpr const char *taborder_names[] = {"", "R", "C", "S"};
// Indexed by the label style keyword value. Style 0 writes a label without any /S entry.
constexpr const char *labelstyle_names[] = {"", "D", "R", "r", "A", "a"};

// Order in which the categories appear in a resource dictionary.
constexpr pdf_rescategory resource_order[] = {pdf_res_font,    pdf_res_colorspace, pdf_res_pattern,
                                              pdf_res_shading, pdf_res_xobject,    pdf_res_gstate,
                                              pdf_res_layer};
// Only checks the count: each category is expected once, so that every subsystem writes its
// resources exactly one time in pdf__end_page_ext.
static_assert(std::size(resource_order) == pdf_res_count);

// Releases the resource lists, the content id array and then the state itself. The caller must
// clear every pointer that still refers to ppt.
void free_pagestate(PDF *p, pdf_pagestate *ppt) {
    for (pdf_reslist &rl : ppt->rl)
        if (rl.list)
            pdc_release(p->pdc, rl.list);
    if (ppt->contents)
        pdc_release(p->pdc, ppt->contents);
    pdc_release(p->pdc, ppt);
}

// A value of -1 in an id field means no object number has been assigned yet. A duration or
// transition of -1 means the page sets none, so pdf__end_page_ext falls back to the document
// default. userunit 1, together with the zero taborder and rotate set by memset, matches the
// values that write_page leaves out.
void init_page_entry(pdf_page_entry *pg) {
    std::memset(pg, 0, sizeof(pdf_page_entry));
    pg->id = -1;
    pg->annots_id = -1;
    pg->contents_id = -1;
    pg->res_id = -1;
    pg->thumb_id = -1;
    pg->metadata_id = -1;
    pg->transition = -1;
    pg->duration = -1;
    pg->userunit = 1;
    pg->structparents = -1;
}

// Each pointer is cleared after release, so a second call on the same entry does nothing.
// pdf_cleanup_pages relies on this when it walks every slot.
void release_page_entry(PDF *p, pdf_page_entry *pg) {
    for (pdc_box *&b : pg->boxes)
        if (b) {
            pdc_release(p->pdc, b);
            b = nullptr;
        }
    if (pg->label) {
        pdc_release(p->pdc, pg->label);
        pg->label = nullptr;
    }
    if (pg->pstate) {
        free_pagestate(p, pg->pstate);
        pg->pstate = nullptr;
    }
}

// Performs no bounds check. current_page must already have been set by begin or resume.
pdf_page_entry *current_entry(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    return &dp->pages[dp->current_page];
}

// A box with all four coordinates zero counts as absent. This matches pdf_set_pagebox, which
// deletes a box when it is given four zeros.
bool box_is_set(const pdc_box *b) {
    return b && (b->llx != 0 || b->lly != 0 || b->urx != 0 || b->ury != 0);
}

// The box is created on first use, zero-filled, and owned by the page entry until
// release_page_entry frees it.
pdc_box *get_box(PDF *p, pdf_page_entry *pg, int box, const char *caller) {
    if (!pg->boxes[box])
        pg->boxes[box] = static_cast<pdc_box *>(pdc_alloc_zeroed(p->pdc, sizeof(pdc_box), caller));
    return pg->boxes[box];
}

// Doubles the capacity, for example 512 to 1024 slots. pdc_resize keeps the existing entries, and
// only the new upper half is initialised here.
void grow_pages(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    const int newcap = 2 * dp->capacity;
    dp->pages = static_cast<pdf_page_entry *>(pdc_resize(
        p->pdc, dp->pages, newcap * static_cast<long>(sizeof(pdf_page_entry)), "pdf_grow_pages"));
    for (int i = dp->capacity; i < newcap; ++i)
        init_page_entry(&dp->pages[i]);
    dp->capacity = newcap;
}

// The leaf that the next page (in page order) belongs to.
int get_pnode_id(PDF *p) {
    // Works from the running state leaf and kids_in_leaf, which pdf_write_pages resets to 0, so it
    // must be called once per page in page order. Pages 1 to 10 get pnodes[0], the id from
    // pdf_init_pages_root. On page 11 the counter is full, so leaf 1 receives a fresh id and
    // kids_in_leaf restarts at 1. The pnodes array doubles when the next leaf would run past its
    // capacity.
    pdf_pages *dp = p->doc_pages;
    if (dp->kids_in_leaf < MAX_KIDS) {
        ++dp->kids_in_leaf;
        return dp->pnodes[dp->leaf];
    }
    if (++dp->leaf == dp->pnodes_capacity) {
        dp->pnodes_capacity *= 2;
        dp->pnodes = static_cast<int *>(
            pdc_resize(p->pdc, dp->pnodes, dp->pnodes_capacity * static_cast<long>(sizeof(int)),
                       "pdf_get_pnode_id"));
    }
    dp->pnodes[dp->leaf] = pdc_alloc_id(p->out);
    dp->kids_in_leaf = 1;
    return dp->pnodes[dp->leaf];
}

void write_box(PDF *p, const char *name, const pdc_box *b) {
    // A box needs a positive width and height. An inverted or degenerate box raises an error that
    // names the box and its four values, and nothing is written for it.
    if (b->urx <= b->llx || b->ury <= b->lly) {
        pdc_raise(p->pdc, PDF_E_PAGE_ILLEGAL_BOX, name,
                  pdc_fmt_arg(p->pdc, "%f %f %f %f", b->llx, b->lly, b->urx, b->ury));
        return;
    }
    pdf_printf(p, "/%s[%f %f %f %f]\n", name, b->llx, b->lly, b->urx, b->ury);
}

void write_page(PDF *p, int pageno) {
    // Called by pdf_write_pages for pages 1 to last_page in order. Its /Parent therefore comes
    // from the same run of ten-page leaves that write_pagenode later writes as the Kids of pnodes.
    pdf_page_entry *pg = &p->doc_pages->pages[pageno];
    const int parent = get_pnode_id(p);
    // The id may already exist, assigned when the page began or by an earlier forward reference
    // through pdf_page_object_number.
    if (pg->id == -1)
        pg->id = pdc_alloc_id(p->out);
    pdc_open_object(p->out, pg->id);
    pdf_puts(p, "<<");
    pdf_puts(p, "/Type/Page\n");
    pdf_printf(p, "%s %ld 0 R\n", "/Parent", static_cast<long>(parent));
    if (pg->annots_id != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Annots", static_cast<long>(pg->annots_id));
    if (pg->contents_id != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Contents", static_cast<long>(pg->contents_id));
    if (pg->res_id != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Resources", static_cast<long>(pg->res_id));
    if (pg->thumb_id != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Thumb", static_cast<long>(pg->thumb_id));
    // An unset duration (-1) or a zero duration is left out.
    if (pg->duration > 0)
        pdf_printf(p, "/Dur %f\n", pg->duration);
    if (pg->taborder > 0)
        pdf_printf(p, "/Tabs/%s\n", taborder_names[pg->taborder]);
    // The default unit of 1 is not written.
    if (pg->userunit > 1)
        pdf_printf(p, "/UserUnit %f\n", pg->userunit);
    if (pg->rotate > 0)
        pdf_printf(p, "/Rotate %d\n", pg->rotate);
    if (pg->metadata_id != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Metadata", static_cast<long>(pg->metadata_id));
    // Skips both 0 ("none") and -1 (unset, when the document default was also unset).
    if (pg->transition > 0) {
        pdf_puts(p, "/Trans");
        pdf_puts(p, "<<");
        pdf_printf(p, "/S/%s", transition_names[pg->transition]);
        pdf_puts(p, ">>\n");
    }
    if (pg->structparents != -1)
        pdf_printf(p, "/StructParents %d\n", pg->structparents);
    for (int i = 0; i < PDF_N_PAGEBOXES; ++i)
        if (box_is_set(pg->boxes[i]))
            write_box(p, box_names[i], pg->boxes[i]);
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");
}

// count is the number of pages below this node, not the number of kids. For example, a root over
// 250 pages writes /Count 250 with three Kids.
void write_node(PDF *p, int id, int parent, int count, const int *kids, int nkids) {
    pdc_open_object(p->out, id);
    pdf_puts(p, "<<");
    pdf_puts(p, "/Type/Pages\n");
    pdf_printf(p, "/Count %d\n", count);
    if (parent != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/Parent", static_cast<long>(parent));
    pdf_puts(p, "/Kids");
    pdf_puts(p, "[");
    for (int i = 0; i < nkids; ++i)
        pdf_printf(p, " %ld 0 R", static_cast<long>(kids[i]));
    pdf_puts(p, "]");
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");
}

// Writes the subtree over pages[0..n) whose leaves are pnodes[0..]; returns
// its number. Every node has at most ten kids.
int write_pagenode(PDF *p, int parent, const int *pnodes, const pdf_page_entry *pages, int n) {
    // A run of at most ten pages becomes one leaf, and its id is pnodes[0], the same id
    // get_pnode_id gave those pages as /Parent. With n == 0 the leaf is written with /Count 0 and
    // an empty Kids array.
    if (n <= MAX_KIDS) {
        int kids[MAX_KIDS];
        for (int i = 0; i < n; ++i)
            kids[i] = pages[i].id;
        write_node(p, pnodes[0], parent, n, kids, n);
        return pnodes[0];
    }
    // Each inner node gets a new id, while leaves reuse the ids prepared in pnodes.
    const int id = pdc_alloc_id(p->out);
    // m ends as the number of pages each child subtree holds: the smallest power of ten with m *
    // 10 >= n. For n = 250, m goes 10 to 100 and stops, because 1000 >= 250.
    int m = MAX_KIDS;
    while (m * MAX_KIDS < n)
        m *= MAX_KIDS;
    int kids[MAX_KIDS];
    int nkids = 0;
    // For n = 250: full = 2 subtrees of 100 pages, each using 10 leaves (leaves_per_subtree = 100
    // / 10). The remaining 50 pages start at leaf 20. full never exceeds ten because n <= 10 * m,
    // and when n == 10 * m the remainder is 0, so kids never overflows.
    const int full = n / m;
    const int leaves_per_subtree = m / MAX_KIDS;
    for (int i = 0; i < full; ++i)
        kids[nkids++] = write_pagenode(p, id, pnodes + i * leaves_per_subtree, pages + i * m, m);
    // The remainder subtree recurses with its own smaller m. For the 50 pages above, m = 10, which
    // gives five leaves of ten pages each.
    if (n % m)
        kids[nkids++] =
            write_pagenode(p, id, pnodes + full * leaves_per_subtree, pages + full * m, n % m);
    write_node(p, id, parent, n, kids, nkids);
    return id;
}

void check_size(PDF *p, double w, double h) {
    // Only emits a warning; the page is still written. Both sides must lie within 3 to 14400
    // units.
    if (w < 3 || w > 14400 || h < 3 || h > 14400)
        pdc_emit_warning(p->pdc, PDF_E_PAGE_SIZE_ACRO);
}

void add_reslist(PDF *p, pdf_reslist *rl, int num) {
    // Growth starts at 16 entries and then doubles. The list keeps its capacity when
    // pdf__resume_page later resets length to 0.
    if (rl->length == rl->capacity) {
        const int newcap = rl->capacity ? 2 * rl->capacity : RESLIST_CHUNK;
        rl->list = static_cast<int *>(pdc_resize(
            p->pdc, rl->list, newcap * static_cast<long>(sizeof(int)), "pdf_add_reslist"));
        rl->capacity = newcap;
    }
    rl->list[rl->length++] = num;
}

} // namespace

void pdf_add_reslist(PDF *p, pdf_reslist *rl, int num) {
    add_reslist(p, rl, num);
}

// ---------------------------------------------------------------------------
// page list

void pdf_init_pages(PDF *p, const char *const *groups, int ngroups) {
    // Page slot 0 is initialised but never used as a page. last_suspended and sepgroup_start start
    // at -1, meaning none.
    pdc_core *pdc = p->pdc;
    auto *dp = static_cast<pdf_pages *>(pdc_alloc_zeroed(pdc, sizeof(pdf_pages), "pdf_init_pages"));
    p->doc_pages = dp;
    dp->last_suspended = -1;
    dp->sepgroup_start = -1;
    dp->pages = static_cast<pdf_page_entry *>(
        pdc_alloc(pdc, PAGES_CHUNK * static_cast<long>(sizeof(pdf_page_entry)), "pdf_init_pages"));
    dp->capacity = PAGES_CHUNK;
    for (int i = 0; i < PAGES_CHUNK; ++i)
        init_page_entry(&dp->pages[i]);
    dp->pnodes = static_cast<int *>(
        pdc_alloc(pdc, PNODES_CHUNK * static_cast<long>(sizeof(int)), "pdf_init_pages"));
    dp->pnodes_capacity = PNODES_CHUNK;
    // The root and first leaf id stays -1 until pdf_init_pages_root assigns it.
    dp->pnodes[0] = -1;
    // Every group starts empty at page 1 (count zeroed, start 1). insert_page later moves the
    // start of each group behind a growing one. snprintf truncates names longer than the name
    // buffer.
    if (ngroups > 0) {
        dp->groups = static_cast<pdf_group *>(pdc_alloc_zeroed(
            pdc, ngroups * static_cast<long>(sizeof(pdf_group)), "pdf_init_pages"));
        dp->ngroups = ngroups;
        for (int i = 0; i < ngroups; ++i) {
            std::snprintf(dp->groups[i].name, sizeof dp->groups[i].name, "%s", groups[i]);
            dp->groups[i].start = 1;
        }
    }
}

void pdf_init_pages_root(PDF *p) {
    // get_pnode_id hands out this id as the first leaf, so it must be set before the pages are
    // written.
    p->doc_pages->pnodes[0] = pdc_alloc_id(p->out);
}

void pdf_cleanup_pages(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    if (!dp)
        return;
    // doc_pages is detached first, so a repeated cleanup returns at the null check above.
    p->doc_pages = nullptr;
    if (p->curr_ppt) {
        free_pagestate(p, p->curr_ppt);
        p->curr_ppt = nullptr;
    }
    if (dp->pages) {
        // Walks every slot up to capacity rather than last_page, because entries moved by
        // insert_page and pages named only by a forward reference can sit anywhere in the array.
        for (int i = 0; i < dp->capacity; ++i)
            release_page_entry(p, &dp->pages[i]);
        pdc_release(p->pdc, dp->pages);
    }
    if (dp->pnodes)
        pdc_release(p->pdc, dp->pnodes);
    if (dp->groups)
        pdc_release(p->pdc, dp->groups);
    pdc_release(p->pdc, dp);
    // Resets the coordinate direction to the bottom-up default for any later document.
    p->ydir = 1.0;
}

void pdf_check_suspended_pages(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    // Reports only the first page still holding a saved page state, then stops.
    for (int i = 1; i <= dp->last_page; ++i)
        if (dp->pages[i].pstate) {
            pdc_raise(p->pdc, PDF_E_PAGE_SUSPENDED, pdc_fmt_arg(p->pdc, "%d", i));
            return;
        }
}

int pdf_page_count(const PDF *p) {
    return p->doc_pages ? p->doc_pages->last_page : 0;
}

int pdf_page_object_number(PDF *p, int pageno) {
    pdf_pages *dp = p->doc_pages;
    // Page number 0 means the current page. A page that does not exist yet may still be named: the
    // array grows until it holds that slot, and max_referenced records the highest number asked
    // for, for example 600 growing a 512-slot array to 1024.
    if (pageno == 0)
        pageno = dp->current_page;
    while (pageno >= dp->capacity)
        grow_pages(p);
    if (pageno > dp->max_referenced)
        dp->max_referenced = pageno;
    pdf_page_entry *pg = &dp->pages[pageno];
    if (pg->id == -1)
        pg->id = pdc_alloc_id(p->out);
    return pg->id;
}

int pdf_write_pages(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    // A referenced page that was never created would leave a dangling object reference, so the
    // write is refused and -1 is returned.
    if (dp->max_referenced > dp->last_page) {
        pdc_raise(p->pdc, PDF_E_DOC_LINK_PAGE, pdc_fmt_arg(p->pdc, "%d", dp->max_referenced));
        return -1;
    }
    // Restarts the leaf assignment, so write_page hands out pnodes[0], pnodes[1] and so on in the
    // same order that write_pagenode consumes them.
    dp->leaf = 0;
    dp->kids_in_leaf = 0;
    for (int i = 1; i <= dp->last_page; ++i)
        write_page(p, i);
    // Returns the object number of the tree root, which is pnodes[0] when there are at most ten
    // pages and a fresh inner node otherwise.
    return write_pagenode(p, -1, dp->pnodes, &dp->pages[1], dp->last_page);
}

int pdf_write_pagelabels(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    // -1 means no page ever received a label, so no /PageLabels tree is written.
    if (!dp->have_labels)
        return -1;
    const int id = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    pdf_puts(p, "/Nums");
    pdf_puts(p, "[");
    // When page 1 has no label of its own, an explicit decimal range starts the number tree at
    // index 0. This keeps pages before the first labelled one numbered in the default way.
    if (!dp->pages[1].label) {
        pdf_puts(p, "0");
        pdf_puts(p, "<<");
        pdf_puts(p, "/S/D");
        pdf_puts(p, ">>\n");
    }
    for (int i = 1; i <= dp->last_page; ++i) {
        const pdf_pagelabel *lab = dp->pages[i].label;
        if (!lab)
            continue;
        // Label keys are zero-based page indices. A label set on page 5 starts its range at key 4
        // and covers every page up to the next labelled one.
        pdf_printf(p, "%d", i - 1);
        pdf_puts(p, "<<");
        if (lab->style)
            pdf_printf(p, "/S/%s", labelstyle_names[lab->style]);
        if (lab->prefix[0]) {
            pdf_puts(p, "/P");
            pdc_put_pdftext(p->out, lab->prefix, lab->prefixlen);
        }
        // The start value 1 is the default and is left out.
        if (lab->start != 1)
            pdf_printf(p, "/St %d", lab->start);
        pdf_puts(p, ">>\n");
    }
    pdf_puts(p, "]");
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");
    return id;
}

// ---------------------------------------------------------------------------
// content sections

void pdf_begin_contents_section(PDF *p) {
    // Does nothing outside page state or while a section is already open. This lets
    // pdf_compress_changed and resume call it without checking first.
    pdf_pages *dp = p->doc_pages;
    if (pdf_get_state(p) != pdf_state_page || dp->section_open)
        return;
    dp->section_open = 1;
    pdf_pagestate *ppt = p->curr_ppt;
    // Each begin, resume or compression change adds one content stream to the page, so the id
    // array doubles when it is full.
    if (ppt->next_content == ppt->contents_capacity) {
        ppt->contents_capacity *= 2;
        ppt->contents = static_cast<int *>(pdc_resize(
            p->pdc, ppt->contents, ppt->contents_capacity * static_cast<long>(sizeof(int)),
            "pdf_begin_contents_section"));
    }
    ppt->contents[ppt->next_content++] = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    // The stream length is only known once the stream is closed. /Length therefore refers to a
    // separate object, which pdf_end_contents_section writes after the stream using this saved id.
    p->length_id = pdc_alloc_id(p->out);
    pdf_printf(p, "%s %ld 0 R\n", "/Length", static_cast<long>(p->length_id));
    if (pdc_get_compression(p->out) != 0)
        pdf_puts(p, "/Filter/FlateDecode\n");
    pdf_puts(p, ">>\n");
    pdc_open_pdfstream(p->out);
}

void pdf_end_contents_section(PDF *p) {
    // Returns when no page list exists or no section is open, so a second call writes nothing.
    pdf_pages *dp = p->doc_pages;
    if (!dp || !dp->section_open)
        return;
    dp->section_open = 0;
    pdc_close_pdfstream(p->out);
    pdf_puts(p, "endobj\n");
    pdc_write_lengthobj(p->out, p->length_id);
}

void pdf_compress_changed(PDF *p) {
    // Changing compression inside a page ends the current content stream and opens a new one. Each
    // stream uses a single setting, and the /Filter written at the top of the new stream matches
    // it.
    if (pdf_get_state(p) != pdf_state_page) {
        pdc_set_compression(p->out, p->compress);
        return;
    }
    pdf_end_contents_section(p);
    pdc_set_compression(p->out, p->compress);
    pdf_begin_contents_section(p);
}

// ---------------------------------------------------------------------------
// boxes

void pdf_set_pagebox(PDF *p, int box, double llx, double lly, double urx, double ury) {
    // Four zero coordinates delete the box instead of storing it, so box_is_set and write_page
    // then treat it as absent.
    pdf_page_entry *pg = current_entry(p);
    if (llx == 0 && lly == 0 && urx == 0 && ury == 0) {
        if (pg->boxes[box]) {
            pdc_release(p->pdc, pg->boxes[box]);
            pg->boxes[box] = nullptr;
        }
        return;
    }
    *get_box(p, pg, box, "pdf_set_pagebox") = pdc_box{llx, lly, urx, ury};
}

double pdf_get_pagebox_coord(PDF *p, int box, int coord) {
    // coord selects llx, lly, urx or ury as 0 to 3. It is not range-checked, and a missing box
    // reads as 0.
    const pdc_box *b = current_entry(p)->boxes[box];
    if (!b)
        return 0;
    const double v[4] = {b->llx, b->lly, b->urx, b->ury};
    return v[coord];
}

void pdf_set_pagebox_coord(PDF *p, int box, int coord, double value) {
    static constexpr const char *tags[4] = {"pdf_set_pagebox_llx", "pdf_set_pagebox_lly",
                                            "pdf_set_pagebox_urx", "pdf_set_pagebox_ury"};
    // The caller tag names the allocation after the coordinate being set. Setting one coordinate
    // of a missing box creates that box with the other three left at zero.
    pdc_box *b = get_box(p, current_entry(p), box, tags[coord]);
    double *v[4] = {&b->llx, &b->lly, &b->urx, &b->ury};
    *v[coord] = value;
}

double pdf_get_pagewidth(PDF *p) {
    // Width and height come from the media box and are 0 when the page has none.
    const pdc_box *b = current_entry(p)->boxes[PDF_MEDIABOX];
    return b ? b->urx - b->llx : 0;
}

double pdf_get_pageheight(PDF *p) {
    const pdc_box *b = current_entry(p)->boxes[PDF_MEDIABOX];
    return b ? b->ury - b->lly : 0;
}

// ---------------------------------------------------------------------------
// options shared by begin and end

void pdf_init_page_options(pdf_page_options *po) {
    // Clears every has_ flag, so applying these options changes nothing on the page.
    std::memset(po, 0, sizeof(pdf_page_options));
}

namespace {

void apply_shared_options(PDF *p, const pdf_page_options *po, bool at_end) {
    // Shared by begin (at_end false) and end (at_end true). The media box is left out of this loop
    // because it is combined below with width and height.
    pdf_page_entry *pg = current_entry(p);
    static constexpr int shared_boxes[] = {PDF_ARTBOX, PDF_BLEEDBOX, PDF_CROPBOX, PDF_TRIMBOX};
    for (int box : shared_boxes)
        if (po->has_box[box])
            pdf_set_pagebox(p, box, po->box[box].llx, po->box[box].lly, po->box[box].urx,
                            po->box[box].ury);
    if (po->has_taborder)
        pg->taborder = po->taborder;
    if (po->has_duration)
        pg->duration = po->duration;
    if (po->has_userunit)
        pg->userunit = po->userunit < 1 ? 72 / (std::fabs(po->userunit) * 0.0254) : po->userunit;
    if (po->has_label) {
        if (!pg->label)
            pg->label = static_cast<pdf_pagelabel *>(
                pdc_alloc_zeroed(p->pdc, sizeof(pdf_pagelabel), "pdf_set_pagelabel"));
        *pg->label = po->label;
        // Setting one label switches on the whole /PageLabels output in pdf_write_pagelabels.
        p->doc_pages->have_labels = 1;
    }
    const bool size_given = po->has_width || po->has_height || po->has_box[PDF_MEDIABOX];
    // In top-down mode the coordinate flip was already set up at begin from the original height.
    // Changing the size at end is therefore refused, and because of the return the rotate and
    // transition options of this call are not applied either.
    if (at_end && size_given && p->ydir < 0) {
        pdc_raise(p->pdc, PDF_E_PAGE_SIZE_TOPDOWN);
        return;
    }
    // Width and height measure from the current lower-left corner. For example, llx 10 with width
    // 100 gives urx 110. A mediabox option is applied last and overrides both.
    pdc_box *mb = get_box(p, pg, PDF_MEDIABOX, "pdf_new_box");
    if (po->has_width)
        mb->urx = mb->llx + po->width;
    if (po->has_height)
        mb->ury = mb->lly + po->height;
    if (po->has_box[PDF_MEDIABOX])
        *mb = po->box[PDF_MEDIABOX];
    if (po->has_rotate) {
        // The option table limits rotate to 0 through 270, and this check further restricts it to
        // multiples of 90.
        if (po->rotate % 90 != 0) {
            pdc_raise(p->pdc, PDF_E_PAGE_ROTATE, pdc_fmt_arg(p->pdc, "%d", po->rotate));
            return;
        }
        pg->rotate = po->rotate;
    }
    if (po->has_transition) {
        // Transitions from "fly" (8) onward need compatibility 15 or above. The kept keyword name
        // is used in the error text.
        if (po->transition >= 8 && p->compatibility < 15) {
            pdc_raise(p->pdc, PDF_E_PAGE_TRANS_VERSION, po->transition_name);
            return;
        }
        pg->transition = po->transition;
    }
}

// The new state becomes the current one at once, so that the document
// cleanup finds it whatever fails afterwards.
pdf_pagestate *new_pagestate(PDF *p) {
    // default_cs entries of -1 mean that no default colour space is set for the page. ydir is
    // saved here so that suspend and resume can restore the page's own direction.
    auto *ppt = static_cast<pdf_pagestate *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_pagestate), "pdf__begin_page_ext"));
    p->curr_ppt = ppt;
    ppt->contents = static_cast<int *>(pdc_alloc(
        p->pdc, CONTENTS_CHUNK * static_cast<long>(sizeof(int)), "pdf_begin_contents_section"));
    ppt->contents_capacity = CONTENTS_CHUNK;
    ppt->ydir = p->ydir;
    for (int &cs : ppt->default_cs)
        cs = -1;
    return ppt;
}

pdf_group *find_group(PDF *p, const char *name) {
    // A linear search by exact name. An unknown group raises an error and returns null.
    pdf_pages *dp = p->doc_pages;
    for (int i = 0; i < dp->ngroups; ++i)
        if (std::strcmp(dp->groups[i].name, name) == 0)
            return &dp->groups[i];
    pdc_raise(p->pdc, PDF_E_PAGE_UNKNOWN_GROUP, name);
    return nullptr;
}

// Position of the page a begin or resume call names; -1 = append.
int page_position(PDF *p, const pdf_page_options *po, bool inserting) {
    // A return of -1 means either append or error. Callers tell the two apart by checking whether
    // groups or a page number were in play. Once groups are declared, every begin or resume must
    // name one.
    pdf_pages *dp = p->doc_pages;
    if (!po->has_group && dp->ngroups > 0) {
        pdc_raise(p->pdc, PDF_E_PAGE_NO_GROUP);
        return -1;
    }
    if (!po->has_group && !po->has_pagenumber)
        return -1;
    // When inserting, the position just after the last page is also valid.
    const int limit_extra = inserting ? 1 : 0; // a new page may follow the last one
    if (po->has_pagenumber && po->pagenumber < 1) {
        pdc_raise(p->pdc, PDF_E_PAGE_ILLEGAL_NUMBER, pdc_fmt_arg(p->pdc, "%d", po->pagenumber));
        return -1;
    }
    if (po->has_group) {
        pdf_group *g = find_group(p, po->group);
        if (!g)
            return -1;
        // Page numbers count within the group. For a group with start 5 and count 3, inserting
        // without a pagenumber gives n = 4 and position 8, just behind the group, while pagenumber
        // 2 gives position 6. For resume, n must be at most 3.
        const int n = po->has_pagenumber ? po->pagenumber : g->count + limit_extra;
        if (n > g->count + limit_extra) {
            pdc_raise(p->pdc, PDF_E_PAGE_NOT_FOUND_GROUP, pdc_fmt_arg(p->pdc, "%d", n), po->group);
            return -1;
        }
        return g->start + n - 1;
    }
    // Without groups the number is absolute. When inserting it may be last_page + 1, which appends
    // the page.
    if (po->pagenumber > dp->last_page + limit_extra) {
        pdc_raise(p->pdc, PDF_E_PAGE_NOT_FOUND, pdc_fmt_arg(p->pdc, "%d", po->pagenumber));
        return -1;
    }
    return po->pagenumber;
}

void insert_page(PDF *p, int pos, const char *group) {
    // Grows first so that last_page + 1 stays below capacity, leaving room for the entry shifted
    // past the current end.
    pdf_pages *dp = p->doc_pages;
    if (dp->last_page + 1 >= dp->capacity)
        grow_pages(p);
    // Entries pos through last_page move up one slot together with their ids, boxes and saved
    // states. The slot at pos is then re-initialised without releasing anything, because its
    // pointers now live in slot pos + 1.
    std::memmove(&dp->pages[pos + 1], &dp->pages[pos],
                 (dp->last_page - pos + 1) * sizeof(pdf_page_entry));
    init_page_entry(&dp->pages[pos]);
    ++dp->last_page;
    // The suspended page was moved, so the index is adjusted to keep naming the same page.
    if (dp->last_suspended >= pos)
        ++dp->last_suspended;
    // the groups behind the one that grows move up by one page
    bool behind = false;
    // Groups are stored in page order: the named group grows by one, and every later group starts
    // one page further on. A null group, used for a plain page-number insert, changes no group.
    for (int i = 0; i < dp->ngroups; ++i) {
        pdf_group &g = dp->groups[i];
        if (behind)
            ++g.start;
        else if (group && std::strcmp(g.name, group) == 0) {
            ++g.count;
            behind = true;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// begin and end

void pdf__begin_page_ext(PDF *p, double w, double h, const pdf_page_options *po) {
    // Width and height of 0 are accepted here, so the size can still come from options. Top-down
    // mode and pdf__end_page_ext reject a zero size later.
    pdc_core *pdc = p->pdc;
    pdf_pages *dp = p->doc_pages;
    pdc_check_number(pdc, "width", w, 0, 1e18);
    pdc_check_number(pdc, "height", h, 0, 1e18);

    const int pos = page_position(p, po, true);
    if (pos == -1 && (dp->ngroups > 0 || po->has_group || po->has_pagenumber))
        return; // raised
    if (pos == -1) {
        // Appending keeps one spare slot, the same way insert_page does.
        if (dp->last_page + 1 >= dp->capacity)
            grow_pages(p);
        ++dp->last_page;
        dp->current_page = dp->last_page;
    } else {
        insert_page(p, pos, po->has_group ? po->group : nullptr);
        dp->current_page = pos;
    }
    pdf_page_entry *pg = current_entry(p);
    if (pg->id == -1)
        pg->id = pdc_alloc_id(p->out);

    // The document direction is saved so that end or suspend can restore it after this page's
    // topdown option.
    dp->saved_ydir = p->ydir;
    new_pagestate(p);
    *get_box(p, pg, PDF_MEDIABOX, "pdf_new_box") = pdc_box{0, 0, w, h};

    if (po->has_topdown) {
        p->ydir = po->topdown ? -1.0 : 1.0;
        p->curr_ppt->ydir = p->ydir;
    }
    apply_shared_options(p, po, false);

    // The top-down check uses the width and height arguments, not the media box after options,
    // because pdf_apply_topdown flips using h.
    if (p->ydir < 0) {
        if (w == 0 || h == 0) {
            pdc_raise(pdc, PDF_E_PAGE_TOPDOWN_SIZE);
            return;
        }
        check_size(p, w, h);
    }
    // The order matters: the graphics state and page state must exist before the first content
    // section opens, and that section must be open before pdf_apply_topdown writes into it.
    pdf_init_gstate(p);
    pdf_set_state(p, pdf_state_page);
    pdf_begin_contents_section(p);
    pdf_apply_topdown(p, h);
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Begin page #%d]\n", dp->current_page);
}

void pdf__end_page_ext(PDF *p, const pdf_page_options *po) {
    pdc_core *pdc = p->pdc;
    pdf_pages *dp = p->doc_pages;
    // Options are applied first so that their size changes count in the checks below.
    apply_shared_options(p, po, true);
    pdf_page_entry *pg = current_entry(p);
    const pdc_box *mb = pg->boxes[PDF_MEDIABOX];
    const double w = mb->urx - mb->llx, h = mb->ury - mb->lly;
    if (w == 0 || h == 0) {
        pdc_raise(pdc, PDF_E_PAGE_NO_SIZE);
        return;
    }
    check_size(p, w, h);
    // Any graphics save left without a matching restore stops the page from being finished.
    if (p->curr_ppt->sl > 0) {
        pdc_raise(pdc, PDF_E_GSTATE_UNMATCHED_SAVE);
        return;
    }
    pdf_end_contents_section(p);

    // Page-level settings left unset (-1) take the document defaults at this point.
    if (pg->duration == -1)
        pg->duration = p->duration;
    if (pg->transition == -1)
        pg->transition = p->transition;

    pdf_pagestate *ppt = p->curr_ppt;
    // A single section is referenced directly. Pages with several sections, from suspend and
    // resume or compression changes, get an array object that lists each stream in order.
    if (ppt->next_content == 1) {
        pg->contents_id = ppt->contents[0];
    } else {
        pg->contents_id = pdc_open_object(p->out, 0);
        pdf_puts(p, "[");
        for (int i = 0; i < ppt->next_content; ++i)
            pdf_printf(p, " %ld 0 R", static_cast<long>(ppt->contents[i]));
        pdf_puts(p, "]\n");
        pdf_puts(p, "endobj\n");
    }

    pg->res_id = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    pdf_printf(p, "%s %ld 0 R\n", "/ProcSet", static_cast<long>(p->procset_id));
    // Categories are written in resource_order, and within a category in subsystem table order, so
    // the dictionary layout does not depend on the order in which resources were used.
    for (pdf_rescategory cat : resource_order)
        for (int i = 0; i < pdf_subsystem_count; ++i) {
            const pdf_subsystem &s = pdf_subsystems[i];
            if (s.category == cat && s.write_page_resources)
                s.write_page_resources(p);
        }
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");

    // The page state is freed only after the resource writers ran, since they may read it. ydir
    // goes back to the value saved at begin or resume.
    p->ydir = dp->saved_ydir;
    free_pagestate(p, p->curr_ppt);
    p->curr_ppt = nullptr;
    pdf_set_state(p, pdf_state_document);
    // Setting flush to 1 or more pushes each finished page to the output.
    if (p->flush >= 1)
        pdc_flush_output(p->out);
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[End page #%d]\n", dp->current_page);
}

void pdf__suspend_page(PDF *p) {
    pdf_pages *dp = p->doc_pages;
    // The open stream is closed here, and resume starts a new content section for the page.
    pdf_end_contents_section(p);
    pdf_pagestate *ppt = p->curr_ppt;
    ppt->ydir = p->ydir;
    // Each subsystem with a resource category records its current marks into the page state's list
    // for that category, so the same resources can be found again on resume.
    for (int i = 0; i < pdf_subsystem_count; ++i) {
        const pdf_subsystem &s = pdf_subsystems[i];
        if (s.category >= 0 && s.suspend_marks)
            s.suspend_marks(p, &ppt->rl[s.category]);
    }
    pdf_page_entry *pg = current_entry(p);
    // Ownership of the page state moves to the page entry. pdf_check_suspended_pages and
    // pdf_cleanup_pages find it there.
    pg->pstate = ppt;
    p->curr_ppt = nullptr;
    dp->last_suspended = dp->current_page;
    p->ydir = dp->saved_ydir;
    pdf_set_state(p, pdf_state_document);
    if (!p->pdc->smokerun)
        pdc_logg_cond(p->pdc, 1, trc_api, "[Suspend page #%d]\n", dp->current_page);
}

void pdf__resume_page(PDF *p, const pdf_page_options *po) {
    pdf_pages *dp = p->doc_pages;
    int pos;
    // With no options, the most recently suspended page is resumed. It is an error if there is
    // none, or if that page has already been resumed or finished.
    if (!po->has_group && !po->has_pagenumber) {
        pos = dp->last_suspended;
        if (pos == -1 || !dp->pages[pos].pstate) {
            pdc_raise(p->pdc, PDF_E_PAGE_NOT_SUSP, pdc_fmt_arg(p->pdc, "%d", pos == -1 ? 0 : pos));
            return;
        }
    } else {
        // Passing false means the number must name an existing page in the range, with no append
        // position.
        pos = page_position(p, po, false);
        if (pos == -1)
            return;
        if (!dp->pages[pos].pstate) {
            if (po->has_group)
                pdc_raise(p->pdc, PDF_E_PAGE_NOT_SUSP_GROUP,
                          pdc_fmt_arg(p->pdc, "%d", po->pagenumber), po->group);
            else
                pdc_raise(p->pdc, PDF_E_PAGE_NOT_SUSP, pdc_fmt_arg(p->pdc, "%d", pos));
            return;
        }
    }
    pdf_page_entry *pg = &dp->pages[pos];
    dp->current_page = pos;
    // The state moves back from the page entry to the document. The current document direction is
    // saved, and the page's own direction is restored.
    p->curr_ppt = pg->pstate;
    pg->pstate = nullptr;
    dp->saved_ydir = p->ydir;
    p->ydir = p->curr_ppt->ydir;
    if (dp->last_suspended == pos)
        dp->last_suspended = -1;
    pdf_set_state(p, pdf_state_page);
    // A new content stream opens before subsystems get their saved marks back. The lists are then
    // emptied but keep their storage, ready for the next suspend.
    pdf_begin_contents_section(p);
    for (int i = 0; i < pdf_subsystem_count; ++i) {
        const pdf_subsystem &s = pdf_subsystems[i];
        if (s.category >= 0 && s.resume_marks)
            s.resume_marks(p, &p->curr_ppt->rl[s.category]);
    }
    for (pdf_reslist &rl : p->curr_ppt->rl)
        rl.length = 0;
    if (!p->pdc->smokerun)
        pdc_logg_cond(p->pdc, 1, trc_api, "[Resume page #%d]\n", pos);
}

// ---------------------------------------------------------------------------
// option lists

namespace {

// Standard paper sizes in units of 1/72 inch, used as keyword values for width and height.
constexpr pdc_keyconn pagesize_keys[] = {{"a0.width", 2380},
                                         {"a0.height", 3368},
                                         {"a1.width", 1684},
                                         {"a1.height", 2380},
                                         {"a2.width", 1190},
                                         {"a2.height", 1684},
                                         {"a3.width", 842},
                                         {"a3.height", 1190},
                                         {"a4.width", 595},
                                         {"a4.height", 842},
                                         {"a5.width", 421},
                                         {"a5.height", 595},
                                         {"a6.width", 297},
                                         {"a6.height", 421},
                                         {"b5.width", 501},
                                         {"b5.height", 709},
                                         {"letter.width", 612},
                                         {"letter.height", 792},
                                         {"legal.width", 612},
                                         {"legal.height", 1008},
                                         {"ledger.width", 1224},
                                         {"ledger.height", 792},
                                         {"11x17.width", 792},
                                         {"11x17.height", 1224},
                                         {nullptr, 0}};
// Values index transition_names. The two tables must stay in the same order.
constexpr pdc_keyconn transition_keys[] = {
    {"none", 0},     {"split", 1},    {"blinds", 2},  {"box", 3},  {"wipe", 4},
    {"dissolve", 5}, {"glitter", 6},  {"replace", 7}, {"fly", 8},  {"push", 9},
    {"cover", 10},   {"uncover", 11}, {"fade", 12},   {nullptr, 0}};
constexpr pdc_keyconn taborder_keys[] = {
    {"none", 0}, {"row", 1}, {"column", 2}, {"structure", 3}, {nullptr, 0}};
// Negative so that apply_shared_options can tell them from plain numbers. The magnitude is the
// number of each unit in one metre.
constexpr pdc_keyconn userunit_keys[] = {{"mm", -1000}, {"cm", -100}, {"m", -1}, {nullptr, 0}};
// Values index labelstyle_names. label_options parses style case-sensitively so that R and r, and
// A and a, stay apart.
constexpr pdc_keyconn labelstyle_keys[] = {{"none", 0}, {"D", 1}, {"R", 2},    {"r", 3},
                                           {"A", 4},    {"a", 5}, {nullptr, 0}};

constexpr double FMAX = PDC_FLOAT_MAX;

// Option entries shared by the begin and end tables. They come first in both tables and are in
// name order, so each table stays sorted.
#define PAGE_SHARED_OPTIONS(boxflags)                                                              \
    {"action", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},                             \
        {"artbox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr},              \
        {"bleedbox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr}, {          \
        "cropbox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr                \
    }

// Sorted by name: the option lookup searches by halves.
constexpr pdc_optdef begin_page_options[] = {
    PAGE_SHARED_OPTIONS(0),
    {"defaultcmyk", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"defaultgray", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"defaultrgb", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"duration", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, nullptr},
    {"group", pdc_stringlist, PDC_OPT_NONE, 1, 1, 1, PDF_MAX_GROUPNAME, nullptr},
    {"height", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, pagesize_keys},
    {"label", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"mediabox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr},
    {"metadata", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"pagenumber", pdc_integerlist, PDC_OPT_NONE, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"rotate", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, 270, nullptr},
    {"separationinfo", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"taborder", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, taborder_keys},
    {"topdown", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"transition", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, transition_keys},
    {"trimbox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr},
    {"userunit", pdc_doublelist, PDC_OPT_NONE, 1, 1, 1, 75000, userunit_keys},
    {"width", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, pagesize_keys},
    PDC_OPT_TERMINATE};

// End accepts only options that can still change the page. Position, topdown and default colour
// space options are for begin only.
constexpr pdc_optdef end_page_options[] = {
    PAGE_SHARED_OPTIONS(0),
    {"duration", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, nullptr},
    {"height", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, pagesize_keys},
    {"label", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"mediabox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr},
    {"metadata", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"rotate", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, 270, nullptr},
    {"taborder", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, taborder_keys},
    {"transition", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, transition_keys},
    {"trimbox", pdc_doublelist, PDC_OPT_NONE, 4, 4, PDC_FLOAT_MIN, FMAX, nullptr},
    {"userunit", pdc_doublelist, PDC_OPT_NONE, 1, 1, 1, 75000, userunit_keys},
    {"width", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, pagesize_keys},
    PDC_OPT_TERMINATE};

// Resume only locates a page, by group and page number.
constexpr pdc_optdef resume_page_options[] = {
    {"group", pdc_stringlist, PDC_OPT_NONE, 1, 1, 1, PDF_MAX_GROUPNAME, nullptr},
    {"pagenumber", pdc_integerlist, PDC_OPT_NONE, 1, 1, 1, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

// Holds no option definitions. The parse result for suspend is not used.
constexpr pdc_optdef suspend_page_options[] = {PDC_OPT_TERMINATE};

constexpr pdc_optdef label_options[] = {
    {"group", pdc_stringlist, PDC_OPT_NONE, 1, 1, 1, PDF_MAX_GROUPNAME, nullptr},
    {"hypertextencoding", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 127, nullptr},
    {"pagenumber", pdc_integerlist, PDC_OPT_NONE, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"prefix", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, PDF_MAX_LABELPREFIX, nullptr},
    {"start", pdc_integerlist, PDC_OPT_NONE, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"style", pdc_keywordlist, PDC_OPT_CASESENS, 1, 1, 0, 0, labelstyle_keys},
    PDC_OPT_TERMINATE};

// Checked at compile time, so an entry added out of order fails the build instead of breaking
// lookup.
static_assert(pdc_optdef_table_ok(begin_page_options) &&
              pdc_optdef_table_sorted(begin_page_options));
static_assert(pdc_optdef_table_ok(end_page_options) && pdc_optdef_table_sorted(end_page_options));
static_assert(pdc_optdef_table_ok(resume_page_options) &&
              pdc_optdef_table_sorted(resume_page_options));
static_assert(pdc_optdef_table_ok(label_options) && pdc_optdef_table_sorted(label_options));

void read_box(pdc_optresult *res, const char *name, int box, pdf_page_options *po) {
    // The box counts as given only when exactly four values were found.
    double v[4];
    if (pdc_lookup_option(name, res, v, nullptr) == 4) {
        po->has_box[box] = true;
        po->box[box] = pdc_box{v[0], v[1], v[2], v[3]};
    }
}

void parse_label(PDF *p, const char *optlist, pdf_pagelabel *label) {
    // Defaults are start 1 and style 0, meaning no /S entry. They are set after parsing and before
    // the lookups fill them in.
    pdc_optresult *res = pdc_parse_optionlist(p->pdc, optlist, label_options, nullptr, true);
    std::memset(label, 0, sizeof(pdf_pagelabel));
    label->start = 1;
    pdc_lookup_option("style", res, &label->style, nullptr);
    pdc_lookup_option("start", res, &label->start, nullptr);
    void *vals = nullptr;
    if (pdc_lookup_option("prefix", res, nullptr, &vals)) {
        const char *prefix = static_cast<char **>(vals)[0];
        int len = 0;
        // The prefix is converted to hypertext, and the result is cut to PDF_MAX_LABELPREFIX
        // bytes. An empty conversion result raises an error and leaves the prefix empty.
        char *text = pdf_convert_hypertext(p, prefix, static_cast<int>(std::strlen(prefix)), &len);
        if (!text) {
            pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "prefix");
            return;
        }
        len = std::min(len, PDF_MAX_LABELPREFIX);
        std::memcpy(label->prefix, text, static_cast<size_t>(len));
        label->prefixlen = len;
        pdc_release(p->pdc, text);
    }
}

void parse_page_options(PDF *p, const char *optlist, const pdc_optdef *defs, pdf_page_options *po) {
    pdf_init_page_options(po);
    // A null or empty option list leaves every option unset.
    if (!optlist || !*optlist)
        return;
    pdc_clientdata cdata{};
    // The document compatibility level is passed to the parser in the client data.
    cdata.compatibility = p->compatibility;
    pdc_optresult *res = pdc_parse_optionlist(p->pdc, optlist, defs, &cdata, true);
    // Every name is looked up whatever table was used, so a name missing from a shorter table,
    // such as width during resume, leaves its flag false.
    po->has_width = pdc_lookup_option("width", res, &po->width, nullptr) > 0;
    po->has_height = pdc_lookup_option("height", res, &po->height, nullptr) > 0;
    read_box(res, "artbox", PDF_ARTBOX, po);
    read_box(res, "bleedbox", PDF_BLEEDBOX, po);
    read_box(res, "cropbox", PDF_CROPBOX, po);
    read_box(res, "mediabox", PDF_MEDIABOX, po);
    read_box(res, "trimbox", PDF_TRIMBOX, po);
    po->has_rotate = pdc_lookup_option("rotate", res, &po->rotate, nullptr) > 0;
    po->has_transition = pdc_lookup_option("transition", res, &po->transition, nullptr) > 0;
    // The keyword name is kept for the version error in apply_shared_options.
    if (po->has_transition)
        std::snprintf(po->transition_name, sizeof po->transition_name, "%s",
                      pdc_keyword_name(po->transition, transition_keys));
    po->has_duration = pdc_lookup_option("duration", res, &po->duration, nullptr) > 0;
    po->has_taborder = pdc_lookup_option("taborder", res, &po->taborder, nullptr) > 0;
    po->has_userunit = pdc_lookup_option("userunit", res, &po->userunit, nullptr) > 0;
    int flag = 0;
    po->has_topdown = pdc_lookup_option("topdown", res, &flag, nullptr) > 0;
    po->topdown = flag != 0;
    void *vals = nullptr;
    if (pdc_lookup_option("group", res, nullptr, &vals)) {
        po->has_group = true;
        std::snprintf(po->group, sizeof po->group, "%s", static_cast<char **>(vals)[0]);
    }
    po->has_pagenumber = pdc_lookup_option("pagenumber", res, &po->pagenumber, nullptr) > 0;
    if (pdc_lookup_option("label", res, nullptr, &vals)) {
        po->has_label = true;
        // The label value is itself an option list and is parsed with label_options.
        parse_label(p, static_cast<char **>(vals)[0], &po->label);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// API

#define VOIDP(p) static_cast<void *>(p)

void PDF_begin_page(PDF *p, double width, double height) {
    if (!pdf_enter_api(p, "\nPDF_begin_page", pdf_state_document, "(p_%p, %f, %f)\n", VOIDP(p),
                       width, height))
        return;
    // Once page groups exist, each page must name its group, and this call has no way to do that.
    if (p->doc_pages->ngroups > 0) {
        pdc_raise(p->pdc, PDF_E_PAGE_NO_GROUP_EXT);
        return;
    }
    pdf_page_options po;
    pdf_init_page_options(&po);
    pdf__begin_page_ext(p, width, height, &po);
    pdf_exit_api(p, nullptr);
}

void PDF_begin_page_ext(PDF *p, double width, double height, const char *optlist) {
    if (!pdf_enter_api(p, "\nPDF_begin_page_ext", pdf_state_document, "(p_%p, %f, %f, \"%T\")\n",
                       VOIDP(p), width, height, optlist ? optlist : "", 0))
        return;
    pdf_page_options po;
    parse_page_options(p, optlist, begin_page_options, &po);
    pdf__begin_page_ext(p, width, height, &po);
    pdf_exit_api(p, nullptr);
}

void PDF_end_page(PDF *p) {
    if (!pdf_enter_api(p, "PDF_end_page", pdf_state_page, "(p_%p)\n", VOIDP(p)))
        return;
    pdf_page_options po;
    pdf_init_page_options(&po);
    pdf__end_page_ext(p, &po);
    pdf_exit_api(p, nullptr);
}

void PDF_end_page_ext(PDF *p, const char *optlist) {
    if (!pdf_enter_api(p, "PDF_end_page_ext", pdf_state_page, "(p_%p, \"%T\")\n", VOIDP(p),
                       optlist ? optlist : "", 0))
        return;
    pdf_page_options po;
    parse_page_options(p, optlist, end_page_options, &po);
    pdf__end_page_ext(p, &po);
    pdf_exit_api(p, nullptr);
}

void PDF_suspend_page(PDF *p, const char *optlist) {
    if (!pdf_enter_api(p, "PDF_suspend_page", pdf_state_page, "(p_%p, \"%T\")\n", VOIDP(p),
                       optlist ? optlist : "", 0))
        return;
    pdc_parse_optionlist(p->pdc, optlist, suspend_page_options, nullptr, true);
    // Suspending is refused in tagged documents.
    if (p->document && p->document->tagged) {
        pdc_raise(p->pdc, PDF_E_PAGE_TAGGED);
        return;
    }
    pdf__suspend_page(p);
    pdf_exit_api(p, nullptr);
}

void PDF_resume_page(PDF *p, const char *optlist) {
    if (!pdf_enter_api(p, "PDF_resume_page", pdf_state_document, "(p_%p, \"%T\")\n", VOIDP(p),
                       optlist ? optlist : "", 0))
        return;
    pdf_page_options po;
    // Only group and pagenumber are read here. With neither given, pdf__resume_page takes the last
    // suspended page.
    parse_page_options(p, optlist, resume_page_options, &po);
    pdf__resume_page(p, &po);
    pdf_exit_api(p, nullptr);
}
