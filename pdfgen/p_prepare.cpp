// Standard C++ threads only: the Windows build runs the same code.
#include "p_prepare.h"

#include "p_image.h"
#include "p_jpeg_markers.h"
#include "p_jpeg_transcode.h"
#include "pc_platform.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pdf_prepared {
    std::string name;
    uint64_t id = 0;   // queue order
    int64_t size = -1; // of the file when it was queued; -1 unknown
    int64_t cost = -1; // estimated work, once a worker has read its header
    bool passthrough = false;
    enum { pending, running, done } state = pending;
    bool ahead = false;     // begun ahead of its turn and not yet taken
    bool abandoned = false; // taken away or dropped while running: the worker frees it
    bool ok = false;
    bool waits = false; // counted in the pool's waiting totals
    size_t held = 0;
    size_t soi = 0;
    std::vector<unsigned char> input; // the whole file
    std::vector<unsigned char> output;
};

namespace {

struct pool {
    std::mutex lock;
    std::condition_variable work;     // an entry is pending, or the pool stops
    std::condition_variable done;     // an entry is done
    std::deque<pdf_prepared *> queue; // in id order
    uint64_t next_id = 0;
    size_t surveyed = 0; // leading queue entries whose header a worker has read or is reading
    std::vector<std::thread> workers;
    // What finished entries in turn hold (see p_prepare.h). Their number is
    // bounded besides their bytes, so that files which cannot be prepared
    // (JPEG 2000) are not all read ahead for nothing.
    size_t waiting = 0; // bytes of finished entries in turn, taken ones included
    size_t waiting_cap = 0;
    size_t waiting_entries = 0;
    size_t waiting_entries_cap = 0;
    size_t started = 0; // begun and not yet freed, taken ones included
    bool stopping = false;
    // Entries begun ahead of their turn and not yet taken, and how many may
    // be: running, fewer than the threads, so that the loads in order stay
    // supplied; in all, one per thread, since finished ones hold their bytes.
    size_t ahead = 0;
    size_t ahead_running = 0;
    size_t ahead_cap = 0;
    size_t ahead_total_cap = 0;
    int busy = 0; // entries being worked on, and header surveys
    long served = 0;
};

// Finished entries that may wait for their loads, per thread.
constexpr size_t waiting_entries_per_thread = 4;

// Names a pool queues at most; callers offer the rest later.
constexpr size_t max_queued = 4096;

// Headers a worker reads in one go; how many entries nearest the front have
// theirs read (the loads reach the rest much later, and a worker is better
// used beginning one); and how much of each file: enough for the frame header
// behind the usual application segments.
constexpr size_t survey_batch = 16;
constexpr size_t survey_window = 64;
constexpr size_t survey_head = 64 * 1024;

// Estimated work per 8x8 block, against one per byte of the file: decoding a
// progressive file passes over its blocks once per scan.
constexpr int64_t cost_per_block = 1;
constexpr int64_t cost_per_progressive_block = 5;

pool the_pool;

bool read_whole(const char *name, std::vector<unsigned char> &data) {
    std::FILE *fp = pdc_open_regular_for_reading(name, true);
    if (!fp)
        return false;
    bool ok = std::fseek(fp, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(fp) : -1;
    ok = ok && size >= 0 && size <= PDF_IMAGE_MAX_FILESIZE && std::fseek(fp, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(size));
        ok = std::fread(data.data(), 1, data.size(), fp) == data.size();
    }
    std::fclose(fp);
    return ok;
}

// The position of the next marker segment that has a length, at or after i
// (fill bytes, stray data and markers without a length are passed over), with
// its marker; size when there is none whose length can be read.
size_t next_segment(const unsigned char *data, size_t size, size_t i, unsigned char *marker) {
    while (i + 4 <= size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        const unsigned char m = data[i + 1];
        if (m == 0xFF || m == 0x00) {
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
            i += 2;
            continue;
        }
        *marker = m;
        return i;
    }
    return size;
}

// Where the segment at i ends.
size_t segment_end(const unsigned char *data, size_t i) {
    return i + 2 + (static_cast<size_t>(data[i + 2]) << 8 | data[i + 3]);
}

// The work a file will take, from its frame header (head holds the file's
// first bytes): transcoding time follows the blocks and the bytes, and
// progressive files are slow for their size. -1 when the header is not found;
// 0 when the pool will not transcode it.
int64_t estimate_cost(const unsigned char *head, size_t len, int64_t file_size, bool passthrough) {
    size_t soi = 0;
    if (!pdf_jpeg_detect(head, len, 0, &soi))
        return 0;
    if (passthrough && !pdf_jpeg_transcode_forced(head + soi, len - soi))
        return 0;
    unsigned char m = 0;
    for (size_t i = next_segment(head, len, soi + 2, &m); i < len;
         i = next_segment(head, len, segment_end(head, i), &m)) {
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!frame)
            continue;
        if (i + 10 > len)
            return -1;
        const int64_t height = head[i + 5] << 8 | head[i + 6];
        const int64_t width = head[i + 7] << 8 | head[i + 8];
        const int components = head[i + 9];
        if (i + 10 + 3 * static_cast<size_t>(components) > len || components == 0)
            return -1;
        int hmax = 1, vmax = 1;
        for (int c = 0; c < components; ++c) {
            const unsigned char f = head[i + 11 + 3 * c];
            hmax = std::max(hmax, f >> 4);
            vmax = std::max(vmax, f & 15);
        }
        int64_t blocks = 0;
        for (int c = 0; c < components; ++c) {
            const unsigned char f = head[i + 11 + 3 * c];
            blocks += (width * std::max(f >> 4, 1) / hmax + 7) / 8 *
                      ((height * std::max(f & 15, 1) / vmax + 7) / 8);
        }
        const bool progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        return blocks * (progressive ? cost_per_progressive_block : cost_per_block) + file_size;
    }
    return -1;
}

// size: the file's size when it was queued
int64_t survey(const std::string &name, int64_t size, bool passthrough) {
    std::FILE *fp = pdc_open_regular_for_reading(name.c_str(), true);
    if (!fp)
        return 0; // the load will fail; no work for the pool
    std::vector<unsigned char> head(survey_head);
    const size_t len = std::fread(head.data(), 1, head.size(), fp);
    std::fclose(fp);
    return estimate_cost(head.data(), len, std::max<int64_t>(size, static_cast<int64_t>(len)),
                         passthrough);
}

bool append_to(pdc_core *, void *opaque, const unsigned char *data, size_t len) {
    auto *out = static_cast<std::vector<unsigned char> *>(opaque);
    try {
        out->insert(out->end(), data, data + len);
    } catch (...) {
        return false;
    }
    return true;
}

void prepare(pdf_prepared *e) {
    if (!read_whole(e->name.c_str(), e->input))
        return;
    size_t soi = 0;
    if (!pdf_jpeg_detect(e->input.data(), e->input.size(), 0, &soi))
        return;
    const unsigned char *data = e->input.data() + soi;
    const size_t size = e->input.size() - soi;
    // copied segments cost the load next to nothing: not worth a worker
    if (e->passthrough && !pdf_jpeg_transcode_forced(data, size))
        return;
    // re-coded with standard tables a photo grows by some 4 to 20 %: one allocation, no copies
    e->output.reserve(size + size / 4 + 4096);
    const pdf_jpeg_transcode_args a{data, size, append_to, &e->output, "", 0, 0};
    e->soi = soi;
    e->ok = pdf_jpeg_transcode_detached(&a, nullptr);
}

// Under the lock.
void unmark_ahead(pool *pl, pdf_prepared *e) {
    if (e->ahead) {
        e->ahead = false;
        --pl->ahead;
        if (e->state == pdf_prepared::running)
            --pl->ahead_running;
    }
}

// The work an entry will take: its estimate, else its file size.
int64_t work_of(const pdf_prepared *e) {
    return e->cost >= 0 ? e->cost : e->size;
}

// Under the lock: a finished entry in turn counts what it holds.
void start_holding(pool *pl, pdf_prepared *e) {
    if (e->state != pdf_prepared::done || e->ahead || e->waits)
        return;
    e->waits = true;
    e->held = e->input.capacity() + e->output.capacity();
    pl->waiting += e->held;
    ++pl->waiting_entries;
}

// Under the lock.
void stop_holding(pool *pl, pdf_prepared *e) {
    if (!e->waits)
        return;
    e->waits = false;
    pl->waiting -= e->held;
    --pl->waiting_entries;
}

// Under the lock.
void destroy(pool *pl, pdf_prepared *e) {
    unmark_ahead(pl, e);
    stop_holding(pl, e);
    if (e->state != pdf_prepared::pending) {
        --pl->started;
        pl->work.notify_one();
    }
    delete e;
}

// The entry that may begin now, or null: the first waiting one while the
// finished entries in turn are fewer than waiting_entries_cap and hold less
// than waiting_cap bytes, or, when a worker asks and the entries ahead of
// their turn leave room, the waiting one of most work if it is at least twice
// the work of the first. In order, a long image that comes late would run
// alone after all the others; begun early, it runs beside them. The jump does
// not wait for room in turn, so whether the long image begins early does not
// depend on how fast the others went. A thread waiting for an entry never
// jumps: the loads would wait for its long run. Entries known to need no work
// (not a JPEG, or copied as it is) are never begun: their loads are cheap.
pdf_prepared *next_to_begin(pool *pl, bool may_jump) {
    // an entry begun ahead of its turn is not counted until its turn comes:
    // it would take room in turn until the loads reach it
    const bool in_turn =
        pl->waiting < pl->waiting_cap && pl->waiting_entries < pl->waiting_entries_cap;
    const bool jump =
        may_jump && pl->ahead_running < pl->ahead_cap && pl->ahead < pl->ahead_total_cap;
    if (!in_turn && !jump)
        return nullptr;
    pdf_prepared *first = nullptr;
    pdf_prepared *largest = nullptr;
    for (pdf_prepared *e : pl->queue) {
        if (e->state != pdf_prepared::pending || e->cost == 0)
            continue;
        if (!first)
            first = e;
        if (!largest || work_of(e) > work_of(largest))
            largest = e;
        if (!jump)
            break;
    }
    if (jump && first && largest != first && work_of(first) >= 0 &&
        work_of(largest) / 2 >= work_of(first))
        return largest;
    return in_turn ? first : nullptr;
}

// Does the entry's work with the lock released.
void run_entry(pool *pl, pdf_prepared *e, std::unique_lock<std::mutex> &hold) {
    const auto it = std::find_if(pl->queue.begin(), pl->queue.end(), [](const pdf_prepared *x) {
        return x->state == pdf_prepared::pending && x->cost != 0;
    });
    if (it != pl->queue.end() && *it != e) {
        e->ahead = true;
        ++pl->ahead;
        ++pl->ahead_running;
    }
    e->state = pdf_prepared::running;
    ++pl->busy;
    ++pl->started;
    hold.unlock();
    try {
        prepare(e);
    } catch (...) {
        e->ok = false;
    }
    if (!e->ok) {
        // nothing to hand over: give the memory back at once
        std::vector<unsigned char>().swap(e->input);
        std::vector<unsigned char>().swap(e->output);
    }
    hold.lock();
    if (e->ahead)
        --pl->ahead_running;
    e->state = pdf_prepared::done;
    --pl->busy;
    if (e->abandoned)
        destroy(pl, e);
    else
        start_holding(pl, e);
    pl->done.notify_all();
}

// Under the lock.
bool survey_due(const pool *pl) {
    return pl->surveyed < std::min(pl->queue.size(), survey_window);
}

// Reads the headers of the next entries not yet surveyed, with the lock
// released, so that the choice of what to begin knows their work. The entries
// are found again by id: the loads may have taken them meanwhile.
void survey_entries(pool *pl, std::unique_lock<std::mutex> &hold) {
    struct claim {
        uint64_t id;
        std::string name;
        int64_t size;
        bool passthrough;
        int64_t cost;
    };
    std::vector<claim> claims;
    try {
        for (; survey_due(pl) && claims.size() < survey_batch; ++pl->surveyed) {
            const pdf_prepared *e = pl->queue[pl->surveyed];
            claims.push_back({e->id, e->name, e->size, e->passthrough, -1});
        }
    } catch (...) {
        // without memory for the names, the file sizes stand in for the estimates
        pl->surveyed = std::min(pl->queue.size(), survey_window);
    }
    ++pl->busy;
    hold.unlock();
    for (claim &c : claims) {
        try {
            c.cost = survey(c.name, c.size, c.passthrough);
        } catch (...) {
            c.cost = -1;
        }
    }
    hold.lock();
    --pl->busy;
    for (const claim &c : claims) {
        const auto it =
            std::lower_bound(pl->queue.begin(), pl->queue.end(), c.id,
                             [](const pdf_prepared *e, uint64_t id) { return e->id < id; });
        if (it != pl->queue.end() && (*it)->id == c.id)
            (*it)->cost = c.cost;
    }
    pl->done.notify_all();
}

void work(pool *pl) {
    std::unique_lock<std::mutex> hold(pl->lock);
    for (;;) {
        pdf_prepared *e = nullptr;
        pl->work.wait(hold, [&] {
            return pl->stopping || survey_due(pl) || (e = next_to_begin(pl, true)) != nullptr;
        });
        if (pl->stopping)
            return;
        if (survey_due(pl))
            survey_entries(pl, hold);
        else
            run_entry(pl, e, hold);
    }
}

// Under the lock.
void drop(pool *pl, pdf_prepared *e) {
    unmark_ahead(pl, e);
    if (e->state == pdf_prepared::running)
        e->abandoned = true;
    else
        destroy(pl, e);
}

} // namespace

void pdf_pool_start(int threads, size_t waiting_bytes) {
    pdf_pool_stop();
    if (threads <= 1)
        return;
    pool &pl = the_pool;
    std::lock_guard<std::mutex> hold(pl.lock);
    pl.stopping = false;
    pl.served = 0;
    pl.started = 0;
    pl.waiting = pl.waiting_entries = 0;
    pl.waiting_cap = static_cast<size_t>(threads) * waiting_bytes;
    pl.waiting_entries_cap = static_cast<size_t>(threads) * waiting_entries_per_thread;
    pl.ahead_cap = static_cast<size_t>(threads) - 1;
    pl.ahead_total_cap = static_cast<size_t>(threads);
    // The output's signal guard updates its record with signals blocked on the main
    // thread only: a signal must never reach a worker, not even one not yet running.
    struct start {
        pool *pl;
        int workers; // the caller's thread is the one that writes
    } s{&pl, threads - 1};
    pdc_start_threads_without_signals(
        [](void *ctx) {
            const start &s = *static_cast<start *>(ctx);
            for (int i = 0; i < s.workers; ++i)
                s.pl->workers.emplace_back(work, s.pl);
        },
        &s);
}

void pdf_pool_stop() {
    pool &pl = the_pool;
    {
        std::lock_guard<std::mutex> hold(pl.lock);
        pl.stopping = true;
        pl.work.notify_all();
    }
    for (std::thread &t : pl.workers)
        t.join();
    std::lock_guard<std::mutex> hold(pl.lock);
    pl.workers.clear();
    for (pdf_prepared *e : pl.queue)
        delete e; // no worker is left to be running one
    pl.queue.clear();
    pl.surveyed = 0;
    pl.ahead = pl.ahead_running = pl.ahead_cap = pl.ahead_total_cap = 0;
    pl.started = 0;
    pl.waiting = pl.waiting_cap = pl.waiting_entries = pl.waiting_entries_cap = 0;
}

bool pdf_pool_prepare(const char *filename, bool passthrough) {
    pool &pl = the_pool;
    const int64_t size = filename ? pdc_file_size(filename) : -1;
    std::lock_guard<std::mutex> hold(pl.lock);
    if (pl.workers.empty() || pl.stopping || pl.queue.size() >= max_queued || !filename)
        return false;
    auto *e = new (std::nothrow) pdf_prepared;
    if (!e)
        return false;
    try {
        e->name = filename;
        e->id = pl.next_id++;
        pl.queue.push_back(e);
    } catch (...) {
        delete e;
        return false;
    }
    e->passthrough = passthrough;
    e->size = size;
    pl.work.notify_one();
    return true;
}

pdf_prepared *pdf_pool_take(const char *filename) {
    pool &pl = the_pool;
    std::lock_guard<std::mutex> hold(pl.lock);
    const auto it = std::find_if(pl.queue.begin(), pl.queue.end(),
                                 [&](const pdf_prepared *e) { return e->name == filename; });
    if (it == pl.queue.end())
        return nullptr;
    pdf_prepared *e = *it;
    // the images queued before this one were passed over
    std::for_each(pl.queue.begin(), it, [&](pdf_prepared *x) { drop(&pl, x); });
    const size_t removed = static_cast<size_t>(it - pl.queue.begin()) + 1;
    pl.queue.erase(pl.queue.begin(), it + 1);
    pl.surveyed -= std::min(pl.surveyed, removed);
    if (e->state == pdf_prepared::pending) {
        destroy(&pl, e);
        return nullptr;
    }
    unmark_ahead(&pl, e); // its turn came
    start_holding(&pl, e);
    return e;
}

const unsigned char *pdf_pool_result(pdf_prepared *e, const unsigned char *data, size_t size,
                                     size_t *len) {
    pool &pl = the_pool;
    std::unique_lock<std::mutex> hold(pl.lock);
    // Rather than idle while a worker finishes this one, the caller's thread
    // works on a later one as a worker would: the run keeps every thread busy.
    while (e->state != pdf_prepared::done) {
        if (pdf_prepared *later = next_to_begin(&pl, false))
            run_entry(&pl, later, hold);
        else
            pl.done.wait(hold);
    }
    if (!e->ok || e->input.size() - e->soi != size ||
        std::memcmp(e->input.data() + e->soi, data, size) != 0)
        return nullptr;
    ++pl.served;
    *len = e->output.size();
    return e->output.data();
}

void pdf_pool_wait_idle() {
    pool &pl = the_pool;
    std::unique_lock<std::mutex> hold(pl.lock);
    pl.done.wait(hold,
                 [&] { return pl.busy == 0 && !survey_due(&pl) && !next_to_begin(&pl, true); });
}

size_t pdf_pool_started() {
    std::lock_guard<std::mutex> hold(the_pool.lock);
    return the_pool.started;
}

long pdf_pool_served() {
    std::lock_guard<std::mutex> hold(the_pool.lock);
    return the_pool.served;
}

void pdf_pool_release(pdf_prepared *e) {
    if (!e)
        return;
    std::lock_guard<std::mutex> hold(the_pool.lock);
    drop(&the_pool, e);
}

bool pdf_jpeg_transcode_forced(const unsigned char *data, size_t size) {
    int components = 0;
    unsigned char m = 0;
    // from past the start-of-image marker
    for (size_t i = next_segment(data, size, 2, &m); i < size;
         i = next_segment(data, size, segment_end(data, i), &m)) {
        if (m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xCA) {
            if (i + 10 > size)
                return false;
            components = data[i + 9];
            // the copy of a one-component image ends with its frame header
            if (components != 4 && components < 2)
                return false;
            if (components == 4)
                return true;
        } else if (m == 0xDA) {
            return i + 5 <= size && data[i + 4] < components;
        }
    }
    return false;
}
