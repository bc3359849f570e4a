// Images prepared ahead: a process-wide pool of worker threads that reads
// JPEG files and transcodes them into memory while the caller writes the
// image before them.
//
// How it stays invisible. A worker never touches a context or a core: it reads
// the file with the platform layer, transcodes with the detached transcoder
// into C++ heap memory, and keeps a result only for a clean run (no failure,
// no warning, which is exactly the case in which a load on the caller's
// thread would write these bytes without a message or a trace line). The
// load itself stays on the caller's thread and does everything it always
// does (reading, marker walk, checks, messages, logging); only its transcoding
// step takes the prepared bytes, and only when the input the worker used is
// byte for byte the data the load read. Anything else (no entry, an entry no
// worker has begun, a failure, a changed file, verbose image tracing) makes
// the load transcode as without the pool. Output and messages are therefore
// those of a run without it.
//
// Order: entries begin in queue order, except that a worker may begin the
// waiting entry of most work ahead of its turn when it takes at least twice
// the work of the next one, so that a long image late in a batch does not run
// alone at its end. Work is estimated from the frame header, which workers
// read for the 64 entries nearest the front (blocks, five times for
// progressive files, plus file bytes; the file size until then). Entries ahead
// of their turn are at most threads - 1 running and threads in all, finished
// ones included. Entries whose header shows that they need no work (not a
// JPEG, or copied as they are) are never begun: their loads are cheap.
//
// Memory: names wait at no cost. A running entry holds the transcoder's
// working memory, and there is at most one per thread; a finished one holds
// only its file and result. Entries begin in turn while the finished ones not
// yet given back (the one being written included) are at most four per thread
// and hold less than 8 MB per thread, so a thread that is done early goes on
// while another has a long image, instead of idling. Entries begun ahead of
// their turn count from their turn on. An entry passed over by a later take is
// dropped, so skipped images cost nothing beyond their work.
#ifndef P_PREPARE_H
#define P_PREPARE_H

#include <cstddef>

struct pdf_prepared;

// Bytes of finished results that may wait for their loads, per thread: a few photos.
constexpr size_t pdf_pool_waiting_bytes = 8u << 20;

// Starts threads - 1 workers (the caller's thread is the last one); 1 or less
// starts none. A running pool is stopped first. Entries begin in turn while
// the finished ones are at most four per thread and hold less than
// waiting_bytes per thread (tests make it small).
void pdf_pool_start(int threads, size_t waiting_bytes = pdf_pool_waiting_bytes);
// Lets running work end, drops every entry and joins the workers.
void pdf_pool_stop();
// Queues a file; false when there is no pool, or 4096 names wait already.
bool pdf_pool_prepare(const char *filename, bool passthrough);
// Takes the entry of filename out of the pool, dropping the entries queued
// before it. Null when there is none, or when no worker has begun it (the
// caller does that work itself).
pdf_prepared *pdf_pool_take(const char *filename);
// Waits for the entry's worker. The transcoded bytes when the run was clean
// and its input equals data / size, else null (the caller transcodes).
const unsigned char *pdf_pool_result(pdf_prepared *e, const unsigned char *data, size_t size,
                                     size_t *len);
// Gives a taken entry back; one still being worked on is freed by its worker.
void pdf_pool_release(pdf_prepared *e);

// For tests: waits until no entry is being worked on and none may begin; how
// many entries are begun and not given back; how many loads took prepared
// bytes since the pool started.
void pdf_pool_wait_idle();
size_t pdf_pool_started();
long pdf_pool_served();

// Whether the transcoding of a JPEG with these bytes is forced although
// "passthrough" is set (4 components, or a first scan with fewer components
// than the frame); data starts at the start-of-image marker.
bool pdf_jpeg_transcode_forced(const unsigned char *data, size_t size);

#endif
