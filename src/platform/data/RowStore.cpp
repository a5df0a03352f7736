/*
 * Keeps cached rows in memory taken straight from the system: packed rows whose slot 0 holds the
 * version and key, a row index grown by remapping, and aligned fixed-size blocks from a
 * process-wide BlockPool. The pool hands out freed blocks first, then blocks a background thread
 * has already populated, and only then maps a fresh one; trim turns surplus free blocks into
 * released ones the system may reclaim, and readingEnded unmaps those and the spare index.
 */
#include "platform/data/RowStore.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {
namespace rowcache {

// ------------------------------------------------------------------ packed rows

QByteArray replaceSlot(const char *row, int slotCount, int slot, const QByteArray &value, quint32 flags)
{
    RowBuilder b(slotCount);
    for (int i = 0; i < slotCount; ++i) {
        if (i == slot) {
            b.add(value.constData(), value.size(), flags);
        } else {
            const Slot s = slotOf(row, i, slotCount);
            b.add(s.data, s.size, s.flags);
        }
    }
    return b.build();
}

RowIdentity identityOfSlot(const char *data, int size)
{
    RowIdentity id;
    // A slot shorter than the version bytes gives an empty key, which settleCheck and rowsReplaced
    // take as nothing to keep.
    if (size < kVersionBytes)
        return id;
    std::memcpy(&id.version, data, kVersionBytes);
    id.key = QByteArray(data + kVersionBytes, size - kVersionBytes);
    return id;
}

RowIdentity identityOf(const char *row, int slotCount)
{
    const Slot s = slotOf(row, 0, slotCount);
    return identityOfSlot(s.data, s.size);
}

QByteArray packIdentity(qint64 version, const QByteArray &key)
{
    QByteArray out(kVersionBytes, Qt::Uninitialized);
    // The version bytes are copied as they lie in memory, the layout identityOfSlot reads back.
    std::memcpy(out.data(), &version, kVersionBytes);
    return out + key;
}

QByteArray emptyRow(int slotCount)
{
    RowBuilder b(slotCount);
    // Slot 0, the identity, is empty but not null; every other slot is null.
    b.add(nullptr, 0, 0);
    for (int i = 1; i < slotCount; ++i)
        b.add(nullptr, 0, kNull);
    return b.build();
}

QByteArray bytesOf(const CachedRow &row, int slotCount)
{
    if (row.own)
        return row.own->data;
    // Borrowed rows are wrapped without copying, so the result is valid only while the memory
    // holding the row lives.
    return QByteArray::fromRawData(row.data, rowSize(row.data, slotCount));
}

void setOwnedData(CachedRow &row, QByteArray data)
{
    if (!row.own)
        row.own = new OwnedRow;
    row.own->data = std::move(data);
    // data is repointed because the assignment replaces the buffer the old pointer referred to.
    row.data = row.own->data.constData();
}

// ------------------------------------------------------------------ memory

namespace {

// The largest index let go, handed to the system to take back at will: the
// next reading's index grows into it at the cost of a write, as the row
// blocks do.
struct SpareIndex {
    void *data = nullptr;
    size_t bytes = 0;
};

SpareIndex &spareIndex()
{
    static SpareIndex spare;
    return spare;
}

} // namespace

RowIndex::~RowIndex()
{
    if (!m_data)
        return;
    SpareIndex &spare = spareIndex();
    // Only the largest index freed is kept; a smaller one, or one the system will not mark free,
    // is unmapped.
    if (m_bytes > spare.bytes && ::madvise(m_data, m_bytes, MADV_FREE) == 0) {
        if (spare.data)
            ::munmap(spare.data, spare.bytes);
        spare = {m_data, m_bytes};
    } else {
        ::munmap(m_data, m_bytes);
    }
}

void RowIndex::grow(size_t atLeast)
{
    size_t bytes = std::max(m_bytes * 2, kStep);
    // From 0 bytes it starts at kStep, then doubles while the mapping holds fewer than atLeast
    // rows.
    while (bytes / sizeof(CachedRow) < atLeast)
        bytes *= 2;
    SpareIndex &spare = spareIndex();
    // The spare is taken only for a first allocation and only when big enough; its contents may
    // have been reclaimed.
    if (!m_data && spare.data && spare.bytes >= bytes) {
        m_data = static_cast<CachedRow *>(spare.data);
        m_bytes = spare.bytes;
        spare = {};
        return;
    }
    void *p = m_data ? ::mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    m_data = static_cast<CachedRow *>(p);
    m_bytes = bytes;
}

BlockPool &BlockPool::instance()
{
    static BlockPool pool;
    return pool;
}

namespace {

// Twice the size, cut down to one aligned block. With `pages`, the block
// comes with its pages in place.
void *freshBlock(bool pages)
{
    constexpr size_t kSize = BlockPool::kBlockSize;
    void *raw = ::mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a multiple of kSize, which the mask needs to be a power of two; the head and
    // tail of the doubled mapping are unmapped, leaving one aligned block.
    const uintptr_t aligned = (start + kSize - 1) & ~(uintptr_t(kSize) - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + 2 * kSize;
    if (end > aligned + kSize)
        ::munmap(reinterpret_cast<void *>(aligned + kSize), end - aligned - kSize);
    void *block = reinterpret_cast<void *>(aligned);
    ::madvise(block, kSize, MADV_HUGEPAGE);
    if (pages && ::madvise(block, kSize, MADV_POPULATE_WRITE) != 0) {
        // ENOMEM means the pages cannot be had, so the block is unmapped and allocation fails;
        // other failures fall back to touching each 4096-byte page.
        if (errno == ENOMEM) {
            ::munmap(block, kSize);
            throw std::bad_alloc();
        }
        for (size_t at = 0; at < kSize; at += 4096) // a kernel without populate
            static_cast<volatile char *>(block)[at] = 0;
    }
    return block;
}

} // namespace

BlockPool::~BlockPool()
{
    {
        std::lock_guard<std::mutex> lock(m_readyLock);
        m_stop = true;
    }
    m_readyWanted.notify_all();
    if (m_preparer.joinable()) {
        // A forked child has no copy of the preparing thread, so only the process that started it
        // joins it.
        if (m_owner == ::getpid())
            m_preparer.join();
        else
            m_preparer.detach();
    }
    for (void *b : m_ready)
        ::munmap(b, kBlockSize);
}

void *BlockPool::take()
{
    // Free blocks come before released ones, whose pages the system may have taken back.
    for (std::vector<void *> *from : {&m_free, &m_released}) {
        if (!from->empty()) {
            void *b = from->back();
            from->pop_back();
            return b;
        }
    }
    if (void *b = readyBlock())
        return b;
    return freshBlock(false);
}

// A block the preparing thread has ready, if any; never waits for one.
void *BlockPool::readyBlock()
{
    // In a forked child the pool's thread does not run, so blocks are mapped directly.
    if (m_owner && m_owner != ::getpid())
        return nullptr;
    void *b = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_readyLock);
        if (!m_preparer.joinable()) {
            try {
                m_preparer = std::thread([this] { prepareAhead(); });
                m_owner = ::getpid();
            } catch (const std::system_error &) {
                return nullptr; // no thread: the reading gets its pages itself
            }
        }
        // Asking marks the reading as growing, which lets the preparer refill up to kAhead blocks.
        m_growing = true;
        if (!m_ready.empty()) {
            b = m_ready.back();
            m_ready.pop_back();
        }
    }
    m_readyWanted.notify_one();
    return b;
}

void BlockPool::prepareAhead()
{
    std::unique_lock<std::mutex> lock(m_readyLock);
    for (;;) {
        m_readyWanted.wait(lock, [this] { return m_stop || (m_growing && m_ready.size() < kAhead); });
        if (m_stop)
            return;
        // The block is made with the lock dropped, so readyBlock is not held up while pages are
        // populated.
        lock.unlock();
        void *b = nullptr;
        try {
            b = freshBlock(true);
        } catch (const std::bad_alloc &) {
        }
        lock.lock();
        if (b)
            m_ready.push_back(b);
        else
            m_growing = false; // short of memory: the reading meets it itself
    }
}

void BlockPool::give(void *block)
{
    // Free and released blocks together stay under kKeep; beyond that a block goes back to the
    // system.
    if (m_free.size() + m_released.size() < kKeep)
        m_free.push_back(block);
    else
        ::munmap(block, kBlockSize);
}

void BlockPool::readingEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_readyLock);
        m_growing = false; // what is ready stays for the next one
    }
    for (void *b : m_released)
        ::munmap(b, kBlockSize);
    m_released.clear();
    SpareIndex &spare = spareIndex();
    if (spare.data)
        ::munmap(spare.data, spare.bytes);
    spare = {};
}

void BlockPool::trim(size_t keep)
{
    while (m_free.size() > keep) {
        void *b = m_free.back();
        m_free.pop_back();
        // Surplus free blocks become released ones while room remains and MADV_FREE succeeds; the
        // rest are unmapped.
        if (m_released.size() < kKeep && ::madvise(b, kBlockSize, MADV_FREE) == 0)
            m_released.push_back(b);
        else
            ::munmap(b, kBlockSize);
    }
}

RowBlocks::~RowBlocks()
{
    // Blocks go back to the pool rather than the system, so the next reading can reuse them.
    for (void *b : m_blocks)
        BlockPool::instance().give(b);
}

} // namespace rowcache
} // namespace platform
