// The page list of a document and the page options.
#ifndef P_PAGE_H
#define P_PAGE_H

#include "p_intern.h"

enum { PDF_ARTBOX, PDF_BLEEDBOX, PDF_CROPBOX, PDF_MEDIABOX, PDF_TRIMBOX, PDF_N_PAGEBOXES };

#define PDF_MAX_GROUPNAME 127
#define PDF_MAX_LABELPREFIX 256

struct pdf_pagelabel {
    int style;                            // 0 none, 1 D, 2 R, 3 r, 4 A, 5 a
    char prefix[PDF_MAX_LABELPREFIX + 1]; // PDF text string bytes
    int prefixlen;
    int start;
};

struct pdf_page_entry {
    int id;                // object number; -1 until handed out
    pdf_pagestate *pstate; // state while suspended, owned
    int annots_id;
    int contents_id;
    int res_id;
    int thumb_id;
    int metadata_id;
    int rotate;
    int transition; // -1: the default at page end
    int taborder;
    double duration; // -1: the default at page end
    double userunit;
    int structparents;
    pdf_pagelabel *label;            // owned
    pdc_box *boxes[PDF_N_PAGEBOXES]; // owned; null = not set
};

struct pdf_group {
    char name[PDF_MAX_GROUPNAME + 1];
    int start; // index of the group's first page
    int count;
};

struct pdf_pages {
    int have_labels;
    int section_open;
    int last_suspended; // -1: none
    double saved_ydir;
    pdf_page_entry *pages; // index 0 stays empty
    int capacity;
    int current_page;
    int last_page;
    int max_referenced; // highest page number handed an object number
    pdf_group *groups;
    int ngroups;
    int sepgroup_start;
    int *pnodes; // leaf node numbers
    int pnodes_capacity;
    int leaf;
    int kids_in_leaf;
};

// Page options after parsing; a flag tells whether each was given.
struct pdf_page_options {
    bool has_width, has_height;
    double width, height;
    bool has_box[PDF_N_PAGEBOXES];
    pdc_box box[PDF_N_PAGEBOXES];
    bool has_rotate;
    int rotate;
    bool has_transition;
    int transition;
    char transition_name[16];
    bool has_duration;
    double duration;
    bool has_taborder;
    int taborder;
    bool has_userunit;
    double userunit;
    bool has_label;
    pdf_pagelabel label;
    bool has_topdown;
    bool topdown;
    bool has_group;
    char group[PDF_MAX_GROUPNAME + 1];
    bool has_pagenumber;
    int pagenumber;
};

void pdf_init_page_options(pdf_page_options *po);
void pdf_add_reslist(PDF *p, pdf_reslist *rl, int num);
void pdf__begin_page_ext(PDF *p, double w, double h, const pdf_page_options *po);
void pdf__end_page_ext(PDF *p, const pdf_page_options *po);
void pdf__suspend_page(PDF *p);
void pdf__resume_page(PDF *p, const pdf_page_options *po);

#endif
